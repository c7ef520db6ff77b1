// The file scanner against the plain model of the grammar
// (tests/script/ScannerModel.h): the same blanked text, statements, faults,
// positions in every column unit, suppressions and outline, on the
// examples, on small fixtures of each structural case, and on a large
// seeded set of files mutated at random in the places the grammar turns on.
// The places that editors ask of the comment and string rule
// (script/CodeState.h) are held against the model on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/CString.h"
#include "script/CodeState.h"
#include "script/Decoding.h"
#include "tests/script/ScannerModel.h"

#ifndef KQS_EXAMPLES_DIR
#error "KQS_EXAMPLES_DIR must name the examples folder"
#endif

namespace {

using kqscli::ColumnUnit;

const ColumnUnit kUnits[] = {ColumnUnit::kChar, ColumnUnit::kByte, ColumnUnit::kUtf16};

std::string Shown(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

void ExpectSame(const std::u16string& text) {
  for (ColumnUnit unit : kUnits) {
    for (bool suppressions : {true, false}) {
      const std::string difference = kqsmodel::CompareWithModel(text, unit, suppressions);
      ASSERT_EQ(difference, "") << "unit " << kqscli::ColumnUnitName(unit) << ", suppressions " << suppressions
                                << ", text: " << Shown(text);
    }
  }
}

std::u16string Decoded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  kqscli::CScriptDecoder decoder;
  std::u16string text;
  kqscli::Encoding used;
  kqscli::DecodeFault fault;
  EXPECT_TRUE(decoder.Decode(bytes.str(), kqscli::Encoding::kUtf8, text, &used, &fault)) << path;
  return text;
}

std::vector<std::u16string> Examples() {
  std::vector<std::u16string> all;
  for (const char* name : {"clean/dates.kqs", "clean/inventory-utf16.kqs", "clean/orders.kqs", "errors/statements.kqs",
                           "errors/structure.kqs"}) {
    all.push_back(Decoded(std::string(KQS_EXAMPLES_DIR) + "/" + name));
  }
  return all;
}

// One fixture of each structural case, so that a fault shows in a file
// small enough to read.
const char16_t* const kFixtures[] = {
    u"",
    u"   \n\t\n",
    u"x.a",
    u"}",
    u"BEGIN: f\n${\n  x.a\n  y.b; ?5\n}\n",
    u"BEGIN:f${x.a}",
    u"BEGIN: f\r\n${\r\n  x.a\r\n}\r\n",
    u"BEGIN: f\r${\r  x.a\r\r}\r",
    u"BEGIN: f\n${\n  x.\0a\n\0\0\n}\n",
    u"BEGIN: f\n${\n  #{ -> a : b;\n  -> c : d; }\n  z.q\n}\n",
    u"BEGIN: f\n${\n  a(b\n  c)\n  d)\n}\n",
    u"BEGIN: f\n${\n  #{ a\nBEGIN: g\n${\n}\n",
    u"BEGIN: f\n${\n  \"abc\n  \"x/*y*/\" /* c */ z\n}\n",
    u"BEGIN: f\n${\n  a /* one /* two */ still */ b\n  /* open\n}\n",
    u"BEGIN: f\n${\n  a /* kqscheck: ignore */\n  /*kqscheck: ignore*/\n  b\n  c /* kqscheck: ignore */ d\n}\n",
    u"BEGIN: f\n{\n  a\n}\nBEGIN: f\n  junk ${ b }\nBEGIN: g\n  junk\nBEGIN:\n${ }\nBEGIN: h",
    u"BEGIN：名（字）\n${ a }\nBEGIN: a(b)\n${ c }\nBEGIN: x\"y\n${ }",
    u"stray\n  more\nBEGIN: f\n${ a }\n}\n}",
    u"BEGIN: f\n${ \U0001F600.a; 中.b /* 注释 \U0001F600 */ c.d\n}",
    u"BEGIN: f\n${\n  a\n  BEGIN: g\n",
    u"BEGIN: f ${\n  x\n}\n",
    u"BEGIN: f\n\n\n  ${ a ; b ; }",
};

TEST(ScannerModelTest, FixturesAndExamples) {
  for (const char16_t* fixture : kFixtures) ExpectSame(fixture);
  // NULs inside the fixtures are cut by the literal: one with them whole.
  ExpectSame(std::u16string(u"BEGIN: f\n${\n  a\0\0b /* \0 */\n}", 28));
  for (const std::u16string& example : Examples()) ExpectSame(example);
}

// A file whose statements fill several batches, its functions running on
// over a batch's end and starting in the middle of one: each batch names
// the functions of its own statements, in buffers of its own.
TEST(ScannerModelTest, StatementsOfManyBatches) {
  std::u16string text;
  for (int k = 0; k < 12; ++k) {
    text += u"BEGIN: f" + std::u16string(CString::Formatted(u"%d", k).View()) + u"\n${\n";
    for (int s = 0; s < 250 * (k % 4 + 1); ++s) text += s % 7 == 0 ? u"  x.a; y.b\n" : u"  x.a\n";
    text += u"}\n";
  }
  ASSERT_GT(text.size(), 3 * kqscli::CFileScanner::kBatchUnits);
  ExpectSame(text);
}

// The pieces that the grammar turns on, inserted, deleted and doubled.
const char16_t* const kPieces[] = {
    u"(",
    u")",
    u"{",
    u"}",
    u"${",
    u"\"",
    u"/*",
    u"*/",
    u"\r",
    u"\r\n",
    u"\n",
    u";",
    u"#{",
    u"->",
    u" ",
    u"\t",
    u"$",
    u"：",
    u"（",
    u"中",
    u"\U0001F600",
    u"\xD83D",
    u"\xDE00",
    u"BEGIN:",
    u"\nBEGIN: f\n",
    u"\nBEGIN: g ${",
    u"BEGIN：",
    u"/* kqscheck: ignore */",
    u"\u3000",
    u"\u00A0",
    u"*",
    u"/",
};

std::u16string Mutated(std::u16string text, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 4) {
      case 0:
      case 1: {
        const size_t k = random() % (sizeof kPieces / sizeof kPieces[0] + 1);
        if (k == sizeof kPieces / sizeof kPieces[0]) {
          text.insert(at, 1, u'\0');
        } else {
          text.insert(at, kPieces[k]);
        }
        break;
      }
      case 2:
        text.erase(at, 1 + random() % 4);
        break;
      default: {
        const size_t length = 1 + random() % 12;
        if (at < text.size()) text.insert(at, text.substr(at, length));
        break;
      }
    }
  }
  return text;
}

// Many mutations of small pieces of the examples and of the fixtures.
TEST(ScannerModelTest, MutatedFiles) {
  std::vector<std::u16string> bases = Examples();
  for (const char16_t* fixture : kFixtures) bases.push_back(fixture);
  std::mt19937 random(20270104);
  for (int round = 0; round < 30000; ++round) {
    const std::u16string& base = bases[random() % bases.size()];
    // A window of the base: small files show more of their structure.
    const size_t from = base.empty() ? 0 : random() % base.size();
    const size_t length = 40 + random() % 600;
    std::u16string text = Mutated(base.substr(from, length), random);
    if (random() % 3 == 0) text = u"BEGIN: f\n${\n" + text;
    ExpectSame(text);
    if (HasFailure()) return;
  }
}

// The rule's cases, each at the place marked "|" (taken out of the text).
TEST(CodeCursorTest, EachCaseOfTheRule) {
  struct Case {
    const char16_t* text;
    uint32_t depth;
    bool quoted;
  };
  const Case cases[] = {
      {u"a /* b | */ c", 1, false},        // in a comment
      {u"a /* b /* c */ | */", 1, false},  // nested: the outer one still open
      {u"a /* b */ | c", 0, false},        // after it
      {u"a /* b\n c | */", 1, false},      // over lines
      {u"\"x /* |\" y", 0, true},          // "/*" in a string constant is text
      {u"\"x /* \" | y", 0, false},        // after the string constant
      {u"/* \"a */ | \"", 0, false},       // a quote in a comment counts for nothing
      {u"\"ab\n|cd", 0, false},            // a string constant ends with its line
      {u"\"ab\r|cd", 0, false},            // at a carriage return alone too
      {u"\"ab\r|\ncd", 0, true},           // but not before the line feed of CRLF
      {u"x /|* a */", 0, false},           // the place cuts the opener
      {u"/* a *|/", 1, false},             // and the closer
      {u"/*/ |", 1, false},                // "/*/" opens and does not close
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    const size_t at = text.find(u'|');
    text.erase(at, 1);
    kqscli::CCodeCursor<char16_t> cursor(text);
    const kqscli::CodePlace place = cursor.At(at);
    EXPECT_EQ(place.depth, c.depth) << Shown(c.text);
    EXPECT_EQ(place.quoted, c.quoted) << Shown(c.text);
    // Asked again, and after a later place, the answer stays.
    cursor.At(text.size());
    EXPECT_EQ(cursor.At(at).depth, c.depth) << Shown(c.text);
  }
}

TEST(CodeCursorTest, PlacesAsTheModelReadsThem) {
  std::vector<std::u16string> bases = Examples();
  for (const char16_t* fixture : kFixtures) bases.push_back(fixture);
  for (const std::u16string& base : bases) {
    ASSERT_EQ(kqsmodel::ComparePlacesWithModel(base), "") << Shown(base);
  }
  std::mt19937 random(20270517);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string& base = bases[random() % bases.size()];
    const size_t from = base.empty() ? 0 : random() % base.size();
    const std::u16string text = Mutated(base.substr(from, 40 + random() % 200), random);
    ASSERT_EQ(kqsmodel::ComparePlacesWithModel(text), "") << Shown(text);
  }
}

// What the pass holds of a file (its faults, its index and the names of
// the functions seen, and kept when asked) stays within the file's budget,
// however many distinct functions it has: a file of functions each with a
// fault keeps fewer faults, not more memory.
TEST(ScannerBudgetTest, NamesAndIndexCountWithTheFaults) {
  for (const auto& [functions, keepNames] : {std::pair{1000, false}, {50000, false}, {1000, true}, {50000, true}}) {
    std::u16string text;
    for (int k = 0; k < functions; ++k)
      text += u"BEGIN:f" + std::u16string(CString::Formatted(u"%d", k).View()) + u"${)}\n";
    const size_t length = text.size();
    kqscli::CFileScanner scanner;
    kqscli::ScannedFile file;
    file.keepNames = keepNames;
    class : public kqscli::IStatementSink {
      void Statements(kqscli::StatementBatch&, size_t) override {}
    } sink;
    scanner.Scan(text.data(), length, file, sink);
    EXPECT_GT(file.tableMemory, 0u);
    EXPECT_LE(file.FaultMemory() + file.tableMemory,
              length * sizeof(char16_t) + kqscli::CFileScanner::kFaultSlack + sizeof(kqscli::StructuralFault) + 64)
        << functions << " functions";
    EXPECT_EQ(file.structural.size() + file.faultsLeftOut, static_cast<size_t>(functions));
    // Kept, the names are the pass's own table, which the budget counted.
    const size_t kept = static_cast<size_t>(
        std::count_if(file.names.begin(), file.names.end(), [](uint64_t slot) { return slot != 0; }));
    EXPECT_EQ(kept, keepNames ? static_cast<size_t>(functions) : 0u);
    EXPECT_EQ(kqscli::DeclaresFunction(file, text, u"f999"), keepNames);
    EXPECT_EQ(kqscli::DeclaresFunction(file, text, u"$f999"), keepNames);
    EXPECT_FALSE(kqscli::DeclaresFunction(file, text, u"f99x"));
  }
}

}  // namespace
