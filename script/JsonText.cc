/*
 * Builds JSON text by appending to a string the caller owns, so a report grows in one buffer and
 * what it already holds stays. AppendDiagnosticJson writes the fixed keys itself and sends message
 * and notes through the UTF-16 form of AppendJsonString. The UTF-8 form instead leans on
 * Utf8Length to tell sequences it may copy from bytes it must escape. Both forms share
 * PutHexEscape for characters without a short escape.
 */
#include "script/JsonText.h"

#include <charconv>

#include "common/Utf16.h"
#include "script/Rules.h"

namespace kqscli {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

// 24 bytes hold the 20 digits of the largest 64-bit value; to_chars writes no terminator, hence
// the append by range.
void AppendNumber(std::string& out, size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

// Reads s[0] before looking at n, so n must be at least 1.
size_t Utf8Length(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // The second byte alone decides the special cases: E0 80 would be overlong, ED A0 a surrogate,
    // F4 90 beyond the last code point.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so a sequence cut off by the end of the text gives 0 without a
  // read past it.
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}

char* PutHexEscape(char* p, const char* prefix, unsigned value, int digits) {
  while (*prefix) *p++ = *prefix++;
  // Highest digit first: 0x1F in 4 digits gives 001F. Bits above the digits asked for are dropped.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *p++ = kHexUpper[(value >> shift) & 15];
  return p;
}

void AppendHexEscape(std::string& out, const char* prefix, unsigned value, int digits) {
  // Prefix and digits together must fit these 16 bytes.
  char escape[16];
  out.append(escape, PutHexEscape(escape, prefix, value, digits));
}

// Runs of characters that need no escape go over whole.
void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t plain = 0;  // start of the run not yet appended
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const size_t length = Utf8Length(s + i, n - i)) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Byte FF becomes DC00 + FF = DCFF.
      default:
        // A control character, or a byte that starts no valid sequence.
        AppendHexEscape(out, "\\u", c < 0x20 ? c : 0xDC00 + c, 4);
        break;
    }
    // The next run starts after the escaped byte.
    plain = ++i;
  }
  out.append(text.data() + plain, n - plain);
  out.push_back('"');
}

void AppendJsonString(std::string& out, std::u16string_view text) {
  const size_t n = text.size();
  const size_t start = out.size();
  // A unit takes at most six bytes, as an escape "\u001F"; the quotes two.
  out.resize(start + 6 * n + 2);
  // Taken after the resize, which may move the buffer.
  char* const first = out.data() + start;
  char* p = first;
  *p++ = '"';
  for (size_t i = 0; i < n;) {
    const uint32_t c = utf16::NextCodePoint(text, &i);
    if (c >= 0x80) {
      p = utf16::PutUtf8(p, c);
    } else if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = static_cast<char>(c);
    } else if (const char* escape = c == '"'    ? "\\\""
                                    : c == '\\' ? "\\\\"
                                    : c == '\n' ? "\\n"
                                    : c == '\r' ? "\\r"
                                    : c == '\t' ? "\\t"
                                                : nullptr) {
      while (*escape) *p++ = *escape++;
    } else {  // another control character
      p = PutHexEscape(p, "\\u", c, 4);
    }
  }
  *p++ = '"';
  // Cuts off the unused part of the worst-case room.
  out.resize(start + static_cast<size_t>(p - first));
}

void AppendDiagnosticJson(std::string& out, const Diagnostic& d) {
  out += "{\"line\":";
  AppendNumber(out, d.line);
  out += ",\"column\":";
  AppendNumber(out, d.column);
  const Rule* rule = FindRule(d.rule);
  out += ",\"severity\":\"";
  // A rule that FindRule does not know counts as an error.
  out += SeverityName(rule ? rule->severity : Severity::kError);
  out += "\",\"rule\":\"";
  // Written unescaped, so a rule id must hold no quote, backslash or control character.
  out += d.rule;
  out += "\",\"message\":";
  AppendJsonString(out, d.message.View());
  if (!d.notes.empty()) {
    out += ",\"notes\":[";
    for (size_t i = 0; i < d.notes.size(); ++i) {
      if (i) out += ",";
      AppendJsonString(out, d.notes[i].View());
    }
    out += "]";
  }
  out += "}";
}

}  // namespace kqscli
