/*
 * Turns diagnostics into one-line keys, and reads, matches and writes files of such keys. Both
 * sides of a comparison go through the same escaping, so matching is plain byte equality of whole
 * lines. Read fills a count per key and a list in file order; Covers then lowers the counts, and
 * Kept compares the two to tell which entries were used. Stale and WriteUsed rest on Kept, so they
 * give a meaningful answer only after the run's Covers calls. After WriteTo, Covers records keys
 * instead of looking them up.
 */
#include "cli/Baseline.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cli/Messages.h"
#include "common/TextScan.h"

namespace kqscli {

namespace {

// Escaping tab and line feed leaves a raw one in a key to mean only a field or line boundary;
// doubling the backslash keeps the result reversible.
void AppendEscaped(std::string& out, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
}

// The fields of an entry's line, unescaped; false on a lone or unknown
// escape, or a count of fields other than three.
bool SplitEntry(std::string_view line, std::string fields[3], CString* fault) {
  int field = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      // Stops at a third tab, before fields[3] could be written; field is then 3 and fails the
      // count below.
      if (++field == 3) break;
      continue;
    }
    if (c != '\\') {
      fields[field].push_back(c);
      continue;
    }
    // A backslash that ends the line escapes nothing.
    const char next = i + 1 < line.size() ? line[++i] : '\0';
    switch (next) {
      case '\\':
        fields[field].push_back('\\');
        break;
      case 't':
        fields[field].push_back('\t');
        break;
      case 'n':
        fields[field].push_back('\n');
        break;
      case 'r':
        fields[field].push_back('\r');
        break;
      default:
        *fault = CString::Formatted(kMsgBaselineBadEscape.text, CString::FromUtf8(std::string(next != '\0', next)));
        return false;
    }
  }
  if (field != 2) return *fault = kMsgBaselineBadEntry.text, false;
  return true;
}

}  // namespace

// A run of blanks is only remembered, and written as one space once another character follows, so
// " a  b " gives "a b" with no trimming step.
std::string BaselineText(std::u16string_view text) {
  std::u16string shown;
  bool blank = false;
  for (char16_t c : text) {
    if (textscan::IsSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !shown.empty()) shown.push_back(u' ');
    blank = false;
    shown.push_back(c);
  }
  // Cut between characters, never inside a surrogate pair.
  size_t kept = std::min(shown.size(), kBaselineTextLimit);
  // If the first unit dropped is a low surrogate, its high half would end the kept part, so the
  // cut moves from 200 to 199.
  if (kept < shown.size() && textscan::IsLowSurrogate(shown[kept])) --kept;
  std::string out;
  // Escaping comes after the cut, so no escape sequence is split and the limit counts unescaped
  // units.
  AppendEscaped(out, CString(std::u16string_view(shown).substr(0, kept)).ToUtf8());
  if (kept < shown.size()) {
    // FNV-1a over the whole text's units.
    uint64_t hash = 14695981039346656037ull;
    // The hash takes the collapsed text, not the raw one, so a change in spacing alone leaves the
    // key equal.
    for (char16_t c : shown) hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    out += "\xE2\x80\xA6";
    out += digits;
  }
  return out;
}

std::string BaselinePathField(std::string_view path) {
  std::string out;
  AppendEscaped(out, path);
  return out;
}

void AppendBaselineKey(std::string& out, std::string_view path, const CString& message, std::string_view text) {
  AppendEscaped(out, path);
  out += '\t';
  AppendEscaped(out, message.ToUtf8());
  out += '\t';
  // Already escaped by BaselineText; a second pass would double its backslashes.
  out += text;
}

bool CBaseline::Read(std::string_view bytes, const PathMap& rooted, int* faultLine, CString* fault) {
  m_entries.clear();
  m_order.clear();
  m_covered = 0;
  int line = 0;
  bool typed = false;
  std::string key;
  while (!bytes.empty()) {
    ++line;
    const size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (line == 1) {
      typed = text == kBaselineHeaderTyped;
      if (text != kBaselineHeader && !typed) {
        *faultLine = 1;
        *fault = CString::Formatted(kMsgBaselineNoHeader.text, CString::FromUtf8(kBaselineHeader));
        return false;
      }
      continue;
    }
    // Skipped, yet counted in line, so a later fault still names the right line.
    if (text.empty()) continue;
    std::string fields[3];
    if (!SplitEntry(text, fields, fault)) {
      *faultLine = line;
      return false;
    }
    // The map gets the unescaped path, so this must come before the key is built.
    if (typed) fields[0] = rooted(fields[0]);
    // Written again, so that a key matches whichever escapes the file used.
    key.clear();
    AppendEscaped(key, fields[0]);
    key += '\t';
    AppendEscaped(key, fields[1]);
    key += '\t';
    AppendEscaped(key, fields[2]);
    ++m_entries[key];
    m_order.push_back(key);
  }
  // Only empty input leaves line at 0, and it is reported as a missing header.
  if (line == 0) {
    *faultLine = 1;
    *fault = CString::Formatted(kMsgBaselineNoHeader.text, CString::FromUtf8(kBaselineHeader));
    return false;
  }
  return true;
}

long long CBaseline::Kept(const std::unordered_set<std::string>& runPaths,
                          const std::function<void(const std::string&)>& keep) const {
  // Of the entries of one key, the first ones are kept: as many as covered
  // a diagnostic.
  std::unordered_map<std::string_view, long long> used;
  for (const std::string& key : m_order) ++used[key];
  // Read count minus entries left is the number covered: a key read 3 times with 2 left gives 1,
  // so its first entry is kept and the other two may be stale.
  for (const auto& entry : m_entries) used[entry.first] -= entry.second;
  long long stale = 0;
  for (const std::string& key : m_order) {
    long long& left = used[key];
    // The first raw tab ends the path, which is compared in escaped form. Entries of files outside
    // the run are kept even at zero, hence the guard on the decrement below.
    if (left == 0 && runPaths.count(key.substr(0, key.find('\t')))) {
      ++stale;
      continue;
    }
    if (left > 0) --left;
    keep(key);
  }
  return stale;
}

long long CBaseline::Stale(const std::unordered_set<std::string>& runPaths) const {
  return Kept(runPaths, [](const std::string&) {});
}

void CBaseline::WriteUsed(std::ostream& out, const std::unordered_set<std::string>& runPaths) const {
  // The current header is right even for a first-version file, since Read has already keyed its
  // entries on rooted paths.
  out << kBaselineHeader << '\n';
  Kept(runPaths, [&](const std::string& key) {
    out.write(key.data(), static_cast<std::streamsize>(key.size()));
    out << '\n';
  });
}

void CBaseline::WriteTo(std::ostream& out) {
  // Only the address is stored, so the stream must outlive the later Covers calls.
  m_out = &out;
  out << kBaselineHeader << '\n';
}

bool CBaseline::Covers(std::string_view key) {
  if (m_out) {
    m_line.assign(key);
    m_line += '\n';
    m_out->write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    return false;
  }
  auto found = m_entries.find(std::string(key));
  if (found == m_entries.end() || found->second == 0) return false;
  --found->second;
  ++m_covered;
  return true;
}

}  // namespace kqscli
