// --fix and --diff: the safe fixes of the script library made in the files
// themselves, or shown as a unified diff.
//
// A fix edits the file's own bytes: each edit's place in the decoded text
// (UTF-16 units) is mapped to the bytes of the file's encoding, so that its
// byte order mark, its line ends and every byte outside the edits stay as
// they are. Files in UTF-8 and UTF-16 are fixed; those in GB18030 or GBK
// are not, with a warning. A file is replaced atomically: written to a new
// file beside it, flushed, and renamed over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CheckPool.h"
#include "common/CString.h"
#include "script/Decoding.h"
#include "script/Fixes.h"

namespace kqscli {

// The bytes of a file (decoded in encoding into the text the edits are
// about) with the edits made in them. False, with why set, for an encoding
// whose bytes are not mapped (GB18030, GBK).
bool EditBytes(std::string_view bytes, Encoding encoding, const std::vector<TextEdit>& edits, std::string* out,
               CString* why);

// The change from before to after (texts of the same lines, as fixes leave
// them) as a unified diff with 3 lines of context, in UTF-8; "" when they
// are equal.
std::string UnifiedDiff(const std::string& path, std::u16string_view before, std::u16string_view after);

// Replaces the file at path with bytes: a new file beside it, flushed and
// renamed over it, with the old file's permissions; for a symbolic link,
// the file it leads to. False, with why set,
// when any step fails; the old file is then left as it was.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* why);

struct FixSettings {
  bool diff = false;  // print the changes, write nothing
  bool fastPath = true;
  bool inlineIgnore = true;  // a silenced diagnostic is not fixed
};

struct FixSummary {
  size_t fixes = 0;      // made (or, with diff, shown)
  size_t files = 0;      // changed (or to change)
  size_t failures = 0;   // files that could not be read, checked or written
  size_t remaining = 0;  // standard input: errors left after the fixes
};

// Fixes each task's file that can be checked: in place, or with diff as a
// diff on standard output. Standard input's fixed text goes to standard
// output. Faults are told on standard error.
FixSummary FixFiles(const std::vector<CheckTask>& tasks, const FixSettings& settings);

}  // namespace kqscli
