// Seeded random texts of chosen UTF-16 units, for the tests that hold a
// fast form of a text's handling against the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqstest {

// count texts of 0 to 8 units, each drawn from units.
template <size_t N>
std::vector<std::u16string> RandomTexts(const char16_t (&units)[N], int count, uint32_t seed) {
  std::vector<std::u16string> texts;
  for (int round = 0; round < count; ++round) {
    std::u16string text;
    const int length = static_cast<int>(seed % 9);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(units[(seed >> 16) % N]);
    }
    seed = seed * 1103515245u + 12345u;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace kqstest
