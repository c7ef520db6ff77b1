// The one-pass recognizer: the grammar of the statements the rules accept,
// read by recursive descent over the parts of a statement.
//
// Each function below answers, for the text it is handed, what the check of
// the same name would answer, in one of three ways:
//   kYes      the check accepts it; the string arguments it records have
//             been recorded, and it writes no message on the way;
//   kNo       the check refuses it and writes nothing at all (the element
//             trials that end silently, a condition with a "(" left open);
//   kUnsure   anything else: a refusal with a message, or a text this
//             recognizer does not follow. The statement then goes to the
//             rules.
// So the recognizer follows the rules' own walks (the operator cuts, the
// argument and branch splits, the order in which element kinds are tried),
// but only on texts where these walks are plain: no carets, no comments, no
// unbalanced brackets in an operator expression, no comparisons inside one,
// no script function calls. Every other text is "not sure".
#include "checker/Recognizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checker/CheckCore.h"
#include "checker/StringArgs.h"
#include "common/FindFirstOf.h"

namespace recognizer {
namespace {

using Text = std::u16string_view;
const size_t npos = Text::npos;

enum Verdict { kYes, kNo, kUnsure };

// Deeper than this, counted as the rules count their nested checks, the
// rules answer: their depth limit is well above it.
const int kMaxDepth = 24;
// A condition is copied to the stack to be examined; longer ones go to the
// rules.
const size_t kMaxConditionLength = 512;
const int kBranchSlots = 16;

// Operands may be calls, members, global members and expression elements;
// comparison operands constants and members.
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;
const int32_t kComparisonOperandTypes = e_const_string | e_const_integer | e_const_member | e_const_member_g;
const int32_t kTruthReturnTypes = return_bool | return_integer;

bool IsArithmetic(char16_t ch) { return ch == u'+' || ch == u'-' || ch == u'*' || ch == u'/'; }
// The blanks the operator marking passes over when it looks back.
bool IsMarkingBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }
bool BeginsWith(Text text, char16_t first, char16_t second) {
  return text.size() >= 2 && text[0] == first && text[1] == second;
}
bool Contains(Text text, char16_t ch) { return text.find(ch) != npos; }

// A group "#{...}" whose first brace closes at its last character, with no
// "--": the operator marking leaves it as it is, so it is classified as a
// group. Braces are counted inside quotes too, as the marking counts them.
bool IsWholeGroup(Text text) {
  if (text.size() < 3 || !BeginsWith(text, u'#', u'{') || text.back() != u'}') return false;
  int depth = 0;
  charscan::MarkScan<u'{', u'}', u'-'> stops(text.data(), 1, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    switch (text[i]) {
      case u'{':
        ++depth;
        break;
      case u'}':
        if (--depth == 0 && i + 1 != text.size()) return false;
        break;
      default:  // "-"
        if (text[i - 1] == u'-') return false;
        break;
    }
  }
  return depth == 0;
}

// Calls check(piece) for the pieces between runs of "^" marks in order, as
// CStringFunctor::Split(text, "^^") gives them (a mark at either end gives
// an empty piece there), until one is not kYes.
template <class Check>
Verdict EachPiece(Text text, Check&& check) {
  size_t start = 0;
  for (size_t i = text.find(u'^'); i != npos; i = text.find(u'^', i)) {
    const Verdict verdict = check(text.substr(start, i - start));
    if (verdict != kYes) return verdict;
    while (i < text.size() && text[i] == u'^') ++i;
    start = i;
  }
  return check(text.substr(start));
}

// A call's arguments as SplitCallArguments cuts them: at the commas and
// the closing parenthesis at depth 1, outside quotes and braces.
struct CArguments {
  Text items[FunctionDef::kMaxParams];
  int count = 0;
};

enum CallShape { kWholeCall, kNotWholeCall, kUnknownCall };

// Cuts a call into its arguments. kWholeCall: the parenthesis opened by the
// first "(" closes at the last character; kNotWholeCall: it closes before
// (the text is no call as a whole); kUnknownCall: it never closes, or there
// are more arguments than a FunctionDef has slots.
CallShape SplitCall(Text text, CArguments& arguments) {
  int parens = 0;
  int braces = 0;
  bool evenQuotes = true;
  size_t start = 0;
  arguments.count = 0;
  charscan::MarkScan<u'(', u')', u'{', u'}', u'"', u','> stops(text.data(), 0, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    bool ends = false;
    switch (text[i]) {
      case u'(':
        if (parens == 0) start = i + 1;
        ++parens;
        break;
      case u'{':
        ++braces;
        break;
      case u'}':
        if (braces > 0) --braces;
        break;
      case u'"':
        evenQuotes = !evenQuotes;
        break;
      case u',':
        ends = parens == 1 && evenQuotes && braces == 0;
        break;
      default:  // ")"
        if (parens == 1 && i + 1 != text.size()) return kNotWholeCall;
        ends = parens == 1 && evenQuotes && braces == 0;
        if (parens > 0) --parens;
        break;
    }
    if (!ends) continue;
    if (arguments.count == FunctionDef::kMaxParams) return kUnknownCall;
    arguments.items[arguments.count++] = text.substr(start, i - start);
    start = i + 1;
  }
  if (parens != 0) return kUnknownCall;
  // f() and f( ) have no arguments.
  if (arguments.count == 1 && textscan::Trimmed(arguments.items[0]).empty()) arguments.count = 0;
  return kWholeCall;
}

// Holds one level of the depth count for a scope.
class CLevel {
 public:
  explicit CLevel(int& depth) : m_depth(depth) { ++m_depth; }
  ~CLevel() { --m_depth; }
  CLevel(const CLevel&) = delete;
  CLevel& operator=(const CLevel&) = delete;
  bool TooDeep() const { return m_depth > kMaxDepth; }

 private:
  int& m_depth;
};

class CRecognizer {
 public:
  explicit CRecognizer(CSyntaxChecker& checker) : m_checker(checker) {}

  // CheckExpression.
  Verdict Expression(Text text, ExprContext context);

 private:
  enum Form { kExpression, kCall, kBranch, kGroup, kUnknownForm };
  // A text as the classification leaves it: the body without its affixes,
  // its form, and for a call the function and the arguments.
  struct CClassified {
    Text body;
    int32_t affixes = 0;
    Form form = kUnknownForm;
    const FunctionDef* called = nullptr;
    CArguments arguments;
  };

  void Classify(Text text, CClassified& out);
  Verdict Operators(Text text, bool& allConstant);
  Verdict Operand(Text piece, bool& allConstant);
  Verdict Element(Text text, int32_t nodeTypes);
  Verdict Kind(int32_t kind, Text text);
  Verdict Filter(Text text);
  Verdict ExpressionElement(Text text);
  Verdict Call(const FunctionDef& def, const CArguments& arguments);
  Verdict Argument(Text argument, const ParamDef& param, CStringArgRecorder& strings);
  Verdict Condition(Text text);
  Verdict Comparison(char16_t* data, size_t size);
  Verdict TruthCall(Text text);
  Verdict Group(Text text);
  Verdict Branch(Text text, int& defaults);

  const FunctionDef* FindFunction(Text name);
  bool IsKeyword(Text name);

  CSyntaxChecker& m_checker;
  CString m_key;  // for lookups of a view in the tables
  int m_depth = 0;
};

const FunctionDef* CRecognizer::FindFunction(Text name) {
  m_key.SetText(name);
  const auto found = m_checker.m_mapFunctions.find(m_key);
  return found == m_checker.m_mapFunctions.end() ? nullptr : &found->second;
}

bool CRecognizer::IsKeyword(Text name) {
  m_key.SetText(name);
  return m_checker.m_mapKeywords.find(m_key) != m_checker.m_mapKeywords.end();
}

// Strips the affixes as the classification does and tells the body's form.
// A group is told only in its plain shape, a call only when its parenthesis
// closes; other such texts are kUnknownForm.
void CRecognizer::Classify(Text text, CClassified& out) {
  text = textscan::Trimmed(text);
  out.affixes = 0;
  if (!text.empty() && text.front() == u'?') {
    out.affixes |= AffixPrefix;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == u';') {
    out.affixes |= AffixSuffix;
    text.remove_suffix(1);
  }
  text = textscan::Trimmed(text);
  out.body = text;
  out.form = kExpression;
  if (text.size() > 2) {
    if (BeginsWith(text, u'-', u'>')) {
      out.form = kBranch;
      return;
    }
    if (BeginsWith(text, u'#', u'{')) {
      out.form = IsWholeGroup(text) ? kGroup : kUnknownForm;
      return;
    }
  }
  const size_t paren = charscan::FindFirstOf<u'('>(text.data(), 0, text.size());
  if (paren == text.size() || paren == 0) return;
  out.called = FindFunction(text.substr(0, paren));
  if (!out.called) return;
  switch (SplitCall(text, out.arguments)) {
    case kWholeCall:
      out.form = kCall;
      break;
    case kNotWholeCall:
      break;
    case kUnknownCall:
      out.form = kUnknownForm;
      break;
  }
}

Verdict CRecognizer::Expression(Text text, ExprContext context) {
  if (text.empty()) return kUnsure;
  CClassified classified;
  Classify(text, classified);
  const int32_t affixes = classified.affixes;
  const bool prefixAlone = affixes == AffixPrefix;
  text = classified.body;
  switch (classified.form) {
    case kBranch:
      return kYes;
    case kCall: {
      const bool fit = context == ContextPlain ? affixes == 0 : prefixAlone;
      return fit ? Call(*classified.called, classified.arguments) : kUnsure;
    }
    case kGroup: {
      const bool fit = context == ContextPlain         ? affixes == 0 || prefixAlone
                       : context == ContextFormalParam ? prefixAlone
                                                       : affixes == 0;
      return fit ? Group(text) : kUnsure;
    }
    case kExpression: {
      bool allConstant = true;
      if (Operators(text, allConstant) != kYes) return kUnsure;
      // Constants take no prefix; anything else in a formal parameter must.
      if (allConstant && prefixAlone) return kUnsure;
      if (context == ContextFormalParam && !allConstant && !prefixAlone) return kUnsure;
      return kYes;
    }
    case kUnknownForm:
      break;
  }
  return kUnsure;
}

// An operator expression: operands cut at the top-level "+", "-", "*" and
// "/". A "-" is unary where nothing but blanks or an operator stands before
// it, and then begins the next operand. Texts with carets, braces or
// comparison and logic characters anywhere, illegal operator pairs, or
// unbalanced parentheses are left to the rules.
Verdict CRecognizer::Operators(Text text, bool& allConstant) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;
  allConstant = true;
  // A text that is braces around a branch is refused; other braces count
  // like parentheses, each kind on its own.
  if (!text.empty() && text.front() == u'{') return kUnsure;
  enum { kNothing, kOperator, kOther } prev = kNothing;
  int parens = 0;
  int braces = 0;
  size_t start = 0;
  size_t next = 0;  // the index after the last character acted on
  charscan::MarkScan<u'^', u'=', u'!', u'<', u'>', u'|', u'&', u'(', u')', u'{', u'}', u'+', u'-', u'*', u'/'> stops(
      text.data(), 0, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    // What was passed over counts as an operand's character unless blank.
    for (size_t k = next; k < i; ++k) {
      if (!IsMarkingBlank(text[k])) {
        prev = kOther;
        break;
      }
    }
    next = i + 1;
    const char16_t ch = text[i];
    switch (ch) {
      case u'(':
        ++parens;
        prev = kOther;
        continue;
      case u')':
        if (--parens < 0) return kUnsure;
        prev = kOther;
        continue;
      case u'{':
        ++braces;
        prev = kOther;
        continue;
      case u'}':
        if (--braces < 0) return kUnsure;
        prev = kOther;
        continue;
      case u'+':
      case u'-':
      case u'*':
      case u'/':
        // Every pair of these is an illegal operator pair.
        if (i + 1 < text.size() && IsArithmetic(text[i + 1])) return kUnsure;
        if (parens != 0 || braces != 0) {
          prev = kOperator;
          continue;
        }
        if (ch == u'-' && prev != kOther) {
          prev = kOther;  // unary: part of the next operand
          continue;
        }
        if (Operand(text.substr(start, i - start), allConstant) != kYes) return kUnsure;
        start = i + 1;
        prev = kOperator;
        continue;
      default:  // carets, comparison and logic characters
        return kUnsure;
    }
  }
  if (parens != 0 || braces != 0) return kUnsure;
  return Operand(text.substr(start), allConstant) == kYes ? kYes : kUnsure;
}

// One operand: a parenthesised expression, a number or quoted string (a
// constant), an element of the operand kinds, or a name like a member.
Verdict CRecognizer::Operand(Text piece, bool& allConstant) {
  piece = textscan::Trimmed(piece);
  if (piece.empty()) return kUnsure;
  if (piece.front() == u'(' && piece.back() == u')') {
    Text inside = piece;
    while (!inside.empty() && inside.front() == u'(' && inside.back() == u')')
      inside = textscan::Trimmed(inside.substr(1, inside.size() - 2));
    bool innerConstant = true;
    if (Operators(inside, innerConstant) != kYes) return kUnsure;
    if (!innerConstant) allConstant = false;
    return kYes;
  }
  if (piece.front() == u'{') return kUnsure;  // perhaps a group without its "#"
  if (rules::IsIntegerText(piece) || rules::IsStringText(piece) || rules::IsFloatText(piece)) return kYes;
  allConstant = false;
  const Verdict element = Element(piece, kOperandTypes);
  if (element != kNo) return element;
  // A name like a member: no blank, no special character, and a first point
  // that is neither its first nor its last character.
  const size_t point = piece.find(u'.');
  const bool memberLike =
      !Contains(piece, u' ') && !rules::HasSpecial(piece) && point != npos && point > 0 && point + 1 < piece.size();
  return memberLike ? kYes : kUnsure;
}

// CheckTypedElement on a trimmed text: the kinds in bit order, the first
// acceptance ends the search, and a refusal ends it when no other bit is set.
Verdict CRecognizer::Element(Text text, int32_t nodeTypes) {
  if (text.empty()) return kNo;
  // Bits 10 and above are never tried; they only keep a refusal from
  // ending the search early, with the same result.
  for (uint32_t left = static_cast<uint32_t>(nodeTypes) & 0x3FF; left != 0; left &= left - 1) {
    const int32_t kind = static_cast<int32_t>(left & (~left + 1));
    const Verdict verdict = Kind(kind, text);
    if (verdict != kNo) return verdict;
  }
  return kNo;
}

Verdict CRecognizer::Kind(int32_t kind, Text text) {
  switch (kind) {
    case e_filter_func:
      return Contains(text, u')') ? Filter(text) : kNo;
    case e_const_string:
      return rules::IsStringText(text) ? kYes : kNo;
    case e_const_float:
      return rules::IsFloatText(text) ? kYes : kNo;
    case e_const_integer:
      return rules::IsIntegerText(text) ? kYes : kNo;
    case e_const_keyword:
      return IsKeyword(text) ? kYes : kNo;
    case e_const_member:
      return rules::IsMemberText(text) ? kYes : kNo;
    case e_const_member_g:
      return rules::IsGlobalMemberText(text) ? kYes : kNo;
    case e_expression:
      return ExpressionElement(text);
    case e_const_secstring:
      return rules::IsSecStringText(text) ? kYes : kNo;
    default:
      return kNo;
  }
}

// CEleFilterCheck: a call of a system function goes to the call check; a
// text that is no call, or names no function and is a plain identifier, is
// refused silently (its message text is dropped). Script function calls are
// left to the rules.
Verdict CRecognizer::Filter(Text text) {
  if (BeginsWith(text, u'#', u'{')) return kNo;
  bool closed = false;
  size_t paren = npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u')') {
      closed = true;
    } else if (text[i] == u'(') {
      if (closed) return kNo;
      if (paren == npos) paren = i;
    }
  }
  if (!closed || paren == npos) return kNo;
  const Text name = text.substr(0, paren);
  if (const FunctionDef* def = FindFunction(name)) {
    CArguments arguments;
    return SplitCall(text, arguments) == kWholeCall ? Call(*def, arguments) : kUnsure;
  }
  return rules::PlainIdentifier(name) ? kNo : kUnsure;
}

// An expression element is a call of a system function or a condition
// group, checked as a statement without its own affixes.
Verdict CRecognizer::ExpressionElement(Text text) {
  CClassified classified;
  Classify(text, classified);
  switch (classified.form) {
    case kCall:
    case kGroup:
      return Expression(classified.body, ContextPlain);
    case kExpression:
    case kBranch:
      return kNo;
    case kUnknownForm:
      break;
  }
  return kUnsure;
}

// CheckFunctionCall of a whole call of the function def, cut into its
// arguments.
Verdict CRecognizer::Call(const FunctionDef& def, const CArguments& arguments) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;
  if (def.paramCount == 0) return kYes;  // the arguments are not looked at
  if (arguments.count != def.paramCount) return kUnsure;

  CStringArgRecorder strings(m_checker.m_strStringArgs);
  const bool round = def.name.View() == u"round";
  for (int i = 0; i < arguments.count; ++i) {
    const Text argument = textscan::Trimmed(arguments.items[i]);
    if (Argument(argument, def.params[i], strings) != kYes) return kUnsure;
    // round takes no negative argument.
    if (round && def.params[i].mode == ParamElement && Contains(argument, u'-')) return kUnsure;
  }
  strings.Settle();
  return kYes;
}

// One argument in its parameter slot.
Verdict CRecognizer::Argument(Text argument, const ParamDef& param, CStringArgRecorder& strings) {
  switch (param.mode) {
    case ParamElement: {
      if (Element(argument, param.nodeTypes) != kYes) return kUnsure;
      if (param.nodeTypes == e_const_string) strings.Record(argument);
      return kYes;
    }
    case ParamFormal:
      return Expression(argument, ContextFormalParam);
    case ParamExpression: {
      // The element trial only decides whether a string is recorded.
      const Verdict element = Element(argument, param.nodeTypes);
      if (element == kUnsure) return kUnsure;
      if (element == kYes && param.nodeTypes == e_const_string) strings.Record(argument);
      return Expression(argument, ContextExprParam);
    }
    case ParamCondition: {
      const Verdict condition = Condition(argument);
      if (condition != kNo) return condition;
      return Element(argument, param.nodeTypes) == kYes ? kYes : kUnsure;
    }
    default:
      return kYes;  // an unknown mode is not checked
  }
}

// CheckConditionBody: the condition without its blanks and grouping
// parentheses, then its "||"/"&&" parts, its comparison operands, or its
// single operand.
Verdict CRecognizer::Condition(Text text) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;
  text = textscan::Trimmed(text);
  if (text.size() > kMaxConditionLength) return kUnsure;
  // The copy without blanks, taken a run at a time.
  char16_t buffer[kMaxConditionLength];
  size_t length = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t blank = charscan::FindFirstOf<u' ', u'^'>(text.data(), i, text.size());
    if (blank < text.size() && text[blank] == u'^') return kUnsure;
    std::copy(text.data() + i, text.data() + blank, buffer + length);
    length += blank - i;
    i = blank + 1;
  }

  // Parentheses that open the condition or follow "||"/"&&" and close
  // before "||", "&&" or the end only group: they become blanks.
  const auto isLogic = [](char16_t ch) { return ch == u'|' || ch == u'&'; };
  uint16_t open[kMaxConditionLength];
  size_t depth = 0;
  bool strayClose = false;
  charscan::MarkScan<u'(', u')'> parens(buffer, 0, length);
  for (size_t i = parens.Next(); i < length; i = parens.Next()) {
    if (buffer[i] == u'(') {
      if (strayClose) return kNo;
      open[depth++] = static_cast<uint16_t>(i);
      if (i == 0 || isLogic(buffer[i - 1])) buffer[i] = u' ';
    } else {
      if (depth == 0) {
        strayClose = true;
        continue;
      }
      const size_t p = open[--depth];
      strayClose = false;
      if (p == 0 ? i + 1 == length || isLogic(buffer[i + 1]) : isLogic(buffer[p - 1])) buffer[i] = u' ';
    }
  }
  if (depth != 0) return kNo;  // a "(" left open

  Text condition = textscan::Trimmed(Text(buffer, length));
  while (condition.size() >= 2 && condition.front() == u'(' && condition.back() == u')')
    condition = textscan::Trimmed(condition.substr(1, condition.size() - 2));
  char16_t* const data = buffer + (condition.data() - buffer);
  const size_t size = condition.size();

  // "||" and "&&" after the first character: each part is a condition of
  // its own, with no precedence between them. The two share no character,
  // so one walk pairs each run of either from its start.
  bool logic = false;
  charscan::MarkScan<u'|', u'&'> logicChars(data, 0, size);
  for (size_t i = logicChars.Next(); i + 1 < size; i = logicChars.Next()) {
    if (data[i + 1] != data[i]) continue;
    if (i == 0) return kUnsure;  // a part that begins with one
    data[i] = data[i + 1] = u'^';
    logicChars.SkipTo(i + 2);
    logic = true;
  }
  if (logic) return EachPiece(Text(data, size), [this](Text part) { return Condition(part); });
  return Comparison(data, size);
}

// The comparison operators after the first character cut the condition
// into operands, as replacing "==", "!=", ">=", ">", "<=", "<" in turn
// would; without any, the condition is a single operand.
Verdict CRecognizer::Comparison(char16_t* data, size_t size) {
  // The run of "=" that begins at i: the first "==" pairs are taken first,
  // and a lone "=" only after a "!", ">" or "<".
  const auto runAt = [data, size](size_t i) {
    size_t end = i;
    while (end < size && data[end] == u'=') ++end;
    return end - i;
  };
  bool comparison = false;
  charscan::MarkScan<u'=', u'!', u'>', u'<'> stops(data, 0, size);
  for (size_t i = stops.Next(); i < size; i = stops.Next()) {
    const char16_t ch = data[i];
    const bool loneEqualsNext = i + 1 < size && data[i + 1] == u'=' && runAt(i + 1) == 1;
    if (ch == u'=') {
      const size_t run = runAt(i);
      comparison |= run >= 3 || (run == 2 && i > 0);
      for (size_t k = 0; k + 1 < run; k += 2) data[i + k] = data[i + k + 1] = u'^';
      stops.SkipTo(i + run);
    } else if (ch == u'!') {
      if (!loneEqualsNext) continue;
      comparison |= i > 0;
      data[i] = data[i + 1] = u'^';
      stops.SkipTo(i + 2);
    } else {
      comparison |= i > 0;
      data[i] = u'^';
      if (loneEqualsNext) {
        data[i + 1] = u'^';
        stops.SkipTo(i + 2);
      }
    }
  }
  const Text text(data, size);
  if (!comparison) {
    // Nothing was marked but at the first character; the single operand is
    // what it was.
    if (size > 0 && data[0] == u'^') return kUnsure;
    const Verdict integer = Element(text, e_const_integer);
    return integer == kNo ? TruthCall(text) : integer;
  }
  return EachPiece(text, [this](Text piece) {
    const Text operand = textscan::Trimmed(piece);
    const Verdict constant = Element(operand, kComparisonOperandTypes);
    if (constant != kNo) return constant == kYes ? kYes : kUnsure;
    return TruthCall(operand);
  });
}

// An operand of a condition that must be a call of a function that returns
// a truth value.
Verdict CRecognizer::TruthCall(Text text) {
  if (Element(text, e_filter_func) != kYes) return kUnsure;
  const size_t paren = text.find(u'(');
  const FunctionDef* def = paren == npos ? nullptr : FindFunction(text.substr(0, paren));
  return def && (def->returnValue & kTruthReturnTypes) ? kYes : kUnsure;
}

// CheckConditionGroup of a whole group: its inside cut into branches as
// SplitConditionBranches cuts it, each ending with its ";".
Verdict CRecognizer::Group(Text text) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;
  const Text inside = textscan::Trimmed(text.substr(2, text.size() - 3));
  Text branches[kBranchSlots];
  int count = 0;
  int parens = 0;
  int braces = 0;
  bool inQuotes = false;
  bool colonSeen = false;
  size_t start = 0;
  charscan::MarkScan<u'"', u'(', u')', u'{', u'}', u':', u';'> stops(inside.data(), 0, inside.size());
  for (size_t i = stops.Next(); i < inside.size(); i = stops.Next()) {
    switch (inside[i]) {
      case u'"':
        inQuotes = !inQuotes;
        break;
      case u'(':
        ++parens;
        break;
      case u'{':
        ++braces;
        break;
      case u')':
        if (--parens < 0) return kUnsure;
        break;
      case u'}':
        if (--braces < 0) return kUnsure;
        break;
      case u':':
        colonSeen = true;
        break;
      case u';':
        if (parens != 0 || braces != 0 || inQuotes) break;
        if (count == kBranchSlots || !colonSeen) return kUnsure;
        colonSeen = false;
        branches[count++] = textscan::Trimmed(inside.substr(start, i + 1 - start));
        start = i + 1;
        break;
      default:
        break;
    }
  }
  if (count == 0 || start != inside.size()) return kUnsure;
  int defaults = 0;
  for (int i = 0; i < count; ++i)
    if (Branch(branches[i], defaults) != kYes) return kUnsure;
  return kYes;
}

// CheckConditionBranch of "-> condition : body;". A group's one default
// branch has an empty condition.
Verdict CRecognizer::Branch(Text text, int& defaults) {
  if (!BeginsWith(text, u'-', u'>') || text.size() < 3 || text.back() != u';') return kUnsure;
  const Text inner = textscan::Trimmed(text.substr(2, text.size() - 3));
  const size_t colon = inner.find(u':');
  const Text condition = textscan::Trimmed(colon != npos ? inner.substr(0, colon) : Text());
  const Text body = textscan::Trimmed(colon != npos ? inner.substr(colon + 1) : inner);
  if (condition.empty()) {
    if (defaults++ > 0) return kUnsure;
  } else if (Condition(condition) != kYes) {
    return kUnsure;
  }
  // A body that is a group is told by the classification, as a whole group
  // or not at all.
  if (body.empty() || body.front() == u'?') return kUnsure;
  return Expression(body, ContextPlain);
}

}  // namespace

bool Accepts(CSyntaxChecker& checker, std::u16string_view text, ExprContext context) {
  // The string arguments are recorded as the rules record them; when the
  // answer is not sure, the list is given back as it was (a check only
  // appends to it and rewrites what it appended).
  // A block comment would cut the statement; without "/*" nothing is cut,
  // in the statement or in any part of it.
  for (size_t i = charscan::FindFirstOf<u'/'>(text.data(), 0, text.size()); i + 1 < text.size();
       i = charscan::FindFirstOf<u'/'>(text.data(), i + 1, text.size()))
    if (text[i + 1] == u'*') return false;
  const int before = checker.m_strStringArgs.GetLength();
  CRecognizer recognizer(checker);
  if (recognizer.Expression(text, context) == kYes) return true;
  if (before == 0)
    checker.m_strStringArgs.Empty();
  else
    checker.m_strStringArgs.Truncate(before);
  return false;
}

}  // namespace recognizer
