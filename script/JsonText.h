// Text in the forms that the machine-readable reports of the programs on
// the script library share: UTF-8 checked a sequence at a time, escapes in
// hexadecimal, JSON strings, and a diagnostic as a JSON object (kqscheck's
// JSON report and the web playground write it alike).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "script/Diagnostic.h"

namespace kqscli {

// The length of the valid UTF-8 sequence at s[0, n), or 0 when s[0] starts
// none: no overlong forms, no surrogates, nothing beyond U+10FFFF.
size_t Utf8Length(const unsigned char* s, size_t n);

// Appends prefix and value in digits upper-case hexadecimal digits.
void AppendHexEscape(std::string& out, const char* prefix, unsigned value, int digits);
// The same written at p, which has room for it; gives the end.
char* PutHexEscape(char* p, const char* prefix, unsigned value, int digits);

// A JSON string of UTF-8 text. A byte that is not part of valid UTF-8 (a
// file name need not be) is written as the lone surrogate \udcXX, XX the
// byte: the name stays the file's, byte for byte, for a reader that maps
// such surrogates back to bytes (Python's "surrogateescape" does).
void AppendJsonString(std::string& out, std::string_view text);
// The same of a UTF-16 text, as of its UTF-8 (ToUtf8: a lone surrogate is
// U+FFFD), made straight into out.
void AppendJsonString(std::string& out, std::u16string_view text);

// A diagnostic as {"line":..,"column":..,"severity":..,"rule":..,
// "message":..}, and "notes":[..] when it has notes.
void AppendDiagnosticJson(std::string& out, const Diagnostic& d);

}  // namespace kqscli
