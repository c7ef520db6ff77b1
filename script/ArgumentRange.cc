#include "script/ArgumentRange.h"

#include <cstdint>

namespace kqscli {

namespace {

constexpr std::u16string_view kFunctionMark = u"函数[";
constexpr std::u16string_view kArgumentMarks[] = {u"]参数[", u"]参数元素[", u"]形参参数["};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whether c can stand in a name: a letter, a digit, "_", "." or "@" of a
// member, or any character beyond ASCII.
bool IsNameChar(char16_t c) {
  return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'.' || c == u'@';
}

// One name and argument number the message names from *at on: the text
// after "函数[" up to "]", and the number after one of the argument marks.
// *at moves past them. False when no more are named.
bool NextNamed(std::u16string_view message, size_t* at, std::u16string_view* name, size_t* number) {
  for (size_t i = message.find(kFunctionMark, *at); i != std::u16string_view::npos;
       i = message.find(kFunctionMark, i + 1)) {
    const size_t nameStart = i + kFunctionMark.size();
    for (std::u16string_view mark : kArgumentMarks) {
      const size_t close = message.find(mark, nameStart);
      if (close == std::u16string_view::npos || message.find(u']', nameStart) != close) continue;
      size_t k = close + mark.size();
      size_t n = 0;
      const size_t digits = k;
      while (k < message.size() && message[k] >= u'0' && message[k] <= u'9' && k - digits < 9) {
        n = n * 10 + static_cast<size_t>(message[k] - u'0');
        ++k;
      }
      if (k == digits || k >= message.size() || message[k] != u']' || n == 0) continue;
      *name = message.substr(nameStart, close - nameStart);
      *number = n;
      *at = k + 1;
      return true;
    }
  }
  return false;
}

// The number-th argument (from 1) of the first call of name in text[from,
// to): its "(" after the name (blanks between), outside string constants,
// then its arguments split as the checker splits them (commas at the
// call's own parenthesis depth, outside braces and after an even number of
// quotes) up to the ")" that closes it.
bool FindArgument(std::u16string_view text, size_t from, size_t to, std::u16string_view name, size_t number,
                  size_t* start, size_t* end) {
  if (name.empty()) return false;
  bool inString = false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] == u'"') inString = !inString;
    if (inString || text[i] != u'(') continue;
    size_t nameEnd = i;
    while (nameEnd > from && IsBlank(text[nameEnd - 1])) --nameEnd;
    if (nameEnd - from < name.size() || text.substr(nameEnd - name.size(), name.size()) != name) continue;
    const size_t nameStart = nameEnd - name.size();
    if (nameStart > from && IsNameChar(text[nameStart - 1])) continue;
    // The call's arguments.
    size_t depth = 0, braces = 0, quotes = 0, argStart = i + 1, index = 0;
    for (size_t k = i; k < to; ++k) {
      const char16_t c = text[k];
      if (c == u'(') {
        ++depth;
      } else if (c == u'{') {
        ++braces;
      } else if (c == u'}') {
        if (braces > 0) --braces;
      } else if (c == u'"') {
        ++quotes;
      } else if ((c == u',' || c == u')') && depth == 1 && quotes % 2 == 0 && braces == 0) {
        if (++index == number) {
          size_t s = argStart, e = k;
          while (s < e && IsBlank(text[s])) ++s;
          while (e > s && IsBlank(text[e - 1])) --e;
          if (s == e) return false;
          *start = s;
          *end = e;
          return true;
        }
        argStart = k + 1;
      }
      if (c == u')' && --depth == 0) break;
    }
    return false;  // the first call of name has no such argument
  }
  return false;
}

}  // namespace

bool NamedArgument(std::u16string_view statement, std::u16string_view message, size_t* start, size_t* end) {
  size_t from = 0, to = statement.size(), at = 0;
  bool found = false;
  std::u16string_view name;
  size_t number = 0;
  while (NextNamed(message, &at, &name, &number)) {
    size_t s, e;
    if (!FindArgument(statement, from, to, name, number, &s, &e)) break;
    from = s;
    to = e;
    found = true;
  }
  if (found) {
    *start = from;
    *end = to;
  }
  return found;
}

}  // namespace kqscli
