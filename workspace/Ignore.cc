#include "workspace/Ignore.h"

namespace kqscli {

// One rule a line; see the header for the forms.
void CIgnoreRules::Parse(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trailing blanks go, unless the last one is escaped.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Rule rule;
    if (line[0] == '!') rule.negated = true, line.erase(0, 1);
    if (!line.empty() && line.back() == '/') rule.dirOnly = true, line.pop_back();
    if (line.find('/') != std::string::npos) rule.anchored = true;
    if (!line.empty() && line[0] == '/') line.erase(0, 1);
    std::string why;
    if (line.empty() || !rule.glob.Compile(line, &why)) continue;
    m_rules.push_back(std::move(rule));
  }
}

IgnoreVerdict CIgnoreRules::Match(const std::string& relative, std::string_view name, bool isDir) const {
  for (size_t i = m_rules.size(); i-- > 0;) {
    const Rule& rule = m_rules[i];
    if (rule.dirOnly && !isDir) continue;
    if (rule.glob.Matches(rule.anchored ? std::string_view(relative) : name))
      return rule.negated ? IgnoreVerdict::kKept : IgnoreVerdict::kIgnored;
  }
  return IgnoreVerdict::kNone;
}

}  // namespace kqscli
