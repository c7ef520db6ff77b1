#include "common/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#if KQS_NUMBERS_LIBC
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#endif

namespace numbers {

namespace {

// The two primitives under every double here: reading the ASCII text of an
// unsigned decimal number, and writing a double in fixed notation. Where the
// C++ library has no floating-point from_chars/to_chars (emscripten's
// libc++), the C library's strtod and printf do it in the C locale, both
// correctly rounded, with the same results.
#if KQS_NUMBERS_LIBC

locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

// first..last holds digits, at most one point and an exponent. strtod reads
// an overflow as infinity and an underflow as the nearest value, zero at
// most, as from_chars would have been taken.
double ReadUnsigned(const char* first, const char* last) {
  const size_t n = static_cast<size_t>(last - first);
  char small[512];
  std::string large;
  const char* text = small;
  if (n < sizeof small) {
    std::copy(first, last, small);
    small[n] = '\0';
  } else {
    large.assign(first, last);
    text = large.c_str();
  }
  return strtod_l(text, nullptr, ClassicLocale());
}

// Writes value with decimals digits after the point into buffer (size bytes,
// enough for every finite double) and returns the end of the text.
char* WriteFixed(char* buffer, size_t size, double value, int decimals) {
  const locale_t previous = uselocale(ClassicLocale());
  const int n = snprintf(buffer, size, "%.*f", decimals, value);
  uselocale(previous);
  return buffer + (n < 0 ? 0 : static_cast<size_t>(n) < size ? n : size - 1);
}

#else

// Whether a number from_chars could not hold is too big rather than too
// small: whether its first significant digit stands left of the point once
// the exponent is applied. "0.001e400" is too big, "100e-400" too small.
bool OutOfRangeIsBig(const char* first, const char* last) {
  // The power of ten of the first significant digit, plus one: 3 for
  // "123.4", -2 for "0.001".
  long long position = 0;
  bool seen = false;
  bool point = false;
  const char* p = first;
  for (; p < last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (!point) {
      if (seen || *p != '0') seen = true, ++position;
    } else if (!seen) {
      if (*p == '0')
        --position;
      else
        seen = true;
    }
  }
  if (!seen) return false;
  long long exponent = 0;
  bool negative = false;
  if (p < last) ++p;
  if (p < last && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // Past a billion the exponent decides alone.
  for (; p < last && exponent < 1000000000; ++p) exponent = exponent * 10 + (*p - '0');
  return (negative ? position - exponent : position + exponent) > 0;
}

double ReadUnsigned(const char* first, const char* last) {
  double value = 0;
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range)
    value = OutOfRangeIsBig(first, last) ? std::numeric_limits<double>::infinity() : 0.0;
  return value;
}

char* WriteFixed(char* buffer, size_t size, double value, int decimals) {
  return std::to_chars(buffer, buffer + size, value, std::chars_format::fixed, decimals).ptr;
}

#endif

}  // namespace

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
  // The number is read as ASCII; copy the leading run of number characters.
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
  const double value = ReadUnsigned(first, last);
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
  const char* end = WriteFixed(buffer.data(), buffer.size(), value, decimals);
  for (const char* p = buffer.data(); p < end; ++p) out.push_back(static_cast<char16_t>(*p));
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
  return SameText(buffer, WriteFixed(buffer, size, value, decimals), text);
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
