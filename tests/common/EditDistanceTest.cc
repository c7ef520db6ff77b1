// The edit distance, against distances worked by hand, and its limit: a
// distance at or past it is told as the limit.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "common/EditDistance.h"

namespace {

TEST(EditDistanceTest, DistancesAndTheLimit) {
  const struct {
    std::string_view a, b;
    size_t limit, distance;
  } kCases[] = {
      {"kitten", "sitting", 10, 3}, {"", "abc", 10, 3},          {"abc", "abc", 10, 0}, {"no-begn", "no-begin", 10, 1},
      {"kitten", "sitting", 3, 3},  {"kitten", "sitting", 2, 2}, {"a", "abcdef", 3, 3}, {"flaw", "lawn", 10, 2},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(textscan::EditDistance(c.a, c.b, c.limit, std::equal_to<char>()), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(textscan::EditDistance(c.b, c.a, c.limit, std::equal_to<char>()), c.distance) << c.b << " " << c.a;
  }
  const auto caseless = [](char16_t x, char16_t y) { return (x | 0x20) == (y | 0x20); };
  EXPECT_EQ(textscan::EditDistance(std::u16string_view(u"setvalu"), std::u16string_view(u"SetValue"), 10, caseless),
            1u);
}

}  // namespace
