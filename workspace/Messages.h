// The message texts of the services that kqscheck and the language server
// share, from the one table in Messages.def.
#pragma once

#include "script/Messages.h"

namespace kqscli {

#define KQS_WORKSPACE_MESSAGE(name, text) inline constexpr ProgramMessage name{text};
#include "workspace/Messages.def"
#undef KQS_WORKSPACE_MESSAGE

}  // namespace kqscli
