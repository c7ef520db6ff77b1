// The language server's texts, from the one table in Messages.def.
#pragma once

namespace kqslsp {

#define KQS_LSP_TEXT(name, text) inline constexpr const char name[] = text;
#include "lsp/Messages.def"
#undef KQS_LSP_TEXT

}  // namespace kqslsp
