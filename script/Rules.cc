#include "script/Rules.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "checker/Messages.h"
#include "common/EditDistance.h"

namespace kqscli {

namespace {

struct StatementTemplate {
  std::u16string_view text;  // a checker message: %s any text, %d a number
  RuleId rule;
  bool wraps;   // the message goes on with another message of the checker
  size_t head;  // the units before its first "%": what a message must start with
};

constexpr size_t HeadLength(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != u'%') ++i;
  return i;
}

constexpr StatementTemplate kTemplates[] = {
#define KQS_STATEMENT_RULE(message, rule, wraps) {kqs::message, RuleId::k##rule, wraps, HeadLength(kqs::message)},
#include "script/StatementRules.def"
#undef KQS_STATEMENT_RULE
};

// The first place of text in message from from on. The place of text's
// first unit is looked for first: where text stands there (most often: a
// "]" after a name), no earlier place could hold it; else the plain search
// goes on from there. A refused statement's rule is found by about twenty
// such searches, so they are kept short.
size_t FindText(std::u16string_view message, std::u16string_view text, size_t from) {
  const size_t first = message.find(text[0], from);
  if (first == std::u16string_view::npos) return first;
  if (message.compare(first, text.size(), text) == 0) return first;
  return message.find(text, first + 1);
}

// How far template matches the start of message: the units of message it
// covers, and how many of them its literal text matched (the longer, the
// surer), or false. A %s covers the text up to the first place where the
// template's literal text after it stands, a %d an optional '-' and digits.
bool MatchStart(std::u16string_view pattern, std::u16string_view message, size_t* covered, size_t* literal) {
  size_t m = 0;
  *literal = 0;
  for (size_t t = 0; t < pattern.size();) {
    if (pattern[t] == u'%' && t + 1 < pattern.size() && pattern[t + 1] == u'd') {
      t += 2;
      if (m < message.size() && message[m] == u'-') ++m;
      const size_t digits = m;
      while (m < message.size() && message[m] >= u'0' && message[m] <= u'9') ++m;
      if (m == digits) return false;
      continue;
    }
    if (pattern[t] == u'%' && t + 1 < pattern.size() && pattern[t + 1] == u's') {
      t += 2;
      const size_t next = pattern.find(u'%', t);
      const std::u16string_view after = pattern.substr(t, next == std::u16string_view::npos ? next : next - t);
      if (after.empty()) {
        m = message.size();
        continue;
      }
      const size_t at = FindText(message, after, m);
      if (at == std::u16string_view::npos) return false;
      m = at;
      continue;
    }
    if (m >= message.size() || message[m] != pattern[t]) return false;
    ++m;
    ++t;
    ++*literal;
  }
  *covered = m;
  return true;
}

RuleId RuleOfMessage(std::u16string_view message, int depth) {
  const StatementTemplate* best = nullptr;
  size_t bestLiteral = 0, bestCovered = 0;
  for (const StatementTemplate& t : kTemplates) {
    // Its text up to its first "%" starts the message, or it cannot match.
    if (message.empty() || t.text[0] != message[0] || message.compare(0, t.head, t.text, 0, t.head) != 0) continue;
    size_t covered, literal;
    if (MatchStart(t.text, message, &covered, &literal) && literal > bestLiteral) {
      best = &t;
      bestLiteral = literal;
      bestCovered = covered;
    }
  }
  if (!best) return RuleId::kStatement;
  // A wrapped message names the fault itself; the checker wraps a few deep.
  if (best->wraps && depth < 8) {
    const RuleId inner = RuleOfMessage(message.substr(bestCovered), depth + 1);
    if (inner != RuleId::kStatement) return inner;
  }
  return best->rule;
}

}  // namespace

const Rule* FindRule(std::string_view id) {
  for (size_t i = 1; i < kRuleCount; ++i) {
    if (id == kAllRules[i].id) return &kAllRules[i];
  }
  return nullptr;
}

const char* NearestRule(std::string_view id) {
  const char* nearest = nullptr;
  size_t best = std::max<size_t>(2, id.size() / 3) + 1;
  for (size_t i = 1; i < kRuleCount; ++i) {
    const size_t d = textscan::EditDistance(id, std::string_view(kAllRules[i].id), best, std::equal_to<char>());
    if (d < best) best = d, nearest = kAllRules[i].id;
  }
  return nearest;
}

const char* StatementRule(std::u16string_view message) { return RuleOf(RuleOfMessage(message, 0)).id; }

const char* CStatementRules::RuleOf(std::u16string_view message) {
  const std::u16string key(message);
  auto found = m_known.find(key);
  if (found != m_known.end()) return found->second;
  const char* rule = StatementRule(message);
  if (m_known.size() == kKept) m_known.clear();
  m_known.emplace(key, rule);
  return rule;
}

const char* SeverityName(Severity severity) { return severity == Severity::kWarning ? "warning" : "error"; }

}  // namespace kqscli
