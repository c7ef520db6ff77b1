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
    std::string why;
    Add(line, &why);
  }
}

// Takes the marks off a pattern ("!", a trailing "/", a leading "/" or
// "./") and compiles what is left. A pattern left empty ("/", "!") matches
// nothing.
bool CIgnoreRules::Add(std::string_view pattern, std::string* why) {
  Rule rule;
  rule.pattern = std::string(pattern);
  std::string_view rest = pattern;
  if (!rest.empty() && rest[0] == '!') rule.negated = true, rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rule.dirOnly = true, rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) rule.anchored = true;
  // "./a" is a of the file's folder, as "/a" is.
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') rest.remove_prefix(2);
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  if (!rule.glob.Compile(rest, why)) return false;
  if (rest.size() > 3 && rest.substr(rest.size() - 3) == "/**")
    rule.hasFolder = rule.folder.Compile(rest.substr(0, rest.size() - 3), why);
  if (rest.empty()) return true;
  m_rules.push_back(std::move(rule));
  return true;
}

// The last rule that matches decides. A folder matched by "a/**" alone is
// left out whole only when no "!" rule follows, which might take back a
// path inside it.
IgnoreVerdict CIgnoreRules::Match(const std::string& relative, std::string_view name, bool isDir, size_t* which) const {
  bool negatedLater = false;
  for (size_t i = m_rules.size(); i-- > 0;) {
    const Rule& rule = m_rules[i];
    if (!rule.dirOnly || isDir) {
      const bool matches = rule.glob.Matches(rule.anchored ? std::string_view(relative) : name) ||
                           (isDir && rule.hasFolder && !negatedLater && rule.folder.Matches(relative));
      if (matches) {
        if (which) *which = i;
        return rule.negated ? IgnoreVerdict::kKept : IgnoreVerdict::kIgnored;
      }
    }
    if (rule.negated) negatedLater = true;
  }
  return IgnoreVerdict::kNone;
}

}  // namespace kqscli
