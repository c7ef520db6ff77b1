// UTF-16 text read a code point at a time and written as UTF-8: the one
// rule by which a CString becomes UTF-8, wherever that is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace utf16 {

// The code point that starts at text[*i], *i moved past it: a surrogate
// pair is one, a surrogate without its other half is U+FFFD.
inline uint32_t NextCodePoint(std::u16string_view text, size_t* i) {
  uint32_t c = text[(*i)++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && *i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
    return 0x10000 + ((c - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
  }
  return 0xFFFD;
}

// Writes the UTF-8 of c (a code point, no surrogate) at p; gives the end.
inline char* PutUtf8(char* p, uint32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

}  // namespace utf16
