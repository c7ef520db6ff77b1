// The rules of one .gitignore file, in the common subset, which the exclude
// list of a kqscheck.toml speaks too: one pattern a line, "#" comments, "!"
// to take back, a trailing "/" for folders only, a "/" at the start or
// inside (or a leading "./") to anchor the pattern at the file's folder
// (else it matches a name at any depth), and the globs of workspace/Glob.h.
// "a/**" leaves out the folder a whole, unless a later "!" pattern may take
// back something inside it.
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
  // Adds one pattern, as a line of the file without its comments and
  // blanks; false, with *why set, when it cannot be read.
  bool Add(std::string_view pattern, std::string* why);
  // The verdict of the last rule that matches a path relative to the
  // file's folder ('/'-separated), whose last part is name; *rule, when
  // given, is set to the index of that rule.
  IgnoreVerdict Match(const std::string& relative, std::string_view name, bool isDir, size_t* rule = nullptr) const;
  bool Empty() const { return m_rules.empty(); }
  size_t Size() const { return m_rules.size(); }
  // The pattern of rule i, as written.
  const std::string& Pattern(size_t i) const { return m_rules[i].pattern; }

 private:
  struct Rule {
    std::string pattern;  // as written
    CGlob glob;
    CGlob folder;  // of "a/**": a
    bool hasFolder = false;
    bool negated = false;
    bool dirOnly = false;
    bool anchored = false;  // matched against the whole relative path, else the name
  };
  std::vector<Rule> m_rules;
};

}  // namespace kqscli
