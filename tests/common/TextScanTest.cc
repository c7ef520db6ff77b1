#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/CString.h"
#include "common/TextScan.h"

namespace {

// Characters near the marks: the marks themselves, ASCII neighbours, and
// code units whose low or high byte equals a mark or that pack into the
// bytes just beyond ASCII.
const char16_t kAlphabet[] = {u'(',    u')',      u',',      u'"',      u'a',      u' ',      u'\x7F',  u'\x80',
                              u'\xFF', u'\x2C00', u'\x282C', u'\x8028', u'\xFF28', u'\xFFFF', u'\x4E2D'};

bool IsMark(char16_t c) { return c == u'(' || c == u')' || c == u','; }

std::vector<size_t> NaiveMarks(const std::u16string& s, size_t begin, size_t end) {
  std::vector<size_t> marks;
  for (size_t i = begin; i < end; ++i)
    if (IsMark(s[i])) marks.push_back(i);
  return marks;
}

std::u16string RandomText(std::mt19937& random, size_t length) {
  std::u16string s;
  for (size_t i = 0; i < length; ++i) s += kAlphabet[random() % (sizeof kAlphabet / sizeof kAlphabet[0])];
  return s;
}

// Every scan of the set Marks over random texts of alphabet, against a walk
// that tests one character at a time.
template <char16_t... Marks>
void ExpectScansAgree(std::u16string_view alphabet, unsigned seed) {
  std::mt19937 random(seed);
  auto isMark = [](char16_t c) { return ((c == Marks) || ...); };
  for (size_t length = 0; length < 70; ++length) {
    for (int trial = 0; trial < 40; ++trial) {
      std::u16string s;
      for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
      const size_t begin = length == 0 ? 0 : random() % (length + 1);
      std::vector<size_t> expected;
      for (size_t i = begin; i < length; ++i)
        if (isMark(s[i])) expected.push_back(i);
      const size_t first = expected.empty() ? length : expected.front();
      EXPECT_EQ((textscan::FindFirstOf<Marks...>(s.data(), begin, length)), first);

      std::vector<size_t> scanned;
      textscan::MarkScan<Marks...> scan(s.data(), begin, length);
      for (size_t i = scan.Next(); i < length; i = scan.Next()) scanned.push_back(i);
      EXPECT_EQ(scanned, expected) << "length " << length << " from " << begin;
      EXPECT_EQ(scan.Next(), length);  // stays at the end
    }
  }
}

TEST(FindFirstOf, AgreesWithACharacterByCharacterWalk) {
  ExpectScansAgree<u'(', u')', u','>(std::u16string_view(kAlphabet, sizeof kAlphabet / sizeof kAlphabet[0]), 7);
  // Marks far apart, so that whole blocks of sixteen and of eight hold none.
  ExpectScansAgree<u'(', u')', u','>(u"abcdefghijklmnopqrstuvwxyz0123456789 \x2C00\x282C\x8028(", 11);
}

TEST(FindFirstOf, RunsOfConsecutiveMarksAreTestedWhole) {
  // A pair from an odd unit, two runs of three and a single mark, with the
  // units just outside each run.
  const std::u16string_view alphabet = u"*+,-;<=>?z{|}~!\" a\x7F\x80\x3C3D\xFF7B";
  ExpectScansAgree<u'+', u',', u'<', u'=', u'>', u'{', u'|', u'}', u'!'>(alphabet, 5);
  ExpectScansAgree<u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/'>(
      u"!/ 0\x7F\x2100.", 9);
}

// FindUnit, FindLastUnit and CountUnit against the string's own search and
// a count, from every start, for units in and beyond ASCII.
TEST(FindUnit, FindsAndCountsAnyCodeUnitFromWhereItStarts) {
  std::mt19937 random(3);
  for (size_t length = 0; length < 40; ++length) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::u16string s = RandomText(random, length);
      const size_t begin = length == 0 ? 0 : random() % (length + 1);
      for (char16_t unit : {u'(', u'\x2C00', u'\xFFFF', u'\x4E2D'}) {
        size_t first = s.find(unit, begin);
        if (first == std::u16string::npos) first = length;
        EXPECT_EQ(textscan::FindUnit(s.data(), begin, length, unit), first) << length << " " << begin;
        size_t last = s.substr(begin).rfind(unit);
        last = last == std::u16string::npos ? length : begin + last;
        EXPECT_EQ(textscan::FindLastUnit(s.data(), begin, length, unit), last) << length << " " << begin;
        const auto count = static_cast<size_t>(std::count(s.begin() + begin, s.end(), unit));
        EXPECT_EQ(textscan::CountUnit(s.data(), begin, length, unit), count) << length << " " << begin;
      }
    }
  }
  // More than a lane of sixteen bits counts.
  const std::u16string lines(300001, u'\n');
  EXPECT_EQ(textscan::CountUnit(lines.data(), 1, lines.size(), u'\n'), 300000u);
}

TEST(MarkScan, SkipToHandsOutOnlyTheMarksFromThere) {
  std::mt19937 random(11);
  for (size_t length = 1; length < 80; ++length) {
    for (int trial = 0; trial < 30; ++trial) {
      const std::u16string s = RandomText(random, length);
      // Take a mark, then skip ahead by a random step, as a walk that
      // consumes several characters at a stop does.
      textscan::MarkScan<u'(', u')', u','> scan(s.data(), 0, length);
      size_t from = 0;
      while (true) {
        const std::vector<size_t> left = NaiveMarks(s, from, length);
        const size_t i = scan.Next();
        if (left.empty()) {
          EXPECT_EQ(i, length);
          break;
        }
        ASSERT_EQ(i, left.front()) << "length " << length;
        from = i + 1 + random() % 20;
        scan.SkipTo(from);
        if (from > length) from = length;
      }
    }
  }
}

TEST(MarkScan, AnEmptyOrReversedRangeHasNoMarks) {
  const std::u16string s = u"(((";
  textscan::MarkScan<u'('> empty(s.data(), 1, 1);
  EXPECT_EQ(empty.Next(), 1u);
  textscan::MarkScan<u'('> reversed(s.data(), 3, 1);
  EXPECT_EQ(reversed.Next(), 1u);
}

// The white space of every check and of CString: Unicode White_Space.
TEST(SkipWordUnits, AgreesWithAUnitByUnitWalk) {
  // Word units, their neighbours in ASCII, and units whose low byte is one.
  const std::u16string alphabet = u"azAZ09._@[`{/:-\x2061\x0141\x4E2D\xFF3F ";
  std::mt19937 random(7);
  for (size_t length = 0; length < 40; ++length) {
    for (int trial = 0; trial < 200; ++trial) {
      std::u16string s;
      for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
      const size_t begin = length == 0 ? 0 : random() % (length + 1);
      size_t expected = begin;
      while (expected < length && textscan::IsWordUnit(s[expected])) ++expected;
      EXPECT_EQ(textscan::SkipWordUnits(s, begin), expected) << "length " << length << " from " << begin;
    }
  }
  for (char32_t c = 0; c < 0x10000; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    const bool word = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                      (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'_';
    // Sixteen at a time, then eight, then one by one.
    const std::u16string s(25, unit);
    EXPECT_EQ(textscan::SkipWordUnits(s, 0), word ? 25u : 0u) << static_cast<unsigned>(c);
    std::u16string after(20, u'a');
    after[13] = unit;
    EXPECT_EQ(textscan::SkipWordUnits(after, 0), word ? 20u : 13u) << static_cast<unsigned>(c);
  }
}

TEST(IsSpace, IsUnicodeWhiteSpace) {
  const char16_t spaces[] = {u'\t',     u'\n',     u'\v',     u'\f',     u'\r',     u' ',
                             u'\x85',   u'\xA0',   u'\x1680', u'\x2000', u'\x2005', u'\x200A',
                             u'\x2028', u'\x2029', u'\x202F', u'\x205F', u'\x3000'};
  std::vector<bool> expected(0x10000, false);
  for (char16_t c : spaces) expected[c] = true;
  for (char16_t c = u'\x2000'; c <= u'\x200A'; ++c) expected[c] = true;  // the wide spaces
  for (uint32_t c = 0; c < 0x10000; ++c) {
    ASSERT_EQ(textscan::IsSpace(static_cast<char16_t>(c)), expected[c]) << c;
    ASSERT_EQ(CString::IsSpace(static_cast<char16_t>(c)), expected[c]) << c;
  }
}

// The one trim, against CString's, on texts of blanks and marks.
TEST(Trimmed, DropsWhiteSpaceAtBothEndsOnly) {
  std::mt19937 random(5);
  const std::u16string_view alphabet = u" \t\u3000\u200Ba\u0085(";
  for (size_t length = 0; length < 12; ++length) {
    for (int trial = 0; trial < 50; ++trial) {
      std::u16string s;
      for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
      size_t begin = 0, end = s.size();
      while (begin < end && textscan::IsSpace(s[begin])) ++begin;
      while (end > begin && textscan::IsSpace(s[end - 1])) --end;
      const std::u16string_view trimmed = textscan::Trimmed(s);
      EXPECT_EQ(trimmed, std::u16string_view(s).substr(begin, end - begin));
      EXPECT_EQ(trimmed, CString(s).Trim().View());
    }
  }
}

// The pieces between runs of a mark, as the operator and condition checks
// cut a text: a mark at either end leaves an empty piece there.
TEST(EachPiece, GivesThePartsBetweenRunsOfTheMark) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> pieces;
  };
  const Case cases[] = {
      {u"", {u""}},
      {u"a", {u"a"}},
      {u"a^b", {u"a", u"b"}},
      {u"a^^b^c", {u"a", u"b", u"c"}},
      {u"^a^", {u"", u"a", u""}},
      {u"^^", {u"", u""}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> pieces;
    const std::u16string text(c.text);
    EXPECT_TRUE(textscan::EachPiece<u'^'>(text, [&](std::u16string_view piece) {
      pieces.emplace_back(piece);
      return true;
    }));
    EXPECT_EQ(pieces, c.pieces) << CString(c.text).ToUtf8();
  }
  // The walk stops at the first piece refused.
  int seen = 0;
  const std::u16string three(u"a^b^c");
  EXPECT_FALSE(textscan::EachPiece<u'^'>(three, [&](std::u16string_view piece) { return ++seen, piece != u"b"; }));
  EXPECT_EQ(seen, 2);
}

// Equality reads four units at a time and the last four once more: a
// difference at any place of any length is seen, and so is a difference of
// length alone.
TEST(Equal, SeesADifferenceAtEveryPlace) {
  for (size_t n = 0; n <= 20; ++n) {
    std::u16string a;
    for (size_t k = 0; k < n; ++k) a += static_cast<char16_t>(u'a' + k);
    EXPECT_TRUE(textscan::Equal(a, std::u16string(a))) << n;
    for (size_t at = 0; at < n; ++at) {
      std::u16string b = a;
      b[at] = u'订';
      EXPECT_FALSE(textscan::Equal(a, b)) << n << " " << at;
    }
    EXPECT_FALSE(textscan::Equal(a, a + u'x')) << n;
    EXPECT_TRUE(n == 0 || !textscan::Equal(a, a.substr(0, n - 1))) << n;
  }
}

}  // namespace

namespace {

// The scanner's index marks, NUL included, and units around them.
using IndexSet = textscan::detail::MarkSet<u'\0', u'\n', u'\r', u'"', u'$', u'(', u')', u'*', u'/', u';', u'{', u'}'>;
using MendSet = textscan::detail::MarkSet<u'\r', u'\0'>;
// The scanner's own pair, apart; and a set of seven high nibbles, which
// with the mended ones take every bit of a nibble table.
using ScanSet = textscan::detail::MarkSet<u'\n', u'"', u'$', u'(', u')', u'/', u';', u'{', u'}'>;
using NibblesSet = textscan::detail::MarkSet<u'\t', u'-', u'5', u'@', u'Z', u'`', u'~'>;
const char16_t kIndexAlphabet[] = {
    u'\0',     u'\n',     u'\r',     u'"',      u'$',      u'(',      u')',      u'*',      u'/',      u';',
    u'{',      u'}',      u'a',      u' ',      u'\x7F',   u'\x80',   u'\x100',  u'\x0A00', u'\x2F2F', u'\x7B7B',
    u'\x8000', u'\xFF0A', u'\xFF7B', u'\xFFFF', u'\xD83D', u'\xDE00', u'\x4E2D', u'\x3000', u'\xD7FF', u'\xD800',
    u'\t',     u'-',      u'5',      u'@',      u'Z',      u'`',      u'~',      u'\x0D0A', u'\x2D00'};

// Each form of the index of s[0, length) (the SSE2 and SSSE3 ones of a
// whole block as well as the one that picks), against the plain form.
template <class Set, class Mend>
void ExpectIndexAgrees(const std::u16string& s, size_t length) {
  // The scanner's thresholds of wide units: none, UTF-8's, a character's.
  for (char16_t wideAbove : {u'\xFFFF', u'\x7F', u'\xD7FF'}) {
    const textscan::IndexedBlock plain = textscan::IndexBlockPlain<Set, Mend>(s.data(), length, wideAbove);
    ASSERT_EQ(plain.marks, textscan::MarkBlockPlain<Set>(s.data(), length));
    std::vector<textscan::IndexedBlock> fast = {textscan::IndexBlock<Set, Mend>(s.data(), length, wideAbove)};
    if (length == textscan::kIndexBlock) {
#if defined(__SSE2__)
      fast.push_back(textscan::detail::IndexBlockSse2<Set, Mend>(s.data(), wideAbove));
#endif
#if defined(TEXTSCAN_SSSE3)
      if (textscan::detail::HasSsse3())
        fast.push_back(textscan::detail::IndexBlockSsse3<Set, Mend>(s.data(), wideAbove));
#endif
    }
    for (const textscan::IndexedBlock& block : fast) {
      ASSERT_EQ(block.marks, plain.marks);
      ASSERT_EQ(block.mend, plain.mend);
      ASSERT_EQ(block.wide, plain.wide);
    }
  }
}

}  // namespace

// The index's blocks of 64 units, each tested sixteen at a time, against
// the plain form.
TEST(MarkBlock, AgreesWithThePlainFormOverRandomBlocks) {
  std::mt19937 random(64);
  const size_t letters = sizeof kIndexAlphabet / sizeof kIndexAlphabet[0];
  for (int trial = 0; trial < 20000; ++trial) {
    std::u16string s;
    const size_t length = trial % 3 == 0 ? random() % 65 : 64;
    // Sparse blocks and dense ones.
    const unsigned density = 1 + random() % 8;
    for (size_t i = 0; i < length; ++i) s += random() % density == 0 ? kIndexAlphabet[random() % letters] : u'a';
    ASSERT_EQ(textscan::MarkBlock<IndexSet>(s.data(), length), textscan::MarkBlockPlain<IndexSet>(s.data(), length));
    ExpectIndexAgrees<IndexSet, MendSet>(s, length);
    ExpectIndexAgrees<ScanSet, MendSet>(s, length);
    ExpectIndexAgrees<NibblesSet, MendSet>(s, length);
    if (HasFatalFailure()) return;
  }
}

// Counting the units of a range and telling whether there is one, eight at
// a time, against the plain count, over every range that the column counts
// of the scanner ask for.
TEST(CountUnitsIn, AgreesWithThePlainCount) {
  std::mt19937 random(16);
  const char16_t ranges[][2] = {{0xDC00, 0xDFFF}, {0xD800, 0xDFFF}, {0x80, 0xFFFF},
                                {0x800, 0xFFFF},  {0, 0xFFFF},      {u'a', u'a'}};
  const size_t letters = sizeof kIndexAlphabet / sizeof kIndexAlphabet[0];
  for (int trial = 0; trial < 5000; ++trial) {
    std::u16string s;
    const size_t length = random() % 80;
    for (size_t i = 0; i < length; ++i)
      s += random() % 4 == 0 ? static_cast<char16_t>(random()) : kIndexAlphabet[random() % letters];
    const size_t from = length == 0 ? 0 : random() % length;
    for (const auto& range : ranges) {
      const size_t plain = textscan::CountUnitsInPlain(s.data(), from, length, range[0], range[1]);
      ASSERT_EQ(textscan::CountUnitsIn(s.data(), from, length, range[0], range[1]), plain);
      ASSERT_EQ(textscan::HasUnitIn(s.data(), from, length, range[0], range[1]), plain > 0);
      // Reading the units before from too, which are not counted.
      ASSERT_EQ(textscan::HasUnitIn(s.data(), from, length, range[0], range[1], from), plain > 0);
    }
  }
}

// Short moves in the loads of their ends, against memmove: every length
// around the steps of the short forms, forward and back over a text that
// overlaps its copy, or beside it.
TEST(MoveUnits, AgreesWithMemmove) {
  for (size_t n = 0; n <= 40; ++n) {
    for (ptrdiff_t shift : {-9, -3, -1, 0, 1, 2, 5, 8, 17, 64}) {
      std::u16string fast(160, u'.'), plain;
      for (size_t i = 0; i < fast.size(); ++i)
        fast[i] = static_cast<char16_t>(u'a' + i % 26 + (i % 5 == 0 ? 0x4E00 : 0));
      plain = fast;
      const size_t from = 40;
      textscan::MoveUnits(fast.data() + from + shift, fast.data() + from, n);
      textscan::MoveUnitsPlain(plain.data() + from + shift, plain.data() + from, n);
      ASSERT_EQ(fast, plain) << n << " units moved by " << shift;
    }
  }
}

// A text made one line eight units at a time, against the plain copy, at
// every length and with line breaks of both kinds at any place.
TEST(CopyAsOneLine, AgreesWithThePlainCopy) {
  std::mt19937 random(1);
  const char16_t units[] = {u'a', u' ', u'\n', u'\r', u'\x0A0D', u'\x0D0A', u'\x4E2D', u'\t'};
  for (int trial = 0; trial < 2000; ++trial) {
    const size_t length = random() % 40;
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text += units[random() % 8];
    std::u16string fast(length, u'.'), plain(length, u'.');
    textscan::CopyAsOneLine(fast.data(), text.data(), length);
    textscan::CopyAsOneLinePlain(plain.data(), text.data(), length);
    ASSERT_EQ(fast, plain);
    ASSERT_EQ(fast.find_first_of(u"\r\n"), std::u16string::npos);
  }
}

// Passing a line's blanks eight spaces at a time, against the plain walk.
TEST(SkipSpaceInLine, AgreesWithThePlainWalk) {
  std::mt19937 random(8);
  const char16_t blanks[] = {u' ', u' ', u' ', u'\t', u'\n', u'\r', u'\x3000', u'\xA0', u'a', u'/', u'\x2020', u'\0'};
  for (int trial = 0; trial < 20000; ++trial) {
    std::u16string s;
    const size_t length = random() % 40;
    const unsigned density = 1 + random() % 12;
    for (size_t i = 0; i < length; ++i) s += random() % density == 0 ? blanks[random() % 12] : u' ';
    const size_t from = length == 0 ? 0 : random() % (length + 1);
    ASSERT_EQ(textscan::SkipSpaceInLine(s.data(), from, length),
              textscan::SkipSpaceInLinePlain(s.data(), from, length));
  }
}
