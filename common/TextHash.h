// A hash of UTF-16 text for the tables that look texts up: four code units
// per step, the last four read once even when they overlap the step before,
// so that a short name costs one or two multiplications and no loop over
// single units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace texthash {

namespace detail {

inline uint64_t Word(const char16_t* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t Mix(uint64_t h, uint64_t w) noexcept {
  h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

}  // namespace detail

inline uint64_t Hash(std::u16string_view text) noexcept {
  const char16_t* p = text.data();
  const size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  if (n >= 4) {
    for (size_t i = 0; i + 4 < n; i += 4) h = detail::Mix(h, detail::Word(p + i));
    h = detail::Mix(h, detail::Word(p + n - 4));
  } else if (n > 0) {
    uint64_t w = p[0];
    if (n > 1) w |= uint64_t{p[1]} << 16;
    if (n > 2) w |= uint64_t{p[2]} << 32;
    h = detail::Mix(h, w);
  }
  h ^= h >> 29;
  return h;
}

}  // namespace texthash
