// Locale-free number reading and writing, identical on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace numbers {

// Reads the leading decimal digits of text as a 32-bit signed integer,
// clamping values beyond the range to the nearest limit. An optional sign
// may lead. No digits read as 0.
int32_t ParseInt32Clamped(std::u16string_view text) noexcept;

// Reads the longest leading part of text that forms a decimal number
// (digits with at most one point, optional sign, optional exponent) as a
// double, correctly rounded. Nothing readable gives 0.
double ParseDoublePrefix(std::u16string_view text) noexcept;

// Appends value in fixed notation with the given number of decimals,
// correctly rounded, as printf's "%.Nf" prints it in the C locale.
void AppendFixed(std::u16string& out, double value, int decimals);

// Whether value in fixed notation with the given number of decimals (as
// AppendFixed writes it) is exactly text. Needs no heap for short numbers.
bool FixedEquals(double value, int decimals, std::u16string_view text);

// Whether value in decimal (as AppendInteger writes it) is exactly text.
bool IntegerEquals(long long value, std::u16string_view text) noexcept;

// Appends value in decimal, as "%d" prints it.
void AppendInteger(std::u16string& out, long long value);

}  // namespace numbers
