/*
 * Renders a function definition from the table as text for people to read. Bit masks for node
 * types and return types go through JoinTypes, which picks one word per set bit; the parameter's
 * mode then decides what surrounds or replaces those words. Signature puts the labels together and
 * can record where each one stands.
 */
#include "script/Signature.h"

namespace kqscli {

namespace {

// The word at index b names bit b of a parameter's nodeTypes. kTypeShort must keep the same order,
// and both need the nine entries that JoinTypes may reach.
const char* const kTypeWords[] = {kSigTypeCall,    kSigTypeString,     kSigTypeFloat,
                                  kSigTypeInteger, kSigTypeKeyword,    kSigTypeMember,
                                  kSigTypeMemberG, kSigTypeExpression, kSigTypeSecString};
const char* const kTypeShort[] = {kSigShortCall,    kSigShortString,     kSigShortFloat,
                                  kSigShortInteger, kSigShortKeyword,    kSigShortMember,
                                  kSigShortMemberG, kSigShortExpression, kSigShortSecString};
const char* const kReturnWords[] = {kSigReturnVoid,   kSigReturnBool,  kSigReturnInteger,
                                    kSigReturnString, kSigReturnFloat, kSigReturnDouble};

// Lowest bit first: types 5 (bits 0 and 2) gives words[0], the separator, words[2]. Bits above 8
// are ignored, and 0 gives an empty string.
std::string JoinTypes(int32_t types, const char* const* words, const char* separator) {
  std::string out;
  for (int bit = 0; bit < 9; ++bit) {
    if (!(types & (1 << bit))) continue;
    if (!out.empty()) out += separator;
    out += words[bit];
  }
  return out;
}

}  // namespace

std::string ReturnText(int32_t value) {
  // kReturnWords has six entries, so the mask keeps bits 0 to 5; a higher bit would read past its
  // end.
  std::string out = JoinTypes(value & 63, kReturnWords, "|");
  // A value with none of the six bits, such as 0 or 64, is shown as its number.
  return out.empty() ? std::to_string(value) : out;
}

std::string ParameterLabel(const ParamDef& param) {
  const std::string types = JoinTypes(param.nodeTypes, kTypeShort, "|");
  switch (param.mode) {
    case ParamElement:
      return types;
    case ParamFormal:
      return kSigShortFormal;
    case ParamExpression:
      return std::string(kSigShortExpression) + (types.empty() ? "" : " " + types);
    case ParamCondition:
      return std::string(kSigShortCondition) + (types.empty() ? "" : " " + types);
    default:
      return kSigModeOther;
  }
}

std::string ParameterPlaceholder(const ParamDef& param) {
  const std::string types = JoinTypes(param.nodeTypes, kTypeShort, "|");
  switch (param.mode) {
    case ParamElement:
    case ParamExpression:
      return types.empty() ? kSigShortExpression : types;
    case ParamCondition:
      return kSigShortCondition;
    default:
      return kSigShortExpression;
  }
}

// A formal parameter counts whatever its node types; an expression only with the e_filter_func
// bit.
bool ParameterTakesPrefix(const ParamDef& param) {
  return param.mode == ParamFormal || (param.mode == ParamExpression && (param.nodeTypes & e_filter_func));
}

std::string ParameterWords(const ParamDef& param) {
  std::string out;
  switch (param.mode) {
    case ParamElement:
      out = kSigModeElement;
      break;
    case ParamFormal:
      return kSigModeFormal;
    case ParamExpression:
      out = kSigModeExpression;
      break;
    case ParamCondition:
      out = kSigModeCondition;
      break;
    default:
      return kSigModeOther;
  }
  const std::string types = JoinTypes(param.nodeTypes, kTypeWords, kSigOr);
  if (!types.empty()) out += std::string(kSigOneOf) + types;
  return out;
}

std::string Signature(const FunctionDef& def, std::vector<std::pair<uint32_t, uint32_t>>* parameters) {
  std::string out = def.name.ToUtf8() + "(";
  // Counted apart from out, which is UTF-8 and longer than its UTF-16 count when the name is not
  // ASCII. For "Mid" the first label starts at 4; if it is "string|member" its range is [4, 17),
  // and the next starts at 19, after the comma and blank.
  uint32_t units = static_cast<uint32_t>(def.name.GetLength()) + 1;  // the parameters' labels are ASCII
  if (def.paramCount == 0) {
    out += "...";
  } else {
    // Stops at kMaxParams even when paramCount is greater.
    for (int i = 0; i < def.paramCount && i < FunctionDef::kMaxParams; ++i) {
      if (i > 0) out += ", ", units += 2;
      const std::string label = ParameterLabel(def.params[i]);
      if (parameters) parameters->emplace_back(units, units + static_cast<uint32_t>(label.size()));
      out += label;
      units += static_cast<uint32_t>(label.size());
    }
  }
  return out + ") -> " + ReturnText(def.returnValue);
}

}  // namespace kqscli
