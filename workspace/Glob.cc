/*
 * Turns a glob pattern into a flat list of tokens and runs a path through it, following all
 * possible pattern positions at once instead of backtracking. Compile fills m_tokens and, for
 * sets, m_ranges; Matches then reads both without changing them. Pattern and path are decoded by
 * the same NextChar, so their characters compare as equal units. A failed Compile leaves the
 * tokens read so far, so Matches means something only after one that returned true.
 */
#include "workspace/Glob.h"

namespace kqscli {

// Needs *pos below text.size(), and moves on by at least one byte, so the loops that call it end.
char32_t NextChar(std::string_view text, size_t* pos) {
  const unsigned char lead = static_cast<unsigned char>(text[*pos]);
  // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF, so they get
  // length 0 and stand as single bytes.
  size_t length = lead < 0x80                   ? 1
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                  : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF5 ? 4
                                                : 0;
  if (length <= 1 || *pos + length > text.size()) {
    ++*pos;
    return lead;
  }
  // Keeps the payload bits of the lead byte: for C3 A9 the mask is 1F, leaving 3, and the loop
  // makes 3 << 6 | 29 = E9 (hex).
  char32_t ch = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*pos + i]);
    // Only the lead byte is consumed here, so the byte that broke the sequence is read again as a
    // character of its own.
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return lead;
    }
    ch = (ch << 6) | (next & 0x3F);
  }
  *pos += length;
  return ch;
}

// Reads the pattern into tokens, one switch over each character.
bool CGlob::Compile(std::string_view pattern, std::string* why) {
  m_tokens.clear();
  m_ranges.clear();
  if (pattern.size() > kMaxLength) return *why = "longer than " + std::to_string(kMaxLength) + " bytes", false;
  size_t pos = 0;
  while (pos < pattern.size()) {
    // Must be taken before NextChar moves pos past the character.
    const bool segmentStart = pos == 0 || pattern[pos - 1] == '/';
    const char32_t ch = NextChar(pattern, &pos);
    Token token{};
    switch (ch) {
      case '*': {
        if (pos < pattern.size() && pattern[pos] == '*') {
          while (pos < pattern.size() && pattern[pos] == '*') ++pos;
          token.kind = Kind::kAnyRun;
          // "**/" as a whole segment: any folders, or none at all. The
          // way around them starts before the run, which may not take it
          // once it has read a character.
          if (segmentStart && pos < pattern.size() && pattern[pos] == '/') {
            ++pos;
            Token entry{};
            entry.kind = Kind::kFork;
            entry.skip = 3;
            m_tokens.push_back(entry);
            m_tokens.push_back(token);
            token = Token{};
            token.kind = Kind::kChar;
            token.ch = '/';
          }
        } else {
          token.kind = Kind::kStar;
        }
        break;
      }
      case '?':
        token.kind = Kind::kOne;
        break;
      case '[': {
        token.kind = Kind::kSet;
        token.setBegin = m_ranges.size();
        if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) token.negated = true, ++pos;
        bool first = true;
        while (true) {
          if (pos >= pattern.size()) return *why = "a \"[\" is not closed", false;
          if (pattern[pos] == ']' && !first) {
            ++pos;
            break;
          }
          first = false;
          char32_t low = NextChar(pattern, &pos);
          if (low == '\\' && pos < pattern.size()) low = NextChar(pattern, &pos);
          char32_t high = low;
          // A '-' just before the closing ']' is literal: "[a-]" stores the pairs a,a and -,-.
          if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
            ++pos;
            high = NextChar(pattern, &pos);
            if (high == '\\' && pos < pattern.size()) high = NextChar(pattern, &pos);
          }
          m_ranges.push_back(low);
          m_ranges.push_back(high);
        }
        token.setEnd = m_ranges.size();
        break;
      }
      case '\\':
        if (pos >= pattern.size()) return *why = "it ends in a \"\\\"", false;
        token.kind = Kind::kChar;
        token.ch = NextChar(pattern, &pos);
        break;
      default:
        token.kind = Kind::kChar;
        token.ch = ch;
        break;
    }
    m_tokens.push_back(token);
  }
  return true;
}

bool CGlob::InSet(const Token& token, char32_t ch) const {
  // Tested before negation, so "[!a]" does not match a '/' either.
  if (ch == '/') return false;
  bool found = false;
  for (size_t i = token.setBegin; i < token.setEnd && !found; i += 2)
    found = ch >= m_ranges[i] && ch <= m_ranges[i + 1];
  return found != token.negated;
}

// Adds to states every position reachable without reading a character: past
// a star (it may match nothing) and from a fork both ways.
void CGlob::Close(std::vector<char>& states) const {
  for (size_t i = 0; i < m_tokens.size(); ++i) {
    if (!states[i]) continue;
    const Token& token = m_tokens[i];
    if (token.kind == Kind::kStar || token.kind == Kind::kAnyRun || token.kind == Kind::kFork) states[i + 1] = 1;
    // Compile pushes a fork together with its run and '/', so this index is at most
    // m_tokens.size(), the extra last slot.
    if (token.kind == Kind::kFork) states[i + token.skip] = 1;
  }
}

// For "*.c" and "a.c" the set goes from {0,1} to {0,1} after "a", {0,1,2} after "." and {0,1,3}
// after "c"; 3 is the end, so it matches.
bool CGlob::Matches(std::string_view path) const {
  // Position i in the set: the tokens before i have matched the text read.
  // Every move goes forward or stays, so one pass in order closes the set.
  std::vector<char> states(m_tokens.size() + 1, 0), next(m_tokens.size() + 1, 0);
  states[0] = 1;
  Close(states);
  size_t pos = 0;
  while (pos < path.size()) {
    const char32_t ch = NextChar(path, &pos);
    // After the swap below, next still holds an older set.
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
      if (!states[i]) continue;
      const Token& token = m_tokens[i];
      switch (token.kind) {
        case Kind::kChar:
          if (ch == token.ch) next[i + 1] = 1, any = true;
          break;
        case Kind::kOne:
          if (ch != '/') next[i + 1] = 1, any = true;
          break;
        case Kind::kSet:
          if (InSet(token, ch)) next[i + 1] = 1, any = true;
          break;
        case Kind::kStar:
          if (ch != '/') next[i] = 1, any = true;
          break;
        case Kind::kAnyRun:
          next[i] = 1, any = true;
          break;
        case Kind::kFork:
          break;
      }
    }
    if (!any) return false;
    Close(next);
    states.swap(next);
  }
  // Being at the end counts only once the path is used up; an empty pattern thus matches just an
  // empty path.
  return states[m_tokens.size()] != 0;
}

}  // namespace kqscli
