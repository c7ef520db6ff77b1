// The checker's message texts, from the one table in Messages.def.
#pragma once

namespace kqs {
#define KQS_MESSAGE(name, text) inline constexpr char16_t name[] = text;
#include "checker/Messages.def"
#undef KQS_MESSAGE
}  // namespace kqs
