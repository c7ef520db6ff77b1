// The rules of one .gitignore file, in the common subset: one pattern a
// line, "#" comments, "!" to take back, a trailing "/" for folders only, a
// "/" at the start or inside to anchor the pattern at the file's folder
// (else it matches a name at any depth), and the globs of workspace/Glob.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workspace/Glob.h"

namespace kqscli {

enum class IgnoreVerdict { kNone, kIgnored, kKept };

class CIgnoreRules {
 public:
  // Reads the text of a .gitignore file; lines whose pattern cannot be
  // read are passed over, as git does.
  void Parse(std::string_view text);
  // The verdict of the last rule that matches a path relative to the
  // file's folder ('/'-separated), whose last part is name.
  IgnoreVerdict Match(const std::string& relative, std::string_view name, bool isDir) const;
  bool Empty() const { return m_rules.empty(); }

 private:
  struct Rule {
    CGlob glob;
    bool negated = false;
    bool dirOnly = false;
    bool anchored = false;  // matched against the whole relative path, else the name
  };
  std::vector<Rule> m_rules;
};

}  // namespace kqscli
