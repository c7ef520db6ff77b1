// The placing of positions: structural faults, which are sorted in place by
// moving only those reported late, against the plain stable sort by
// position (the same order, equal positions in the order they were
// reported); and the cursor that gives lines and columns, against a count
// over the original text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "script/FileScanner.h"

namespace {

using kqscli::PlaceFaults;
using kqscli::ScannedFile;
using kqscli::StructuralFault;

// The faults' tags (their character) in the order a stable sort puts them.
std::vector<char16_t> Plain(const std::vector<StructuralFault>& faults) {
  std::vector<StructuralFault> sorted = faults;
  std::stable_sort(sorted.begin(), sorted.end(), [](const StructuralFault& a, const StructuralFault& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.sequence < b.sequence;
  });
  std::vector<char16_t> tags;
  for (const StructuralFault& f : sorted) tags.push_back(f.character);
  return tags;
}

std::vector<char16_t> Placed(const std::vector<StructuralFault>& faults, const std::u16string& code) {
  ScannedFile file;
  file.structural.assign(faults.begin(), faults.end());
  PlaceFaults(file, code);
  std::vector<char16_t> tags;
  for (const StructuralFault& f : file.structural) {
    // Placed where it stands: line and column agree with its offset.
    uint32_t line = 0, column = 0;
    kqscli::TextPosition(code, f.offset, kqscli::ColumnUnit::kChar, &line, &column);
    EXPECT_EQ(f.line, line) << "offset " << f.offset;
    EXPECT_EQ(f.column, column) << "offset " << f.offset;
    tags.push_back(f.character);
  }
  return tags;
}

std::vector<StructuralFault> Faults(const std::vector<std::pair<uint32_t, uint32_t>>& positions) {
  std::vector<StructuralFault> faults;
  for (const auto& [offset, sequence] : positions) {
    StructuralFault f;
    f.offset = offset;
    f.sequence = sequence;
    f.character = static_cast<char16_t>(u'A' + faults.size());
    faults.push_back(f);
  }
  return faults;
}

TEST(PlaceFaultsTest, ShapesTheScannerReports) {
  const std::u16string code = u"BEGIN: f\n${\n  a(\n  )\n}\n";
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> positions;  // (offset, sequence) in report order
  } cases[] = {
      {"in order", {{1, 0}, {3, 0}, {3, 2}, {9, 4}}},
      {"one late, at the front", {{5, 2}, {9, 2}, {2, 4}}},
      {"late ties with one kept before it", {{4, 0}, {9, 0}, {4, 0}}},
      {"late ties with a late one", {{6, 0}, {12, 0}, {3, 2}, {3, 2}, {1, 2}}},
      {"all late", {{20, 0}, {15, 2}, {10, 2}, {5, 2}, {0, 4}}},
      {"equal positions throughout", {{7, 2}, {7, 2}, {7, 2}}},
  };
  for (const Case& c : cases) {
    const std::vector<StructuralFault> faults = Faults(c.positions);
    EXPECT_EQ(Placed(faults, code), Plain(faults)) << c.what;
  }
}

TEST(PlaceFaultsTest, AgreesWithTheStableSortOnRandomReports) {
  std::mt19937 random(7);
  std::u16string code;
  for (int i = 0; i < 200; ++i) code += (random() % 9 == 0) ? u'\n' : u'x';
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    uint32_t offset = 0, sequence = 0;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      // Mostly forward, now and then a fault reported behind the others.
      if (random() % 4 == 0) {
        positions.emplace_back(static_cast<uint32_t>(random() % (offset + 1)), sequence);
      } else {
        offset = std::min<uint32_t>(199, offset + static_cast<uint32_t>(random() % 3));
        positions.emplace_back(offset, sequence);
      }
      if (random() % 3 == 0) sequence += 2;
    }
    const std::vector<StructuralFault> faults = Faults(positions);
    ASSERT_EQ(Placed(faults, code), Plain(faults)) << "round " << round;
  }
}

// A sink that drops the statements.
class CNoStatements : public kqscli::IStatementSink {
 public:
  void Statements(kqscli::StatementBatch&, size_t) override {}
};

TEST(MoveCursorTest, PlacesAsTheOriginalTextCountsInEveryUnit) {
  // Hundreds of lines, so that the cursor passes lines by their marks:
  // comments with wide characters and characters beyond the first plane
  // (blanked, yet counted as they were), lone carriage returns, NULs, and a
  // long line.
  std::mt19937 random(7);
  const std::u16string pieces[] = {u"a",
                                   u"中",
                                   u"\U0001F600",
                                   u" ",
                                   u"\n",
                                   u"\r",
                                   u"\r\n",
                                   u"/* 注\U0001F600 */",
                                   u"/*\n中*/",
                                   u"\"x\"",
                                   std::u16string(1, u'\0'),
                                   std::u16string(300, u'b')};
  std::u16string original;
  while (original.size() < 40000) original += pieces[random() % (sizeof pieces / sizeof pieces[0])];
  for (kqscli::ColumnUnit unit : {kqscli::ColumnUnit::kChar, kqscli::ColumnUnit::kByte, kqscli::ColumnUnit::kUtf16}) {
    SCOPED_TRACE(kqscli::ColumnUnitName(unit));
    std::u16string code = original;
    ScannedFile file;
    CNoStatements sink;
    kqscli::CFileScanner scanner;
    kqscli::ScanSettings settings;
    settings.unit = unit;
    file.outline = true;  // for the comments' stretches
    scanner.Scan(code.data(), code.size(), file, sink, settings);
    ASSERT_GT(file.lineMarks.size(), 3u);
    // Forward in steps of every size, then back (counted again from the
    // start), at offsets outside the comments.
    std::vector<bool> inComment(code.size() + 1, false);
    for (const auto& [start, end] : file.comments)
      std::fill(inComment.begin() + start + 1, inComment.begin() + end, true);
    kqscli::TextCursor cursor;
    size_t offset = 0;
    for (int step = 0; step < 400; ++step) {
      offset = step == 300 ? offset / 3 : std::min(code.size(), offset + random() % (step % 7 == 0 ? 2000 : 100));
      if (inComment[offset]) continue;
      kqscli::MoveCursor(file, code, offset, cursor);
      uint32_t line = 0, column = 0;
      kqscli::TextPosition(original, offset, unit, &line, &column);
      ASSERT_EQ(cursor.line + 1, line) << "offset " << offset;
      ASSERT_EQ(cursor.column, column) << "offset " << offset;
    }
  }
}

}  // namespace
