#include "common/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace numbers {

int32_t ParseInt32Clamped(std::u16string_view text) noexcept {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulate in 64 bits and stop growing once past the range: the value is
  // clamped anyway, so the remaining digits only need to be skipped.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value <= limit) value = value * 10 + (text[i] - u'0');
  }
  if (value > limit) value = limit;
  return static_cast<int32_t>(negative ? -value : value);
}

double ParseDoublePrefix(std::u16string_view text) noexcept {
  // from_chars reads ASCII; copy the leading run of number characters.
  char buffer[512];
  size_t n = 0;
  size_t i = 0;
  bool point = false;
  bool digits = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) buffer[n++] = static_cast<char>(text[i++]);
  std::string longText;
  auto push = [&](char c) {
    if (n < sizeof buffer) {
      buffer[n++] = c;
    } else {
      if (longText.empty()) longText.assign(buffer, n);
      longText.push_back(c);
    }
  };
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      digits = true;
      push(static_cast<char>(c));
    } else if (c == u'.' && !point) {
      point = true;
      push('.');
    } else {
      break;
    }
  }
  if (!digits) return 0;
  if (digits && i + 1 < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == u'-' || text[j] == u'+')) ++j;
    if (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
      for (size_t k = i; k < j; ++k) push(static_cast<char>(text[k]));
      for (; j < text.size() && text[j] >= u'0' && text[j] <= u'9'; ++j) push(static_cast<char>(text[j]));
    }
  }
  const char* first = longText.empty() ? buffer : longText.data();
  const char* last = longText.empty() ? buffer + n : longText.data() + longText.size();
  bool negative = *first == '-';
  if (*first == '-' || *first == '+') ++first;
  double value = 0;
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as strtod does.
    bool big = false;
    for (const char* p = first; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p >= '1' && *p <= '9') {
        big = true;
        break;
      }
    }
    std::string_view rest(first, static_cast<size_t>(last - first));
    size_t e = rest.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-') big = false;
    value = big ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

void AppendFixed(std::u16string& out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (std::isnan(value)) {
    out += std::signbit(value) ? u"-nan" : u"nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? u"-inf" : u"inf";
    return;
  }
  // 309 integer digits at most, plus the decimals.
  std::string buffer(static_cast<size_t>(decimals) + 330, '\0');
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  for (const char* p = buffer.data(); p < result.ptr; ++p) out.push_back(static_cast<char16_t>(*p));
}

namespace {

bool SameText(const char* first, const char* last, std::u16string_view text) noexcept {
  if (static_cast<size_t>(last - first) != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (static_cast<char16_t>(static_cast<unsigned char>(first[i])) != text[i]) return false;
  return true;
}

}  // namespace

bool FixedEquals(double value, int decimals, std::u16string_view text) {
  if (decimals < 0) decimals = 6;
  if (std::isnan(value) || std::isinf(value)) {
    std::u16string rendered;
    AppendFixed(rendered, value, decimals);
    return rendered == text;
  }
  // 309 integer digits at most, plus the decimals: a short number fits on
  // the stack.
  const size_t size = static_cast<size_t>(decimals) + 330;
  char small[512];
  std::string large;
  char* buffer = small;
  if (size > sizeof small) {
    large.assign(size, '\0');
    buffer = large.data();
  }
  auto result = std::to_chars(buffer, buffer + size, value, std::chars_format::fixed, decimals);
  return SameText(buffer, result.ptr, text);
}

bool IntegerEquals(long long value, std::u16string_view text) noexcept {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return SameText(buffer, result.ptr, text);
}

void AppendInteger(std::u16string& out, long long value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (const char* p = buffer; p < result.ptr; ++p) out.push_back(static_cast<char16_t>(*p));
}

}  // namespace numbers
