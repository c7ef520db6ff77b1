/*
 * Checks the charscan scanners against plain loops that look at one code unit at a time. Random
 * texts from fixed seeds go through NaiveMarks or u16string::find to get the expected indexes, and
 * FindFirstOf, FindUnit and MarkScan must answer the same ones. A search that finds nothing
 * answers the end of its range rather than npos, so expectations are mapped to length before
 * comparing. MarkScan keeps its place between calls: Next moves it forward, and SkipTo drops the
 * marks before a given index.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/FindFirstOf.h"

namespace {

// Characters near the marks: the marks themselves, ASCII neighbours, and
// code units whose low or high byte equals a mark or that pack into the
// bytes just beyond ASCII.
const char16_t kAlphabet[] = {u'(',    u')',      u',',      u'"',      u'a',      u' ',      u'\x7F',  u'\x80',
                              u'\xFF', u'\x2C00', u'\x282C', u'\x8028', u'\xFF28', u'\xFFFF', u'\x4E2D'};

// The tests spell out these three marks again as template arguments; both sets must change
// together or the expected indexes are wrong.
bool IsMark(char16_t c) { return c == u'(' || c == u')' || c == u','; }

std::vector<size_t> NaiveMarks(const std::u16string& s, size_t begin, size_t end) {
  std::vector<size_t> marks;
  for (size_t i = begin; i < end; ++i)
    if (IsMark(s[i])) marks.push_back(i);
  return marks;
}

// Draws from the caller's generator, so successive texts differ while a fixed seed repeats the
// whole run after a failure.
std::u16string RandomText(std::mt19937& random, size_t length) {
  std::u16string s;
  for (size_t i = 0; i < length; ++i) s += kAlphabet[random() % (sizeof kAlphabet / sizeof kAlphabet[0])];
  return s;
}

TEST(FindFirstOf, AgreesWithACharacterByCharacterWalk) {
  std::mt19937 random(7);
  for (size_t length = 0; length < 70; ++length) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::u16string s = RandomText(random, length);
      // The modulus is length + 1 so that begin can equal length, an empty range at the end of the
      // text.
      const size_t begin = length == 0 ? 0 : random() % (length + 1);
      const std::vector<size_t> expected = NaiveMarks(s, begin, length);
      const size_t first = expected.empty() ? length : expected.front();
      EXPECT_EQ((charscan::FindFirstOf<u'(', u')', u','>(s.data(), begin, length)), first);

      std::vector<size_t> scanned;
      charscan::MarkScan<u'(', u')', u','> scan(s.data(), begin, length);
      for (size_t i = scan.Next(); i < length; i = scan.Next()) scanned.push_back(i);
      EXPECT_EQ(scanned, expected) << "length " << length << " from " << begin;
      EXPECT_EQ(scan.Next(), length);  // stays at the end
    }
  }
}

TEST(FindUnit, FindsAnyCodeUnitFromWhereItStarts) {
  std::mt19937 random(3);
  for (size_t length = 0; length < 40; ++length) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::u16string s = RandomText(random, length);
      const size_t begin = length == 0 ? 0 : random() % (length + 1);
      for (char16_t unit : {u'(', u'\x2C00', u'\xFFFF', u'\x4E2D'}) {
        size_t expected = s.find(unit, begin);
        if (expected == std::u16string::npos) expected = length;
        EXPECT_EQ(charscan::FindUnit(s.data(), begin, length, unit), expected) << length << " " << begin;
      }
    }
  }
}

TEST(MarkScan, SkipToHandsOutOnlyTheMarksFromThere) {
  std::mt19937 random(11);
  for (size_t length = 1; length < 80; ++length) {
    for (int trial = 0; trial < 30; ++trial) {
      const std::u16string s = RandomText(random, length);
      // Take a mark, then skip ahead by a random step, as a walk that
      // consumes several characters at a stop does.
      charscan::MarkScan<u'(', u')', u','> scan(s.data(), 0, length);
      size_t from = 0;
      while (true) {
        const std::vector<size_t> left = NaiveMarks(s, from, length);
        const size_t i = scan.Next();
        if (left.empty()) {
          EXPECT_EQ(i, length);
          break;
        }
        // Stops the test on a mismatch, because the next step is computed from i.
        ASSERT_EQ(i, left.front()) << "length " << length;
        // With length 10 and i 9, from lands between 10 and 29. SkipTo gets it unclamped, so a
        // target past the end must leave Next answering length.
        from = i + 1 + random() % 20;
        scan.SkipTo(from);
        if (from > length) from = length;
      }
    }
  }
}

TEST(MarkScan, AnEmptyOrReversedRangeHasNoMarks) {
  const std::u16string s = u"(((";
  charscan::MarkScan<u'('> empty(s.data(), 1, 1);
  EXPECT_EQ(empty.Next(), 1u);
  // Begin 3 lies past end 1. The answer is the end, not begin, so a loop on i < end stops at once.
  charscan::MarkScan<u'('> reversed(s.data(), 3, 1);
  EXPECT_EQ(reversed.Next(), 1u);
}

}  // namespace
