#include "script/JsonText.h"

#include <charconv>

#include "script/Rules.h"

namespace kqscli {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

void AppendNumber(std::string& out, size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

size_t Utf8Length(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}

void AppendHexEscape(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHexUpper[(value >> shift) & 15]);
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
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
      default:
        if (c < 0x20) {
          AppendHexEscape(out, "\\u", c, 4);
        } else if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else if (const size_t length = Utf8Length(s + i, n - i)) {
          out.append(text.data() + i, length);
          i += length - 1;
        } else {
          AppendHexEscape(out, "\\u", 0xDC00 + c, 4);
        }
    }
  }
  out.push_back('"');
}

void AppendDiagnosticJson(std::string& out, const Diagnostic& d) {
  out += "{\"line\":";
  AppendNumber(out, d.line);
  out += ",\"column\":";
  AppendNumber(out, d.column);
  const Rule* rule = FindRule(d.rule);
  out += ",\"severity\":\"";
  out += SeverityName(rule ? rule->severity : Severity::kError);
  out += "\",\"rule\":\"";
  out += d.rule;
  out += "\",\"message\":";
  AppendJsonString(out, d.message.ToUtf8());
  if (!d.notes.empty()) {
    out += ",\"notes\":[";
    for (size_t i = 0; i < d.notes.size(); ++i) {
      if (i) out += ",";
      AppendJsonString(out, d.notes[i].ToUtf8());
    }
    out += "]";
  }
  out += "}";
}

}  // namespace kqscli
