// Character helpers of the passes over a whole file: the names the cli units
// use, for the scanning interface in common/TextScan.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/TextScan.h"

namespace charscan {
using textscan::MarkScan;
}  // namespace charscan

namespace kqscli {

constexpr size_t kNone = std::u16string_view::npos;

using textscan::FindFirstOf;
using textscan::IsLowSurrogate;
inline bool IsBlank(char16_t c) { return textscan::IsSpace(c); }

}  // namespace kqscli
