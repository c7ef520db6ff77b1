/*
 * Keeps the reported rules as bit sets indexed by a rule's place in kAllRules. Select and Ignore
 * resolve their ids through Indexes into a local set first, so an unknown id leaves the selection
 * as it was. Reports turns an id back into its place with RuleIndex and tests both sets; an
 * ignored rule stays silent even when selected.
 */
#include "script/Selection.h"

#include <cstring>

namespace kqscli {

size_t RuleIndex(const char* id) {
  if (!id || !*id) return 0;
  for (size_t i = 1; i < kRuleCount; ++i) {
    if (kAllRules[i].id == id) return i;
  }
  for (size_t i = 1; i < kRuleCount; ++i) {
    if (std::strcmp(kAllRules[i].id, id) == 0) return i;
  }
  return 0;
}

bool CRuleSelection::Indexes(const std::vector<std::string>& ids, std::bitset<kRuleCount>* out, std::string* unknown) {
  for (const std::string& id : ids) {
    const Rule* rule = FindRule(id);
    if (!rule) {
      *unknown = id;
      return false;
    }
    out->set(static_cast<size_t>(rule - kAllRules));
  }
  return true;
}

bool CRuleSelection::Select(const std::vector<std::string>& ids, std::string* unknown) {
  std::bitset<kRuleCount> selected;
  if (!Indexes(ids, &selected, unknown)) return false;
  m_selectAll = ids.empty();
  m_selected = selected;
  return true;
}

bool CRuleSelection::Ignore(const std::vector<std::string>& ids, std::string* unknown) {
  std::bitset<kRuleCount> ignored;
  if (!Indexes(ids, &ignored, unknown)) return false;
  m_ignored |= ignored;
  return true;
}

bool CRuleSelection::Reports(const char* rule) const {
  if (All()) return true;
  const size_t index = RuleIndex(rule);
  // Place 0 stands for a null, empty or unknown id, which no selection can silence.
  if (index == 0) return true;
  return (m_selectAll || m_selected.test(index)) && !m_ignored.test(index);
}

}  // namespace kqscli
