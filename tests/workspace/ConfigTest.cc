// kqscheck.toml read into settings: every key, the faults that refuse a
// file (each with its line), and what the globs take and leave.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "workspace/Config.h"

namespace {

using kqscli::Config;
using kqscli::ConfigError;
using kqscli::CRuleSelection;
using kqscli::Encoding;
using kqscli::ParseConfig;
using kqscli::ReportFormat;
using namespace std::literals;

// The settings path lies in a folder, "proj", so the expectations can tell values resolved against
// that folder from values kept as written. The paths given to Takes, Prunes and EncodingFor leave
// "proj/" out, as the globs do.
TEST(ConfigTest, ReadsEveryKey) {
  Config config;
  ConfigError error;
  ASSERT_TRUE(ParseConfig(R"(# a tree of old and new scripts
table = "tables/kqs-functions.xml"
include = ["**/*.kqs", "**/*.script"]
exclude = ["build/**", "**/gen_*"]
encoding = "utf-16le"
format = "sarif"
column-unit = "byte"

[[encodings]]
glob = "legacy/**"
encoding = "gb18030"

[[encodings]]
glob = "legacy/new/**"
encoding = "utf-8"
)",
                          "proj/kqscheck.toml", &config, &error))
      << error.line << ": " << error.message.ToUtf8();
  EXPECT_EQ(config.folder, "proj");
  // A relative table path is joined to the folder of the settings file, not to the current one:
  // "tables/kqs-functions.xml" gains the prefix "proj/".
  EXPECT_EQ(config.table, "proj/tables/kqs-functions.xml");
  EXPECT_EQ(config.format, ReportFormat::kSarif);
  EXPECT_EQ(config.columnUnit, kqscli::ColumnUnit::kByte);
  EXPECT_TRUE(config.Takes("a.kqs"));
  EXPECT_TRUE(config.Takes("sub/b.script"));
  EXPECT_FALSE(config.Takes("sub/B.KQS"));  // an include glob is matched as written
  EXPECT_FALSE(config.Takes("build/a.kqs"));
  EXPECT_FALSE(config.Takes("sub/gen_a.kqs"));
  EXPECT_TRUE(config.Prunes("build"));
  EXPECT_FALSE(config.Prunes("sub"));
  // The first entry that matches decides; the file's own encoding else.
  EXPECT_EQ(config.EncodingFor("legacy/new/a.kqs"), Encoding::kGb18030);
  EXPECT_EQ(config.EncodingFor("legacy/a.kqs"), Encoding::kGb18030);
  // No [[encodings]] entry matches here, so the top-level "utf-16le" applies.
  EXPECT_EQ(config.EncodingFor("a.kqs"), Encoding::kUtf16LE);
}

TEST(ConfigTest, AnEmptyFileSetsNothing) {
  Config config;
  ConfigError error;
  ASSERT_TRUE(ParseConfig("", "kqscheck.toml", &config, &error));
  // A settings path without a folder part gives "." rather than an empty string, a form that
  // RelativeTo accepts as its base.
  EXPECT_EQ(config.folder, ".");
  // An absent table stays empty and is not joined to the folder, so a caller can tell that none
  // was named.
  EXPECT_TRUE(config.table.empty());
  // Format and encoding are optionals: no value means that the file did not say, which differs
  // from naming a default.
  EXPECT_FALSE(config.format.has_value());
  EXPECT_FALSE(config.EncodingFor("a.kqs").has_value());
  EXPECT_TRUE(config.Takes("a.kqs"));
  EXPECT_TRUE(config.Takes("sub/A.KQS"));  // without include: the extension in any case
  EXPECT_FALSE(config.Takes("a.txt"));
}

TEST(ConfigTest, RefusesEachFaultAtItsLine) {
  const struct {
    // A string_view because one row holds a NUL byte: its sv literal keeps the full length, where
    // a const char* would end at the NUL and the fault would never reach the parser.
    std::string_view text;
    // Counted from 1, and as close to the fault as possible: a bad element on the second line of
    // an array gives 2, while a key missing from an entry has no line of its own and gives that of
    // the entry's header.
    int line;
    // Compared whole, so rewording a message, the TOML parser's own included, fails its row.
    const char* message;
  } kRefused[] = {
      {"tabel = \"x.xml\"\n", 1, "unknown key \"tabel\""},
      {"format = \"text\"\n\nformat = \"json\"\n", 3,
       "not valid TOML: Error while parsing key-value pair: cannot redefine existing string 'format'"},
      {"table = [\"x.xml\"]\n", 1, "\"table\" must be a string"},
      {"include = \"*.kqs\"\n", 1, "\"include\" must be an array of strings"},
      {"exclude = [\"a\",\n  3]\n", 2, "\"exclude\" must be an array of strings"},
      {"exclude = [\"a[b\"]\n", 1, "glob \"a[b\" cannot be read: a \"[\" is not closed"},
      {"encoding = \"latin1\"\n", 1, "unknown encoding \"latin1\" (utf-8, utf-16le, utf-16be, gb18030 or gbk)"},
      {"format = \"xml\"\n", 1, "unknown format \"xml\" (text, json, sarif, github or gitlab)"},
      {"column-unit = \"word\"\n", 1, "unknown column unit \"word\" (char, byte or utf16)"},
      {"encodings = \"x\"\n", 1, "\"encodings\" must be an array of tables, [[encodings]]"},
      {"[[encodings]]\nglob = \"a/**\"\n", 1, "an entry of [[encodings]] lacks the key \"encoding\""},
      {"[[encodings]]\nglob = \"a/**\"\nencoding = \"gbk\"\nfiles = 1\n", 4, "unknown key \"encodings.files\""},
      {"[[encodings]]\nglob = \"a/**\"\nencoding = \"big5\"\n", 3,
       "unknown encoding \"big5\" (utf-8, utf-16le, utf-16be, gb18030 or gbk)"},
      {"select = [\"no-begn\"]\n", 1, "unknown rule \"no-begn\"; did you mean \"no-begin\"?"},
      {"ignore = [\"no-begin\", 3]\n", 1, "\"ignore\" must be an array of strings"},
      {"[[overrides]]\nselect = [\"no-begin\"]\n", 1, "an entry of [[overrides]] lacks the key \"glob\""},
      {"[[overrides]]\nglob = \"a/**\"\nignore = [\"frobnicate\"]\n", 3, "unknown rule \"frobnicate\""},
      {"[[overrides]]\nglob = \"a/**\"\nrules = []\n", 3, "unknown key \"overrides.rules\""},
      {"[[/a]]\n", 1,
       "not valid TOML: Error while parsing key: expected bare key starting character or string delimiter, "
       "saw '/'"},
      // A character that the reader's test for blanks once took for
      // unreachable.
      {"a = 1\n\u00e9 = 2\n", 2,
       "not valid TOML: Error while parsing root table: expected keys, tables, whitespace or comments, saw "
       "'\u00e9'"},
      {"# one\n[\0]\n"sv, 2, "not valid TOML: control character 0x00"},
      {"table = \"x\x1b.xml\"\n", 1, "not valid TOML: control character 0x1B"},
      {"table = \"x.xml\n", 1,
       "not valid TOML: Error while parsing string: unescaped control characters other than TAB (U+0009) are "
       "explicitly prohibited"},
  };
  for (const auto& c : kRefused) {
    Config config;
    ConfigError error;
    // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
    EXPECT_FALSE(ParseConfig(c.text, "kqscheck.toml", &config, &error)) << c.text;
    EXPECT_EQ(error.path, "kqscheck.toml");
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message.ToUtf8(), c.message) << c.text;
  }
}

// The rules a file's diagnostics are reported of: the settings' lists, then
// the command line's, then the overrides whose globs match, in order.
TEST(ConfigTest, RulesOfEachFile) {
  Config config;
  ConfigError error;
  // For "legacy/new/a.kqs" both overrides match. The first adds "no-begin" to the ignored rules;
  // the empty select of the second then selects every rule, which brings in "missing-prefix".
  // Selecting does not undo ignoring, so "no-begin" and "unclosed" stay silent.
  ASSERT_TRUE(
      ParseConfig("select = [\"no-begin\", \"unclosed\", \"argument-count\"]\n"
                  "ignore = [\"unclosed\"]\n"
                  "[[overrides]]\nglob = \"legacy/**\"\nignore = [\"no-begin\"]\n"
                  "[[overrides]]\nglob = \"legacy/new/**\"\nselect = []\n",
                  "kqscheck.toml", &config, &error))
      << error.message.ToUtf8();
  const struct {
    const char* file;
    const char* rule;
    bool reported;
  } kCases[] = {
      {"a.kqs", "no-begin", true},
      {"a.kqs", "unclosed", false},  // selected, then ignored
      {"a.kqs", "missing-prefix", false},
      {"a.kqs", "", true},  // no rule: always told
      {"legacy/a.kqs", "no-begin", false},
      {"legacy/a.kqs", "argument-count", true},
      {"legacy/new/a.kqs", "missing-prefix", true},  // every rule selected again
      {"legacy/new/a.kqs", "no-begin", false},
      {"legacy/new/a.kqs", "unclosed", false},  // still ignored
  };
  for (const auto& c : kCases) {
    // Each row starts from a fresh selection, because the ignore lists add up. The settings go in
    // before the overrides: a later select replaces an earlier one, so the order decides the
    // result.
    CRuleSelection selection;
    config.rules.ApplyTo(&selection);
    config.OverridesFor(c.file, &selection);
    EXPECT_EQ(selection.Reports(c.rule), c.reported) << c.file << " " << c.rule;
  }
  // A command line's select replaces the settings', its ignore adds.
  CRuleSelection selection;
  std::string unknown;
  config.rules.ApplyTo(&selection);
  ASSERT_TRUE(selection.Select({"missing-prefix"}, &unknown));
  ASSERT_TRUE(selection.Ignore({"no-begin"}, &unknown));
  EXPECT_TRUE(selection.Reports("missing-prefix"));
  // The settings selected "argument-count", but the new list does not name it.
  EXPECT_FALSE(selection.Reports("argument-count"));
  // One known and one unknown name: the whole list is refused, and the unknown name is handed back
  // for the message.
  EXPECT_FALSE(selection.Select({"missing-prefix", "nope"}, &unknown));
  EXPECT_EQ(unknown, "nope");
  EXPECT_TRUE(selection.Reports("missing-prefix"));  // a refused list changes nothing
  EXPECT_FALSE(selection.All());
  EXPECT_TRUE(CRuleSelection().All());
}

// The exclude list reads as .gitignore lines do: a name at any depth, a
// folder by its trailing '/', anchored by a '/' or a leading "./", taken
// back by '!'.
TEST(ConfigTest, ExcludesReadAsIgnoreLines) {
  const struct {
    // The inside of the TOML array, quotes included, so that one row can give several patterns in
    // order.
    const char* exclude;
    const char* relative;
    bool isDir;
    bool left;  // out of the search
  } kCases[] = {
      {"\"bad2.kqs\"", "sub/bad2.kqs", false, true},
      {"\"bad2.kqs\"", "bad2.kqs", false, true},
      {"\"sub/\"", "sub", true, true},
      {"\"sub/\"", "x/sub", true, true},
      {"\"a.kqs/\"", "x/a.kqs", false, false},  // a file of that name stays
      {"\"./sub/**\"", "sub", true, true},
      {"\"./sub/**\"", "sub/a.kqs", false, true},
      {"\"./sub/**\"", "x/sub", true, false},
      {"\"/a.kqs\"", "a.kqs", false, true},
      {"\"/a.kqs\"", "sub/a.kqs", false, false},
      {"\"sub/a.kqs\"", "x/sub/a.kqs", false, false},  // a '/' inside anchors
      {"\"build/**\"", "build", true, true},
      {"\"**/*_gen.kqs\"", "a_gen.kqs", false, true},
      {"\"**/*_gen.kqs\"", "x/y/a_gen.kqs", false, true},
      {"\"*.kqs\", \"!keep.kqs\"", "sub/keep.kqs", false, false},
      {"\"*.kqs\", \"!keep.kqs\"", "sub/drop.kqs", false, true},
      // A folder that a later '!' may take something back from is searched.
      {"\"build/**\", \"!build/keep.kqs\"", "build", true, false},
      {"\"build/**\", \"!build/keep.kqs\"", "build/keep.kqs", false, false},
      {"\"build/**\", \"!build/keep.kqs\"", "build/drop.kqs", false, true},
  };
  for (const auto& c : kCases) {
    Config config;
    ConfigError error;
    ASSERT_TRUE(ParseConfig("exclude = ["s + c.exclude + "]\n", "kqscheck.toml", &config, &error))
        << error.message.ToUtf8();
    // Prunes and Takes answer in opposite senses, hence the negation for files. Every file row
    // ends in ".kqs", which is taken when no include is set, so a refusal can only come from the
    // exclude list. With "!build/keep.kqs", "build" must not be pruned, or the search would never
    // reach the kept file; "build/drop.kqs" is then refused on its own.
    EXPECT_EQ(c.isDir ? config.Prunes(c.relative) : !config.Takes(c.relative), c.left)
        << c.exclude << " on " << c.relative;
  }
}

TEST(ConfigTest, RelativePaths) {
  EXPECT_EQ(kqscli::RelativeTo("proj", "proj/sub/a.kqs"), "sub/a.kqs");
  // Both sides are normalized first: "sub/.." cancels out and the leading "./" goes.
  EXPECT_EQ(kqscli::RelativeTo(".", "./sub/../a.kqs"), "a.kqs");
  // A path outside the folder gives an empty string, not one that climbs with "..", so callers
  // have to check for empty.
  EXPECT_EQ(kqscli::RelativeTo("proj", "other/a.kqs"), "");
}

}  // namespace
