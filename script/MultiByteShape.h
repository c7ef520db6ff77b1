// The byte shapes of the characters of GB18030 and GBK, for converters that
// can tell whether a character maps but not where a text breaks off:
//   GB18030: 00-7F; 81-FE with 40-7E or 80-FE; 81-FE 30-39 81-FE 30-39.
//   GBK: 00-80; 81-FE with 40-7E or 80-FE.
#pragma once

#include <cstddef>

namespace kqscli {

// The length of the character at p (n bytes left, n > 0); 0 when its bytes
// cannot form one, -1 when the text ends inside it.
inline int MultiByteCharLength(const unsigned char* p, size_t n, bool gb18030) {
  const unsigned c = p[0];
  if (c < 0x80 || (c == 0x80 && !gb18030)) return 1;
  if (c == 0x80 || c == 0xFF) return 0;
  if (n < 2) return -1;
  const unsigned t = p[1];
  if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) return 2;
  if (!gb18030 || t < 0x30 || t > 0x39) return 0;
  if (n < 3) return -1;
  if (p[2] < 0x81 || p[2] == 0xFF) return 0;
  if (n < 4) return -1;
  return p[3] >= 0x30 && p[3] <= 0x39 ? 4 : 0;
}

}  // namespace kqscli
