// The element checks that decide by the text alone or by the keyword set,
// and the character rules they share.
#include <string>

#include "checker/ElementRules.h"
#include "checker/Grammar.h"
#include "checker/SyntaxChecker.h"
#include "common/Numbers.h"
#include "common/TextScan.h"

using textscan::IsDigit;
using TextView = std::u16string_view;

namespace {

// The special characters, which no member or identifier may hold:
// " ' * + , - / [ ] { }; a walk may stop at Others too.
template <char16_t... Others>
using SpecialScan = textscan::MarkScan<u'"', u'\'', u'*', u'+', u',', u'-', u'/', u'[', u']', u'{', u'}', Others...>;

bool HasSpecial(std::u16string_view text) { return SpecialScan<>(text.data(), 0, text.size()).Next() < text.size(); }

bool NumberText(std::u16string_view text) {
  if (text.empty()) return false;
  if (text.front() == u'-') text.remove_prefix(1);
  for (char16_t ch : text)
    if (!IsDigit(ch) && ch != u'.') return false;
  return true;
}

bool EndsWithDigitView(std::u16string_view text) { return !text.empty() && IsDigit(text.back()); }

bool DigitsBeforeLastView(std::u16string_view text) {
  if (text.size() <= 1) return true;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

// Steps shared by the integer and the float rule: the trimmed text must be
// number text, and once its one leading "-" is dropped (trimming again finds
// nothing: number text holds no blank), it must begin with a digit. Gives
// the unsigned part, or false.
bool UnsignedNumberPart(std::u16string_view text, std::u16string_view& digits) {
  if (text.empty() || !NumberText(text)) return false;
  if (text.front() == u'-') text.remove_prefix(1);
  if (text.empty() || !IsDigit(text.front())) return false;
  digits = text;
  return true;
}

// The integer rule on the unsigned part of number text: it prints without
// a point, and nine digits or fewer read back as themselves unless they
// begin with a zero.
bool IntegerDigits(std::u16string_view digits) {
  if (textscan::Contains(digits, u'.')) return false;
  if (digits.size() <= 9) return digits[0] != u'0' || digits.size() == 1;
  return numbers::IntegerEquals(numbers::ParseInt32Clamped(digits), digits);
}

// The float rule on the unsigned part of number text.
bool FloatDigits(std::u16string_view digits) {
  const size_t point = digits.rfind(u'.');
  int decimals = 0;
  if (point != std::u16string_view::npos) {
    decimals = static_cast<int>(digits.size() - 1 - point);
    if (decimals == 0) return false;  // ends in a point
    // The rendering holds one point at most.
    if (digits.find(u'.') != point) return false;
  }
  // Up to 15 digits a double reads and prints back exactly, so the text is
  // its own rendering unless its integer part has a leading zero.
  const size_t integerDigits = point == std::u16string_view::npos ? digits.size() : point;
  if (digits.size() - (point == std::u16string_view::npos ? 0 : 1) <= 15)
    return !(integerDigits > 1 && digits[0] == u'0');
  return numbers::FixedEquals(numbers::ParseDoublePrefix(digits), decimals, digits);
}

}  // namespace

bool IsNumberText(CString text) { return NumberText(text.View()); }
bool HasSpecialChar(CString text) { return HasSpecial(text.View()); }

int32_t CountDecimals(CString text) {
  const int point = text.ReverseFind(u'.');
  return point < 0 ? -1 : text.GetLength() - 1 - point;
}

bool EndsWithDigit(CString text) { return EndsWithDigitView(text.View()); }
bool DigitsBeforeLast(CString text) { return DigitsBeforeLastView(text.View()); }

namespace rules {

bool HasSpecial(TextView text) { return ::HasSpecial(text); }

// A decimal integer in canonical form: the unsigned part must print back as
// itself after a 32-bit clamped reading, so leading zeros, points and values
// beyond 2147483647 fail. The sign is dropped before reading, so
// -2147483648 fails too.
bool IsIntegerText(TextView text) {
  std::u16string_view digits;
  return UnsignedNumberPart(text, digits) && IntegerDigits(digits);
}

// A decimal number in canonical fixed notation: the unsigned part must print
// back as itself with its own number of decimals, so leading zeros, several
// points and more digits than a double holds fail, while trailing zeros the
// text writes itself pass.
bool IsFloatText(TextView text) {
  std::u16string_view digits;
  return UnsignedNumberPart(text, digits) && FloatDigits(digits);
}

bool IsNumberConstant(TextView text) {
  std::u16string_view digits;
  return UnsignedNumberPart(text, digits) && (IntegerDigits(digits) || FloatDigits(digits));
}

// Only the first and the last character count; a lone quote is both.
bool IsStringText(TextView text) { return !text.empty() && text.front() == u'"' && text.back() == u'"'; }

// No blank, no special character, and exactly one point, wherever it
// stands.
bool IsMemberText(TextView text) {
  int points = 0;
  SpecialScan<u' ', u'.'> stops(text.data(), 0, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    if (text[i] != u'.') return false;
    ++points;
  }
  return points == 1;
}

bool IsGlobalMemberText(TextView v) {
  if (v.empty() || v.front() != u'@' || textscan::Contains(v, u' ')) return false;
  v.remove_prefix(1);
  if (::HasSpecial(v)) return false;
  // Only the first point is looked at.
  const size_t point = textscan::Find(v, u'.');
  return point != std::u16string_view::npos && point != 0 && point != v.size() - 1;
}

bool IsSecStringText(TextView v) {
  if (v.empty()) return false;
  // A range mark must stand between a digit and digits; the mark itself
  // belongs to neither side. The first "~" is tried before the first "^".
  auto wellFormedAt = [v](size_t mark) {
    return EndsWithDigitView(v.substr(0, mark)) && DigitsBeforeLastView(v.substr(mark + 1));
  };
  const size_t tilde = textscan::Find(v, u'~');
  const size_t caret = textscan::Find(v, u'^');
  if (tilde != std::u16string_view::npos && wellFormedAt(tilde)) return true;
  if (caret != std::u16string_view::npos) return wellFormedAt(caret);
  return tilde == std::u16string_view::npos;
}

}  // namespace rules

bool grammar::IsMemberLike(TextView piece) {
  const size_t point = textscan::Find(piece, u'.');
  return point != TextView::npos && point > 0 && point + 1 < piece.size() && !textscan::Contains(piece, u' ') &&
         !::HasSpecial(piece);
}

namespace {
TextView TrimmedView(const CString& text) { return textscan::Trimmed(text.View()); }
}  // namespace

bool IsIntegerConstant(CString text) { return rules::IsIntegerText(TrimmedView(text)); }
bool IsFloatConstant(CString text) { return rules::IsFloatText(TrimmedView(text)); }

bool CCStringEleCheck::Check(CString text, CString*) { return rules::IsStringText(TrimmedView(text)); }
bool CEleFloatCheck::Check(CString text, CString*) { return rules::IsFloatText(TrimmedView(text)); }
bool CEleIntCheck::Check(CString text, CString*) { return rules::IsIntegerText(TrimmedView(text)); }

// The keyword set is asked with the text as it stands, untrimmed.
bool CEleKeyWordCheck::Check(CString text, CString*) { return m_pChecker->IsKeyword(text.View()); }

bool CMemEleCheck::Check(CString text, CString*) { return rules::IsMemberText(TrimmedView(text)); }
bool CEleMemberGCheck::Check(CString text, CString*) { return rules::IsGlobalMemberText(TrimmedView(text)); }
bool CContainSecEleCheck::Check(CString text, CString*) { return rules::IsSecStringText(text.View()); }
