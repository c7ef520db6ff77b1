// Character helpers of the passes over a whole file.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/CString.h"
#include "common/FindFirstOf.h"

namespace kqscli {

constexpr size_t kNone = std::u16string_view::npos;

inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// White space, with ASCII decided inline: the scanners ask for every
// character.
inline bool IsBlank(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return CString::IsSpace(c);
}

using charscan::FindFirstOf;

}  // namespace kqscli
