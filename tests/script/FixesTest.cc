// The safe fixes: for each fixable rule, wrong statements and what the fix
// makes of them; faults whose mend is not certain get none. Every fix is
// proven on the spot: the fixed file has no fault left where the fix was
// and nothing new, and fixing it again changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/CString.h"
#include "script/Fixes.h"
#include "script/ScriptCheck.h"

namespace {

using kqscli::Diagnostic;
using kqscli::FileReport;
using kqscli::TextEdit;

// Run from the examples folder.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class FixesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kqscli::TableFault fault;
    ASSERT_TRUE(kqscli::LoadTable(ReadFile("kqs-functions.xml"), &m_table, &fault)) << fault.message.ToUtf8();
    m_check = std::make_unique<kqscli::CScriptCheck>(m_table);
    m_fixer = std::make_unique<kqscli::CScriptFixer>(m_table);
  }

  FileReport Check(const std::u16string& text) {
    FileReport report;
    m_check->Check(CString(text).ToUtf8(), kqscli::Encoding::kUtf8, &report);
    EXPECT_TRUE(report.decoded);
    return report;
  }

  // The file fixed, with the rules of the diagnostics the fixes mended.
  std::u16string Fix(const std::u16string& text, std::vector<std::string>* rules = nullptr) {
    const FileReport report = Check(text);
    std::vector<TextEdit> edits;
    m_fixer->Fixes(text, report.diagnostics, &edits);
    for (const TextEdit& e : edits)
      if (rules) rules->push_back(e.rule);
    return kqscli::ApplyEdits(text, edits);
  }

  kqscli::FunctionTable m_table;
  std::unique_ptr<kqscli::CScriptCheck> m_check;
  std::unique_ptr<kqscli::CScriptFixer> m_fixer;
};

std::u16string U(const char* utf8) { return std::u16string(CString::FromUtf8(utf8).View()); }
std::string Utf8(const std::u16string& text) { return CString(text).ToUtf8(); }

// "line:rule" of each diagnostic.
std::vector<std::string> Faults(const FileReport& report) {
  std::vector<std::string> out;
  for (const Diagnostic& d : report.diagnostics) out.push_back(std::to_string(d.line) + ":" + d.rule);
  return out;
}

struct FixCase {
  const char* rule;
  const char* wrong;  // a whole file
  const char* fixed;
};

const FixCase kFixCases[] = {
    // A call that stands alone ends at its parenthesis.
    {"call-suffix", "BEGIN: f\n${\n  SetValue(order.total, 1);\n}\n", "BEGIN: f\n${\n  SetValue(order.total, 1)\n}\n"},
    {"call-suffix", "BEGIN: f\n${\n  SetValue(order.total, 1);  /* set */\n}\n",
     "BEGIN: f\n${\n  SetValue(order.total, 1)  /* set */\n}\n"},
    {"call-suffix", "BEGIN: f\n${\n  Compute(order.net, ?Len(order.code);)\n}\n",
     "BEGIN: f\n${\n  Compute(order.net, ?Len(order.code))\n}\n"},
    // A call that stands alone carries no prefix.
    {"call-prefix", "BEGIN: f\n${\n  ?SetValue(order.total, 1)\n}\n", "BEGIN: f\n${\n  SetValue(order.total, 1)\n}\n"},
    {"call-prefix", "BEGIN: f\r\n${\r\n  ?SetValue(order.total, 1)\r\n}\r\n",
     "BEGIN: f\r\n${\r\n  SetValue(order.total, 1)\r\n}\r\n"},
    // Constants carry no prefix.
    {"prefix-on-constant", "BEGIN: f\n${\n  SetValue(order.total, ?100*2)\n}\n",
     "BEGIN: f\n${\n  SetValue(order.total, 100*2)\n}\n"},
    {"prefix-on-constant", "BEGIN: f\n${\n  SetValue(order.total,   ?\"a\")\n}\n",
     "BEGIN: f\n${\n  SetValue(order.total,   \"a\")\n}\n"},
    // The argument that lacks its prefix gets it, wherever it stands.
    {"missing-prefix", "BEGIN: f\n${\n  Compute(order.net, order.total-order.discount)\n}\n",
     "BEGIN: f\n${\n  Compute(order.net, ?order.total-order.discount)\n}\n"},
    {"missing-prefix", "BEGIN: f\n${\n  SetValue(order.total, Len(\"a,b\"))\n}\n",
     "BEGIN: f\n${\n  SetValue(order.total, ?Len(\"a,b\"))\n}\n"},
    // A header's full-width punctuation where ASCII is meant.
    {"illegal-chinese", "BEGIN： f\n${\n  SetValue(order.total, 1)\n}\n",
     "BEGIN: f\n${\n  SetValue(order.total, 1)\n}\n"},
    {"illegal-chinese", "BEGIN: 计算！总额－x\n${\n}\n", "BEGIN: 计算!总额-x\n${\n}\n"},
    {"illegal-chinese", "BEGIN: g\n${\n}\nBEGIN： f\n${\n}\nBEGIN: h\n${\n}\n",
     "BEGIN: g\n${\n}\nBEGIN: f\n${\n}\nBEGIN: h\n${\n}\n"},
    {"illegal-chinese", "BEGIN /* a */ ： f\n${\n}\n", "BEGIN /* a */ ： f\n${\n}\n"},
};

TEST_F(FixesTest, EachFixableRuleMendsItsStatementAndNothingElse) {
  for (const FixCase& c : kFixCases) {
    SCOPED_TRACE(c.wrong);
    const std::u16string wrong = U(c.wrong);
    const FileReport before = Check(wrong);
    std::vector<std::string> rules;
    const std::u16string fixed = Fix(wrong, &rules);
    EXPECT_EQ(Utf8(fixed), c.fixed);
    if (Utf8(fixed) == c.wrong) continue;
    ASSERT_FALSE(before.diagnostics.empty());
    EXPECT_EQ(rules, std::vector<std::string>{c.rule});
    EXPECT_EQ(Faults(Check(fixed)), std::vector<std::string>{});
    EXPECT_EQ(Fix(fixed), fixed);
  }
}

// Faults whose mend is not certain, or whose fix would bring a fault of
// its own: the file stays as it is.
TEST_F(FixesTest, UncertainMendsGetNoFix) {
  const char* const kCases[] = {
      // The ";" ends a statement that another follows on its line.
      "BEGIN: f\n${\n  SetValue(order.total, 1); SetValue(order.total, 2)\n}\n",
      // Without the prefix a fault behind it would show.
      "BEGIN: f\n${\n  ?SetValue(order.total, ?100*2)\n}\n",
      // Prefix and suffix both: no single edit mends it.
      "BEGIN: f\n${\n  ?SetValue(order.total, 1);\n}\n",
      // The ASCII bracket or comma would make a name no call can hold.
      "BEGIN: f（x）\n${\n}\n",
      "BEGIN: f，x\n${\n}\n",
      // A full-width character without an ASCII one.
      "BEGIN: f。\n${\n}\n",
      // The ASCII name is another function's.
      "BEGIN: f!\n${\n}\nBEGIN: f！\n${\n}\n",
      // The body calls the ASCII name, which would become a call of itself.
      "BEGIN: f！\n${\n  SetValue(order.total, $f!())\n}\n",
      // Full-width braces would open a body.
      "BEGIN: f｛\n${\n}\n",
  };
  for (const char* c : kCases) {
    SCOPED_TRACE(c);
    const std::u16string wrong = U(c);
    EXPECT_FALSE(Check(wrong).diagnostics.empty());
    EXPECT_EQ(Utf8(Fix(wrong)), c);
  }
}

// Every fixable fault of a file at once: each mended, the rest kept.
TEST_F(FixesTest, AFileFixedAtOnceKeepsItsOtherFaults) {
  const std::u16string wrong =
      U("BEGIN： f\n${\n  SetValue(order.total, 1);\n  SetValue(order.total, ?100*2)\n"
        "  Nothing(1, 2\n  ?SetValue(order.total, 1)\n}\n");
  const std::u16string fixed = Fix(wrong);
  EXPECT_EQ(Utf8(fixed),
            "BEGIN: f\n${\n  SetValue(order.total, 1)\n  SetValue(order.total, 100*2)\n"
            "  Nothing(1, 2\n  SetValue(order.total, 1)\n}\n");
  EXPECT_EQ(Faults(Check(fixed)), std::vector<std::string>{"5:unclosed-paren"});
  EXPECT_EQ(Fix(fixed), fixed);
}

}  // namespace
