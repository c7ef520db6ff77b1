// The script library's whole-file check (CScriptCheck, what the playground
// and the installed package run) against kqscheck's pool
// (CCheckWorker::CheckBytes): the same diagnostics, positions and decoding
// faults for the examples and for seeded mutations of them that break
// brackets, quotes, comments, line ends, headers and encodings.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CheckPool.h"
#include "script/ScriptCheck.h"

namespace {

using kqscli::Diagnostic;
using kqscli::FileReport;

// Run from the examples folder.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const char* const kScripts[] = {"clean/dates.kqs", "clean/orders.kqs", "clean/inventory-utf16.kqs",
                                "errors/statements.kqs", "errors/structure.kqs"};

// Pieces a mutation inserts: the file grammar's marks, a header, wide and
// full-width characters, a NUL, a lone CR, a byte that is no UTF-8, and an
// ignore comment.
const char* const kPieces[] = {"(",
                               ")",
                               "{",
                               "}",
                               "\"",
                               "/*",
                               "*/",
                               ";",
                               "\r",
                               "\r\n",
                               "\n",
                               "#{",
                               "->",
                               "${",
                               "BEGIN: g\n",
                               "BEGIN：",
                               "\xF0\x9F\x98\x80",
                               "\xE5\xAD\x97",
                               "（",
                               std::string("\0", 1).c_str(),
                               "\xFF",
                               "?",
                               "/* kqscheck: ignore */",
                               "?f(x.a)"};

std::string Mutated(std::string text, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = random() % (text.size() + 1);
    switch (random() % 3) {
      case 0:
        text.insert(at, kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]);
        break;
      case 1:
        text.erase(at, 1 + random() % 8);
        break;
      default:
        text.insert(at, text.substr(at, 1 + random() % 16));
    }
  }
  return text;
}

std::string Shown(const FileReport& r) {
  std::ostringstream out;
  out << (r.decoded ? "decoded " : "refused ") << static_cast<int>(r.encoding) << " " << r.error.message.ToUtf8() << " "
      << r.error.line << ":" << r.error.column << "\n";
  for (const Diagnostic& d : r.diagnostics) {
    out << d.offset << " " << d.line << ":" << d.column << " " << d.rule << " " << d.message.ToUtf8() << "\n";
  }
  return out.str();
}

class ScriptCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kqscli::TableFault fault;
    ASSERT_TRUE(kqscli::LoadTable(ReadFile("kqs-functions.xml"), &table, &fault)) << fault.message.ToUtf8();
  }

  void ExpectSame(const std::string& bytes, kqscli::Encoding fallback) {
    FileReport pool, library;
    worker.CheckBytes(bytes, fallback, &pool);
    check.Check(bytes, fallback, &library);
    ASSERT_EQ(Shown(pool), Shown(library)) << "input: " << bytes;
  }

  kqscli::FunctionTable table;
  kqscli::CCheckWorker worker{table};
  kqscli::CScriptCheck check{table};
};

TEST_F(ScriptCheckTest, ExamplesAsKqscheckReportsThem) {
  size_t diagnostics = 0;
  for (const char* path : kScripts) {
    const std::string bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    ExpectSame(bytes, kqscli::Encoding::kUtf8);
    FileReport report;
    check.Check(bytes, kqscli::Encoding::kUtf8, &report);
    diagnostics += report.diagnostics.size();
  }
  EXPECT_GT(diagnostics, 10u);  // the error examples are checked, not passed over
}

TEST_F(ScriptCheckTest, MutatedFilesAsKqscheckReportsThem) {
  std::mt19937 random(20270104);
  std::vector<std::string> sources;
  for (const char* path : kScripts) sources.push_back(ReadFile(path));
  const kqscli::Encoding fallbacks[] = {kqscli::Encoding::kUtf8, kqscli::Encoding::kUtf16LE,
                                        kqscli::Encoding::kGb18030};
  for (int trial = 0; trial < 600; ++trial) {
    const std::string bytes = Mutated(sources[trial % sources.size()], random);
    ExpectSame(bytes, fallbacks[trial % 3]);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
