// A system function's signature from the function table, in the words
// editors and the notes beside a diagnostic show it:
// "Mid(string|member, integer, integer) -> string".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "checker/SyntaxChecker.h"

namespace kqscli {

#define KQS_SIGNATURE_TEXT(name, text) inline constexpr const char name[] = text;
#include "script/Signature.def"
#undef KQS_SIGNATURE_TEXT

// The function's name, its parameters short and its return type; with
// parameters, where each parameter's label stands in it: [start, end) in
// UTF-16 units, as the language server's signature help gives them.
std::string Signature(const FunctionDef& def, std::vector<std::pair<uint32_t, uint32_t>>* parameters = nullptr);
// One parameter, short: "integer|float", "?expression".
std::string ParameterLabel(const ParamDef& param);
// What a call's argument for the parameter is written as, for a
// placeholder: its node types short ("string|member"), else its mode
// ("expression", "condition").
std::string ParameterPlaceholder(const ParamDef& param);
// Whether an argument for the parameter is written with a leading "?": a
// formal parameter's always, an expression parameter's when it takes a call.
bool ParameterTakesPrefix(const ParamDef& param);
// One parameter, in words: its mode and the node types allowed.
std::string ParameterWords(const ParamDef& param);
// A return type: "string", "integer|float".
std::string ReturnText(int32_t value);

}  // namespace kqscli
