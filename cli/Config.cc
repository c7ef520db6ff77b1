/*
 * Turns TOML text into a Config and answers which paths it covers. LoadConfig reads the file and
 * hands its bytes to ParseConfig, which passes the top-level keys one at a time to a Reader; the
 * first fault ends the parse, and the ConfigError then tells what it was. Takes, Prunes and
 * EncodingFor match their globs against a path relative to some folder, in the '/'-separated form
 * that RelativeTo gives. FindConfig looks for the file itself, from a folder upwards.
 */
#include "cli/Config.h"

#include <filesystem>

#include "cli/FileSystem.h"
#include "cli/Inputs.h"
#include "cli/Messages.h"

// The TOML reader, header-only, so that every target compiles it from the
// same headers; it reports faults as values, not exceptions.
#define TOML_HEADER_ONLY 1
// Has to be defined before the include below. With it toml::parse returns a result that may hold
// an error, which ParseConfig tests before it touches the table.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_ENABLE_WINDOWS_COMPAT 0
#include <toml++/toml.h>

namespace fs = std::filesystem;

namespace kqscli {

const char kConfigFileName[] = "kqscheck.toml";

namespace {

// A config file is a few lines; one this large is a mistake.
constexpr size_t kMaxConfigBytes = 1 << 20;

const char* const kColumnUnits[] = {"char", "byte", "utf16"};

// Collects the first fault met and its line.
struct Reader {
  const std::string& path;
  ConfigError* error;

  // Always returns false, so that a caller can record a fault and leave in one return statement.
  bool Fail(const toml::source_region& where, const CString& message) {
    error->path = path;
    error->line = static_cast<int>(where.begin.line);
    error->message = message;
    return false;
  }

  // Takes a TOML string and converts nothing: encoding = 8 is a fault, not "8". On a fault out is
  // left as it was.
  bool String(const toml::key& key, const toml::node& node, std::string* out) {
    const toml::value<std::string>* value = node.as_string();
    if (!value) return Fail(node.source(), CString::Formatted(kMsgConfigNotString.text, CString::FromUtf8(key.str())));
    *out = value->get();
    return true;
  }

  // Keeps the pattern's text beside the compiled glob, because Prunes looks at how the pattern
  // ends.
  bool Glob(const toml::node& node, const std::string& pattern, ConfigGlob* out) {
    std::string why;
    out->pattern = pattern;
    if (out->glob.Compile(pattern, &why)) return true;
    return Fail(node.source(),
                CString::Formatted(kMsgConfigBadGlob.text, CString::FromUtf8(pattern), CString::FromUtf8(why)));
  }

  bool Globs(const toml::key& key, const toml::node& node, std::vector<ConfigGlob>* out) {
    const toml::array* array = node.as_array();
    const CString name = CString::FromUtf8(key.str());
    if (!array) return Fail(node.source(), CString::Formatted(kMsgConfigNotStringList.text, name));
    for (const toml::node& element : *array) {
      const toml::value<std::string>* value = element.as_string();
      if (!value) return Fail(element.source(), CString::Formatted(kMsgConfigNotStringList.text, name));
      // The entry is added first and compiled in place, so a pattern that does not compile stays
      // in the list; the caller must drop the config when this returns false.
      out->emplace_back();
      if (!Glob(element, value->get(), &out->back())) return false;
    }
    return true;
  }

  bool EncodingValue(const toml::key& key, const toml::node& node, Encoding* out) {
    std::string name;
    if (!String(key, node, &name)) return false;
    if (ParseEncoding(name, out)) return true;
    return Fail(node.source(), CString::Formatted(kMsgBadEncoding.text, CString::FromUtf8(name)));
  }

  // [[encodings]]: tables of a glob and an encoding, in order.
  bool Encodings(const toml::key& key, const toml::node& node, std::vector<EncodingRule>* out) {
    const toml::array* array = node.as_array();
    const CString name = CString::FromUtf8(key.str());
    // Proves that the elements are all tables, which the unchecked as_table() in the loop relies
    // on.
    if (!array || !array->is_array_of_tables())
      return Fail(node.source(), CString::Formatted(kMsgConfigNotTableList.text, name, name));
    for (const toml::node& element : *array) {
      const toml::table& entry = *element.as_table();
      EncodingRule rule;
      // The two keys may come in either order, so what was seen is noted and judged after the
      // loop. An entry with neither is reported as lacking "glob".
      bool hasGlob = false, hasEncoding = false;
      for (const auto& [entryKey, value] : entry) {
        if (entryKey.str() == "glob") {
          std::string pattern;
          if (!String(entryKey, value, &pattern) || !Glob(value, pattern, &rule.files)) return false;
          hasGlob = true;
        } else if (entryKey.str() == "encoding") {
          if (!EncodingValue(entryKey, value, &rule.encoding)) return false;
          hasEncoding = true;
        } else {
          return Fail(entryKey.source(),
                      CString::Formatted(kMsgConfigUnknownKey.text, CString::FromUtf8(std::string(key.str()) + "." +
                                                                                      std::string(entryKey.str()))));
        }
      }
      if (!hasGlob || !hasEncoding)
        return Fail(entry.source(),
                    CString::Formatted(kMsgConfigMissingKey.text, name, CString(hasGlob ? u"encoding" : u"glob")));
      out->push_back(std::move(rule));
    }
    return true;
  }

  bool Setting(const toml::key& key, const toml::node& node, Config* config) {
    const std::string name(key.str());
    std::string text;
    if (name == "table") {
      if (!String(key, node, &text)) return false;
      // A relative table path counts from the config file's folder, not from the working
      // directory: "../t.bin" in "conf/kqscheck.toml" becomes "t.bin". An absolute path replaces
      // the folder.
      config->table = Utf8FromPath((PathFromUtf8(config->folder) / PathFromUtf8(text)).lexically_normal());
      return true;
    }
    if (name == "include") return Globs(key, node, &config->include);
    if (name == "exclude") return Globs(key, node, &config->exclude);
    if (name == "encodings") return Encodings(key, node, &config->encodings);
    if (name == "encoding") {
      // Parsed into a local, so that the config's optional encoding stays unset when the name is
      // bad.
      Encoding encoding;
      if (!EncodingValue(key, node, &encoding)) return false;
      config->encoding = encoding;
      return true;
    }
    if (name == "format") {
      ReportFormat format;
      if (!String(key, node, &text)) return false;
      if (!ParseFormat(text, &format))
        return Fail(node.source(), CString::Formatted(kMsgBadFormat.text, CString::FromUtf8(text)));
      config->format = format;
      return true;
    }
    if (name == "column-unit") {
      if (!String(key, node, &text)) return false;
      for (const char* unit : kColumnUnits) {
        // The comma operator stores the unit's name, then returns true. The comparison is exact:
        // "Byte" is refused.
        if (text == unit) return config->columnUnit = text, true;
      }
      return Fail(node.source(), CString::Formatted(kMsgBadColumnUnit.text, CString::FromUtf8(text)));
    }
    return Fail(key.source(), CString::Formatted(kMsgConfigUnknownKey.text, CString::FromUtf8(name)));
  }
};

// Folds ASCII capitals alone, independent of the locale: "A.KQS" passes. The bare name ".kqs",
// four bytes long, passes too.
bool IsScriptName(const std::string& relative) {
  if (relative.size() < 4) return false;
  std::string ext = relative.substr(relative.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".kqs";
}

bool AnyMatches(const std::vector<ConfigGlob>& globs, const std::string& relative) {
  for (const ConfigGlob& glob : globs) {
    if (glob.glob.Matches(relative)) return true;
  }
  return false;
}

}  // namespace

// Exclude wins over include. An include list that is absent or empty means every name that ends in
// ".kqs", not no file at all.
bool Config::Takes(const std::string& relative) const {
  const bool included = include.empty() ? IsScriptName(relative) : AnyMatches(include, relative);
  return included && !AnyMatches(exclude, relative);
}

bool Config::Prunes(const std::string& relative) const {
  for (const ConfigGlob& glob : exclude) {
    const std::string& p = glob.pattern;
    if (glob.glob.Matches(relative)) return true;
    // "a/**" leaves out everything below a: a itself.
    if (p.size() >= 3 && p.compare(p.size() - 3, 3, "/**") == 0) {
      CGlob folder;
      std::string why;
      if (folder.Compile(std::string_view(p).substr(0, p.size() - 3), &why) && folder.Matches(relative)) return true;
    }
  }
  return false;
}

// The first matching rule wins, so narrow globs belong before wide ones. Without a match the
// general encoding applies, which may be unset.
std::optional<Encoding> Config::EncodingFor(const std::string& relative) const {
  for (const EncodingRule& rule : encodings) {
    if (rule.files.glob.Matches(relative)) return rule.encoding;
  }
  return encoding;
}

bool ParseConfig(std::string_view text, const std::string& path, Config* config, ConfigError* error) {
  *config = Config();
  // The folder must be known before the settings are read, since "table" is resolved against it. A
  // bare file name has no parent, hence ".".
  config->path = path;
  config->folder = Utf8FromPath(PathFromUtf8(path).parent_path());
  if (config->folder.empty()) config->folder = ".";
  Reader reader{path, error};
  if (text.size() > kMaxConfigBytes) {
    error->path = path;
    error->message = CString::Formatted(kMsgConfigTooLarge.text, static_cast<long long>(kMaxConfigBytes));
    return false;
  }
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& fault = parsed.error();
    return reader.Fail(fault.source(),
                       CString::Formatted(kMsgConfigNotToml.text, CString::FromUtf8(std::string(fault.description()))));
  }
  // Stops at the first bad key and leaves in config what was stored before it, so the result is
  // usable only when this returns true.
  for (const auto& [key, node] : parsed.table()) {
    if (!reader.Setting(key, node, config)) return false;
  }
  return true;
}

bool LoadConfig(const std::string& path, Config* config, ConfigError* error) {
  std::string bytes;
  CString why;
  if (!ReadWholeFile(path, bytes, &why)) {
    *config = Config();
    error->path = path;
    error->line = 0;
    error->message = why;
    return false;
  }
  return ParseConfig(bytes, path, config, error);
}

// Returns an empty string when no folder up to the root has the file. A directory of that name is
// passed over and the search goes on.
std::string FindConfig(const std::string& folder) {
  std::error_code ec;
  // Made absolute first, because the climb needs real parents: "." has none to go to.
  fs::path current = fs::absolute(PathFromUtf8(folder.empty() ? "." : folder), ec).lexically_normal();
  while (true) {
    const fs::path candidate = current / kConfigFileName;
    PathStatus status;
    int error = 0;
    if (StatPath(Utf8FromPath(candidate), true, &status, &error) && status.kind == PathKind::kFile) {
      // Shown relative to the working directory where possible: from "/w/a", a file in "/w"
      // becomes "../kqscheck.toml".
      const fs::path shown = fs::proximate(candidate, ec);
      return Utf8FromPath(ec ? candidate : shown);
    }
    if (!current.has_relative_path()) return std::string();  // the root
    current = current.parent_path();
  }
}

// Works on the text of the paths, without following links. Returns an empty string for a file
// outside the folder: "a/c/x.kqs" seen from "a/b" gives "../c/x.kqs", which is refused.
std::string RelativeTo(const std::string& folder, const std::string& file) {
  std::error_code ec;
  const fs::path base = fs::absolute(PathFromUtf8(folder), ec).lexically_normal();
  const fs::path path = fs::absolute(PathFromUtf8(file), ec).lexically_normal();
  const fs::path relative = path.lexically_relative(base);
  // generic_u8string: '/' between folders on every system.
  const std::string text = relative.generic_u8string();
  // The slash in "../" matters: a folder called "..data" lies inside and is kept. The relative
  // path is empty when the two have different roots, such as two drives.
  if (relative.empty() || text == ".." || text.compare(0, 3, "../") == 0) return std::string();
  return text;
}

}  // namespace kqscli
