// Which rules are reported: every rule, or those selected, less those
// ignored. Built from the settings file, the command line and the settings'
// per-glob overrides in that order; each step either replaces the selected
// rules or adds to the ignored ones. A diagnostic without a rule (none of
// the script's) is always reported.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "script/Rules.h"

namespace kqscli {

class CRuleSelection {
 public:
  // Reports only the rules with these ids (all again for an empty list).
  // False, with *unknown the first id that names no rule, when one does not.
  bool Select(const std::vector<std::string>& ids, std::string* unknown);
  // Reports none of the rules with these ids, besides those ignored already.
  bool Ignore(const std::vector<std::string>& ids, std::string* unknown);

  // Whether a diagnostic of the rule with that id is reported.
  bool Reports(const char* rule) const;
  // Whether every rule is reported, so that nothing needs asking.
  bool All() const { return m_selectAll && m_ignored.none(); }

 private:
  static bool Indexes(const std::vector<std::string>& ids, std::bitset<kRuleCount>* out, std::string* unknown);

  bool m_selectAll = true;
  std::bitset<kRuleCount> m_selected;
  std::bitset<kRuleCount> m_ignored;
};

// The place of the rule with that id in kAllRules; 0 (None) for "" or an id
// that names no rule. Ids that come from the table are found by their
// address before their text is compared.
size_t RuleIndex(const char* id);

}  // namespace kqscli
