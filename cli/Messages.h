// kqscheck's own message texts, from the one table in Messages.def, beside
// those of the libraries it stands on.
#pragma once

#include "script/Messages.h"
#include "workspace/Messages.h"

namespace kqscli {

#define KQS_CLI_MESSAGE(name, text) inline constexpr ProgramMessage name{text};
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE

}  // namespace kqscli
