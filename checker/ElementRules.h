// The element rules on a text already trimmed: what the element checks of
// each constant kind accept, and the character rules they share. The element
// checks, the operand check and the condition check ask these, and so may
// anything else that must answer as they do.
#pragma once

#include <string_view>

namespace rules {

// A decimal integer in canonical form, -2147483647 to 2147483647.
bool IsIntegerText(std::u16string_view text);
// A decimal number in canonical fixed notation with its own decimals.
bool IsFloatText(std::u16string_view text);
// IsIntegerText or IsFloatText, in one walk.
bool IsNumberConstant(std::u16string_view text);
// Begins and ends with a double quote; a lone quote is both.
bool IsStringText(std::u16string_view text);
// No blank, no special character, exactly one point.
bool IsMemberText(std::u16string_view text);
// "@", then no blank and no special character, and a first point that is
// neither the first nor the last character of the rest.
bool IsGlobalMemberText(std::u16string_view text);
// Its range marks "~" or "^", if any, stand between a digit and digits.
bool IsSecStringText(std::u16string_view text);
// Holds one of the special characters " ' * + , - / [ ] { }.
bool HasSpecial(std::u16string_view text);
// Letters, digits and "_" only, once trimmed: a system-style name.
bool PlainIdentifier(std::u16string_view name);

}  // namespace rules
