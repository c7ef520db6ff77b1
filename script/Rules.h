// The rules of script diagnostics, from the one table in Rules.def: each
// rule's id, severity, summary, explanation and examples, and the rule of a
// message that the syntax checker leaves for a refused statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kqscli {

enum class Severity : uint8_t { kError, kWarning };

struct Rule {
  const char* id;  // "" for None, the rule of no diagnostic
  Severity severity;
  const char* summary;
  const char* explanation;
  std::string_view wrong;  // a script file that breaks the rule; "" when none can be shown
  std::string_view right;  // the same file mended
};

// A rule's place in the table; None comes first.
enum class RuleId : uint8_t {
  kNone,
#define KQS_RULE(name, id, severity, summary, explanation, wrong, right) k##name,
#include "script/Rules.def"
#undef KQS_RULE
};

// Every rule in table order, None first: kAllRules[id] is the rule with
// that id.
inline constexpr Rule kAllRules[] = {
    {"", Severity::kError, "", "", {}, {}},
// The examples keep their length: a NUL may stand in one.
#define KQS_RULE(name, id, severity, summary, explanation, wrong, right) \
  {id, Severity::severity, summary, explanation, {wrong, sizeof(wrong) - 1}, {right, sizeof(right) - 1}},
#include "script/Rules.def"
#undef KQS_RULE
};
inline constexpr size_t kRuleCount = sizeof(kAllRules) / sizeof(kAllRules[0]);
static_assert(kRuleCount <= 256, "a rule's place is one byte");

constexpr const Rule& RuleOf(RuleId id) { return kAllRules[static_cast<size_t>(id)]; }

// The rule with that id ("no-begin"), or null.
const Rule* FindRule(std::string_view id);

// The id of the rule nearest to id in spelling, for a message that names
// a mistyped one; null when none is near.
const char* NearestRule(std::string_view id);

// The id of the rule that the checker's message (m_strError of a refused
// statement) belongs to: that of the checker's message template it starts
// with, the longest where several do, or of the message it wraps; "statement"
// for a message that matches none.
const char* StatementRule(std::u16string_view message);

// StatementRule with the answers for the last messages kept: a refused
// statement's message most often is one met before (the statement's text
// is no part of most). Keyed on the whole message, compared in full. One
// per thread.
class CStatementRules {
 public:
  const char* RuleOf(std::u16string_view message);

 private:
  static constexpr size_t kKept = 256;
  std::unordered_map<std::u16string, const char*> m_known;
};

// "error" or "warning".
const char* SeverityName(Severity severity);

}  // namespace kqscli
