// Fuzz target: the glob matcher against a plain recursive matcher, and
// config files of any bytes.
//
// The input is "PATTERN\nPATH" for the matcher, or, when it starts with
// '#', a kqscheck.toml. What must hold:
//   - a pattern compiles exactly when the recursive reading finds it well
//     formed, and a compiled pattern matches a path exactly when the
//     recursive matcher (memoised, so it stays quick) says it does;
//   - a config file is read or refused without crashing, a refusal carries
//     a message, and what it reads answers the same for any path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "workspace/Config.h"
#include "workspace/Glob.h"

namespace {

using Text = std::vector<char32_t>;

Text Chars(std::string_view text) {
  Text out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(kqscli::NextChar(text, &pos));
  return out;
}

// Reads the set at p[i] == '['; the index past its ']', or 0 when unclosed.
size_t ReadSet(const Text& p, size_t i, char32_t c, bool* in) {
  ++i;
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) negated = true, ++i;
  bool found = false, first = true;
  while (true) {
    if (i >= p.size()) return 0;
    if (p[i] == ']' && !first) break;
    first = false;
    char32_t low = p[i++];
    if (low == '\\' && i < p.size()) low = p[i++];
    char32_t high = low;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      high = p[i + 1];
      i += 2;
      if (high == '\\' && i < p.size()) high = p[i++];
    }
    found = found || (c >= low && c <= high);
  }
  *in = c != '/' && found != negated;
  return i + 1;
}

bool WellFormed(const Text& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    bool in;
    if (p[i] == '\\') {
      if (++i >= p.size()) return false;
    } else if (p[i] == '[') {
      const size_t end = ReadSet(p, i, 0, &in);
      if (end == 0) return false;
      i = end - 1;
    }
  }
  return true;
}

// The rules read straight off the pattern, by trying every split.
class Reference {
 public:
  Reference(const Text& p, const Text& t) : m_p(p), m_t(t), m_memo((p.size() + 1) * (t.size() + 1), -1) {}
  bool Match(size_t pi, size_t ti) {
    signed char& memo = m_memo[pi * (m_t.size() + 1) + ti];
    if (memo < 0) memo = Compute(pi, ti);
    return memo;
  }

 private:
  bool Compute(size_t pi, size_t ti) {
    if (pi == m_p.size()) return ti == m_t.size();
    const char32_t c = m_p[pi];
    if (c == '*') {
      size_t stars = 0;
      while (pi + stars < m_p.size() && m_p[pi + stars] == '*') ++stars;
      const size_t after = pi + stars;
      if (stars >= 2) {
        const bool segment = (pi == 0 || m_p[pi - 1] == '/') && after < m_p.size() && m_p[after] == '/';
        if (segment) {
          if (Match(after + 1, ti)) return true;
          for (size_t j = ti; j < m_t.size(); ++j)
            if (m_t[j] == '/' && Match(after + 1, j + 1)) return true;
          return false;
        }
        for (size_t j = ti; j <= m_t.size(); ++j)
          if (Match(after, j)) return true;
        return false;
      }
      for (size_t j = ti; j <= m_t.size(); ++j) {
        if (Match(pi + 1, j)) return true;
        if (j < m_t.size() && m_t[j] == '/') break;
      }
      return false;
    }
    if (ti == m_t.size()) return false;
    if (c == '?') return m_t[ti] != '/' && Match(pi + 1, ti + 1);
    if (c == '[') {
      bool in = false;
      const size_t end = ReadSet(m_p, pi, m_t[ti], &in);
      return in && Match(end, ti + 1);
    }
    if (c == '\\') return m_p[pi + 1] == m_t[ti] && Match(pi + 2, ti + 1);
    return c == m_t[ti] && Match(pi + 1, ti + 1);
  }

  const Text& m_p;
  const Text& m_t;
  std::vector<signed char> m_memo;
};

void CheckGlob(std::string_view bytes, const CString& shown) {
  const size_t cut = bytes.find('\n');
  const std::string_view pattern = bytes.substr(0, cut);
  const std::string_view path = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  if (pattern.size() > 64 || path.size() > 256) return;
  kqscli::CGlob glob;
  std::string why;
  const Text p = Chars(pattern);
  const bool compiled = glob.Compile(pattern, &why);
  FUZZ_CHECK(compiled == WellFormed(p), shown);
  if (!compiled) return;
  const Text t = Chars(path);
  FUZZ_CHECK(glob.Matches(path) == Reference(p, t).Match(0, 0), shown);
}

void CheckConfig(std::string_view bytes, const CString& shown) {
  kqscli::Config config;
  kqscli::ConfigError error;
  if (!kqscli::ParseConfig(bytes, "kqscheck.toml", &config, &error)) {
    FUZZ_CHECK(!error.message.IsEmpty(), shown);
    return;
  }
  for (const char* path : {"a.kqs", "legacy/b.KQS", "build/x/y.kqs"}) {
    FUZZ_CHECK(config.Takes(path) == config.Takes(path), shown);
    FUZZ_CHECK(config.EncodingFor(path) == config.EncodingFor(path), shown);
    (void)config.Prunes(path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CString shown = CString::FromUtf8(bytes);
  if (!bytes.empty() && bytes[0] == '#')
    CheckConfig(bytes, shown);
  else
    CheckGlob(bytes, shown);
  return 0;
}
