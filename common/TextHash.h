// A hash of UTF-16 text for the tables that look texts up: four code units
// per step, so that a short name costs two multiplications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace texthash {

inline uint64_t Hash(std::u16string_view text) noexcept {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  const char16_t* p = text.data();
  size_t n = text.size();
  for (; n >= 4; n -= 4, p += 4) {
    const uint64_t w = uint64_t{p[0]} | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 32 | uint64_t{p[3]} << 48;
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; n > 0; --n, ++p) h = (h ^ *p) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h;
}

}  // namespace texthash
