// The table of rules: well-formed ids, every message of the syntax checker
// named by the rule it belongs to, and every rule's examples checked, so
// that the explanations cannot drift from the checker: the wrong example
// gives that rule's diagnostics and no other, the right one none.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "checker/Messages.h"
#include "script/Rules.h"
#include "script/ScriptCheck.h"

namespace {

using kqscli::kAllRules;
using kqscli::kRuleCount;
using kqscli::StatementRule;

// A statement's brace still open is found where the body ends, so that the
// body is never closed either: the one rule whose example shows another.
const std::set<std::pair<std::string, std::string>> kComesWith = {{"unclosed-brace", "body-unclosed"}};

// Rules whose fault no short file can show: a statement of more than
// 65536 characters, an option of the run, a refusal without a message.
const std::set<std::string> kWithoutExamples = {"statement-too-long", "unused-ignore", "statement",
                                                // A statement is a call only when its name is in the table and holds a
                                                // "(": the call check's own refusals of both never come from a file.
                                                "no-function-name", "unknown-function",
                                                // Written only into the element check's message, which the dispatch
                                                // drops: such a call is refused as an unknown operand.
                                                "self-call", "script-call-arguments"};

TEST(RulesTest, IdsAreUniqueKebabCaseWithASummary) {
  std::set<std::string> seen;
  for (size_t i = 1; i < kRuleCount; ++i) {
    const std::string id = kAllRules[i].id;
    EXPECT_TRUE(seen.insert(id).second) << id;
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(id.front() != '-' && id.back() != '-') << id;
    for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << id;
    EXPECT_NE(*kAllRules[i].summary, 0) << id;
    EXPECT_EQ(kqscli::FindRule(id), &kAllRules[i]);
  }
  EXPECT_EQ(kqscli::FindRule("no-such-rule"), nullptr);
  EXPECT_EQ(kqscli::FindRule(""), nullptr);
}

// The checker's messages as it leaves them, with the rule each belongs to:
// formatted ones, one that wraps another (the wrapped one's rule wins), a
// name or a text that holds the template's own brackets, and messages that
// match no template.
TEST(RulesTest, CheckerMessagesNameTheirRule) {
  struct Case {
    std::u16string message;
    const char* rule;
  };
  const Case cases[] = {
      {kqs::kMsgEmptyExpression, "empty-expression"},
      {u"[SetValue]函数后缀;错误", "call-suffix"},
      {u"函数[round]参数元素[1]为负值", "negative-argument"},
      {u"函数[SetValue]参数[2]错误", "argument"},
      {u"函数[SetValue]参数[2]错误,出错提示： 函数[round]参数元素[1]为负值", "negative-argument"},
      {u"函数[SetValue]参数[2]错误,出错提示： ", "argument"},
      {u"函数[SetValue]参数[2]错误,出错提示： 函数[Compute]形参表达式错误：作为表达式参数缺少前缀修饰符？",
       "missing-prefix"},
      {u"语句错误[a[1]]可能是缺少（）或\" .\" 无法识别类型做运算", "unknown-operand"},
      {u"条件语句中可能缺少[->]或[;]请确认条件分支[x.a > 1]语法使用的正确性", "branch-syntax"},
      {u"表达式嵌套层数超过-3层", "nesting-too-deep"},
      {u"函数[round]参数元素[x]为负值", "statement"},
      {u"", "statement"},
      {u"no message of the checker", "statement"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(StatementRule(c.message), c.rule) << CString(std::u16string_view(c.message)).ToUtf8();
  }
  // The kept answers are the plain ones: asked twice, and past the number
  // kept (the statement's text in the message makes each one new).
  kqscli::CStatementRules kept;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) EXPECT_STREQ(kept.RuleOf(c.message), c.rule);
  }
  for (int i = 0; i < 600; ++i) {
    const std::u16string message = u"语句错误[x.a" + std::u16string(static_cast<size_t>(i % 300), u'b') +
                                   u"]可能是缺少（）或\" .\" 无法识别类型做运算";
    EXPECT_STREQ(kept.RuleOf(message), StatementRule(message));
  }
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Shown(const kqscli::FileReport& report) {
  std::string text;
  for (const kqscli::Diagnostic& d : report.diagnostics) {
    text += std::to_string(d.line) + ":" + std::to_string(d.column) + " " + d.rule + " " + d.message.ToUtf8() + "\n";
  }
  return text;
}

// Run from the examples folder, on its table.
TEST(RulesTest, ExamplesShowTheirRule) {
  kqscli::FunctionTable table;
  kqscli::TableFault fault;
  ASSERT_TRUE(kqscli::LoadTable(ReadFile("kqs-functions.xml"), &table, &fault)) << fault.message.ToUtf8();
  kqscli::CScriptCheck check(table);
  for (size_t i = 1; i < kRuleCount; ++i) {
    const kqscli::Rule& rule = kAllRules[i];
    SCOPED_TRACE(rule.id);
    if (kWithoutExamples.count(rule.id)) {
      EXPECT_TRUE(rule.wrong.empty() && rule.right.empty());
      continue;
    }
    EXPECT_NE(*rule.explanation, 0);
    kqscli::FileReport report;
    check.Check(rule.wrong, kqscli::Encoding::kUtf8, &report);
    ASSERT_TRUE(report.decoded);
    EXPECT_FALSE(report.diagnostics.empty()) << "the wrong example passes";
    bool shown = false;
    for (const kqscli::Diagnostic& d : report.diagnostics) {
      shown = shown || std::string(d.rule) == rule.id;
      if (kComesWith.count({rule.id, d.rule})) continue;
      EXPECT_STREQ(d.rule, rule.id) << "the wrong example gives\n" << Shown(report);
    }
    EXPECT_TRUE(shown) << "the wrong example gives\n" << Shown(report);
    check.Check(rule.right, kqscli::Encoding::kUtf8, &report);
    ASSERT_TRUE(report.decoded);
    EXPECT_TRUE(report.diagnostics.empty()) << "the right example gives\n" << Shown(report);
  }
}

}  // namespace
