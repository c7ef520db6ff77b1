// The one-pass recognizer: the grammar of the statements the rules accept,
// read once, left to right, by recursive descent.
//
// Each function below answers, for the text it reads, what the check of the
// same name would answer, in one of three ways:
//   kYes      the check accepts it; the string arguments it records have
//             been recorded, and it writes no message on the way;
//   kNo       the check refuses it and writes nothing at all (the element
//             trials that end silently, a condition with a "(" left open);
//   kUnsure   anything else: a refusal with a message, or a text this
//             recognizer does not follow. The statement then goes to the
//             rules.
//
// The rules cut a text into parts and check each part again, at every level
// of nesting. The recognizer reads a statement once instead: an operand is
// read as a token, an argument as a region that ends at its "," or ")", and
// a call's arguments as they come, each checked by its parameter's mode
// from what the one reading found. This gives the rules' answers only where
// the rules' cuts fall where the reading's do, so it keeps to plain texts:
// no carets, no comments, no brackets that close nothing, no comparison or
// logic characters inside an operator expression, quoted strings without
// operator characters, no script function calls. Everything else is "not
// sure".
#include "checker/Recognizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checker/ElementRules.h"
#include "checker/Grammar.h"
#include "checker/SharedRules.h"
#include "checker/StringArgs.h"
#include "common/TextScan.h"

namespace recognizer {

// The exact-name lookups of a view in the checker's tables, the same the
// rules make.
class CTables {
 public:
  static const FunctionDef* FindFunction(CSyntaxChecker& checker, std::u16string_view name) {
    return checker.FindFunction(name);
  }

  // Calls each(type, rule) for the element kinds of nodeTypes in the
  // dispatch's order, until one call gives true; rule() asks that kind's
  // rule of the dispatch's own table on text.
  template <class Each>
  static void EachKind(CSyntaxChecker& checker, int32_t nodeTypes, std::u16string_view text, Each&& each) {
    CSyntaxChecker::EachKindOf(nodeTypes, [&checker, text, &each](const CSyntaxChecker::ElementKind& kind) {
      const auto rule = [&checker, &kind, text] {
        CString message;
        return kind.accepts(checker, text, message);
      };
      return each(kind.type, rule);
    });
  }
};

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
using grammar::IsArithmetic;
// The characters the operator check replaces or holds wherever they stand.
bool IsComparisonLogicOrCaret(char16_t ch) {
  return ch == u'=' || ch == u'!' || ch == u'<' || ch == u'>' || ch == u'|' || ch == u'&' || ch == u'^';
}
// The marking's blanks are the only white space read inside an operator
// expression.
using rules::IsMarkingBlank;
using textscan::BeginsWith;
using textscan::Contains;
using textscan::Find;
using textscan::IsDigit;

size_t SkipBlanks(Text text, size_t pos) {
  while (pos < text.size() && IsMarkingBlank(text[pos])) ++pos;
  return pos;
}

// The characters that end a name or number token: white space, operator,
// bracket, argument, affix and quote characters, and the comparison, logic
// and caret characters that an operator expression may not hold.
class CDelimiters {
 public:
  constexpr CDelimiters() : m_is() {
    // The literal's own terminating NUL is one too: the operator marking
    // takes a NUL before a "-" for nothing at all, so a NUL is never read
    // inside an operator expression.
    for (const char16_t ch : u" \t\r\n\v\f+-*/(),;\"^=!<>|&{}?") m_is[ch] = true;
  }
  constexpr bool Has(char16_t ch) const { return ch < 0x80 && m_is[ch]; }

 private:
  bool m_is[0x80];
};
constexpr CDelimiters kDelimiters;

// The index of the first delimiter of text at or after pos, or its size.
size_t TokenEnd(Text text, size_t pos) {
  pos = textscan::SkipWordUnits(text, pos);
  while (pos < text.size() && !kDelimiters.Has(text[pos])) ++pos;
  return pos;
}

// The contents of a quoted string that the rules' cuts pass over: no
// operator, comparison, logic or caret character, and brackets that close
// within it (the cuts count brackets inside quotes too).
bool IsPlainStringContent(Text content) {
  int parens = 0;
  int braces = 0;
  // Only the characters named here count; the walk visits them alone.
  textscan::MarkScan<u'+', u'-', u'*', u'/', u'=', u'!', u'<', u'>', u'|', u'&', u'^', u'(', u')', u'{', u'}'> stops(
      content.data(), 0, content.size());
  for (size_t i = stops.Next(); i < content.size(); i = stops.Next()) {
    const char16_t ch = content[i];
    if (IsArithmetic(ch) || IsComparisonLogicOrCaret(ch)) return false;
    switch (ch) {
      case u'(':
        ++parens;
        break;
      case u')':
        if (--parens < 0) return false;
        break;
      case u'{':
        ++braces;
        break;
      case u'}':
        if (--braces < 0) return false;
        break;
      default:
        break;
    }
  }
  return parens == 0 && braces == 0;
}

// Characters the operator check acts on anywhere in a text, brackets and
// quotes included: comparison, logic and caret characters, operator pairs,
// and braces that do not close in order (after a "}" that closes nothing,
// nothing stands at the top level). A region that holds any cannot be
// answered as an operator expression.
bool HasMarkedCharacters(Text text) {
  int braces = 0;
  textscan::MarkScan<u'=', u'!', u'<', u'>', u'|', u'&', u'^', u'{', u'}', u'+', u'-', u'*', u'/'> stops(text.data(), 0,
                                                                                                         text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    switch (text[i]) {
      case u'{':
        ++braces;
        break;
      case u'}':
        if (--braces < 0) return true;
        break;
      case u'+':
      case u'-':
      case u'*':
      case u'/':
        if (i + 1 < text.size() && grammar::FormsPairAfterOperator(text[i + 1])) return true;
        break;
      default:  // a comparison, logic or caret character
        return true;
    }
  }
  return braces != 0;
}

// The end of an argument that begins at pos, inside its call's
// parenthesis, as SplitCallArguments finds it; npos when the text ends
// first, or when the call's ")" stands inside quotes or braces.
size_t ArgumentEnd(Text text, size_t pos) {
  grammar::ArgumentDepth depth;
  depth.parens = 1;
  textscan::MarkScan<u'(', u')', u'{', u'}', u'"', u','> stops(text.data(), pos, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    if (depth.Step(text[i])) return i;
    if (depth.parens == 0) return npos;
  }
  return npos;
}

// The end of the argument list of a call whose "(" stands at open, as
// SplitCallArguments divides it: the ")" that ends its last argument, in
// one walk over its commas; npos as for ArgumentEnd.
size_t ArgumentListEnd(Text text, size_t open) {
  grammar::ArgumentDepth depth;
  depth.parens = 1;
  textscan::MarkScan<u'(', u')', u'{', u'}', u'"', u','> stops(text.data(), open + 1, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    if (depth.Step(text[i]) && text[i] == u')') return i;
    if (depth.parens == 0) return npos;
  }
  return npos;
}

// Whether a ")" comes before some "(" in text: such a text is no call to
// CEleFilterCheck.
bool ClosesThenOpens(Text text) {
  const size_t close = Find(text, u')');
  return close != npos && Find(text, u'(', close) != npos;
}

// A group "#{...}" whose first brace closes at its last character, with no
// "--": the operator marking leaves it as it is, so it is classified as a
// group. Braces are counted inside quotes too, as the marking counts them.
bool IsWholeGroup(Text text) {
  if (text.size() < 3 || !BeginsWith(text, u'#', u'{') || text.back() != u'}') return false;
  int depth = 0;
  textscan::MarkScan<u'{', u'}', u'-'> stops(text.data(), 1, text.size());
  for (size_t i = stops.Next(); i < text.size(); i = stops.Next()) {
    switch (text[i]) {
      case u'{':
        // Each level of braces costs the reading a level of its own, and a
        // walk of the group at that level: a group nested deeper than it
        // reads is left to the rules before its first level is read.
        if (++depth > kMaxDepth) return false;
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
// an empty piece there), until one is not kYes, and gives that answer.
template <class Check>
Verdict EachPiece(Text text, Check&& check) {
  Verdict verdict = kYes;
  textscan::EachPiece<u'^'>(text, [&](Text piece) {
    verdict = check(piece);
    return verdict == kYes;
  });
  return verdict;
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

// Where a region of a text ends.
enum Stop {
  kAtEnd,         // the end of the text
  kAtArgument,    // the "," or ")" that ends an argument
  kAtCloseParen,  // the ")" that closes a parenthesised operand
};

// What the classification and the checks make of a region: a statement,
// an argument, a branch body.
struct CRegion {
  // Set by the reader's caller: the region fills a slot that takes an
  // element, where only its extent, whether it is one call and that call's
  // answer count. Its other operands are then not classified, and the
  // operator check's answer is left not sure.
  bool elementOnly = false;
  Text text;                              // trimmed
  size_t end = 0;                         // where it stopped in the text read
  int32_t affixes = 0;                    // of the classification
  bool call = false;                      // its body is one call of a system function
  const FunctionDef* function = nullptr;  // with call: the function of that call
  Verdict verdict = kUnsure;              // the call check's, or the operator check's
  bool allConstant = true;                // of the operator check
  // Some of its text was passed over by the operator reading: the
  // argument lists of calls whose arguments are not checked, and condition
  // arguments. The operator check acts on characters there when
  // HasMarkedCharacters finds any in the region's text (nowhere else in it
  // has the reading let one pass). Asked only where it counts: a region
  // that is one call is not marked.
  bool unread = false;
};

// One operand as the operator check sees it.
struct COperand {
  Verdict verdict = kUnsure;
  bool constant = false;
  bool call = false;  // a call of a system function
  bool parenthesised = false;
};

class CRecognizer {
 public:
  explicit CRecognizer(CSyntaxChecker& checker) : m_checker(checker) {}

  // CheckExpression of a whole text.
  Verdict Statement(Text text, ExprContext context);

 private:
  bool Region(Text text, size_t pos, Stop stop, CRegion& out);
  bool LoneToken(Text text, size_t pos, CRegion& out);
  bool Operators(Text text, size_t pos, Stop stop, CRegion& out, COperand& single, int& operands);
  size_t Operand(Text text, size_t pos, CRegion& out, COperand& operand);
  static void StringOperand(COperand& operand);
  static void TokenOperand(Text token, COperand& operand);
  size_t Call(Text text, size_t open, const FunctionDef& def, Verdict& verdict, bool& unread);
  Verdict Expression(const CRegion& region, ExprContext context);
  Verdict RegionElement(const CRegion& region, int32_t nodeTypes);
  Verdict Element(Text text, int32_t nodeTypes);
  Verdict Element(Text text, int32_t nodeTypes, CRegion& region);
  Verdict Condition(Text text);
  Verdict CompactCondition(char16_t* buffer, size_t length, bool part);
  Verdict Comparison(char16_t* data, size_t size);
  Verdict TruthCall(Text text);
  Verdict Group(Text text);
  Verdict Branch(Text text, int& defaults);

  const FunctionDef* FindFunction(Text name);

  CSyntaxChecker& m_checker;
  int m_depth = 0;
};

const FunctionDef* CRecognizer::FindFunction(Text name) { return CTables::FindFunction(m_checker, name); }

// CheckExpression of a text whose extent is known: a statement or a branch
// body. Branches and groups are told here; the rest is read as a region.
Verdict CRecognizer::Statement(Text text, ExprContext context) {
  if (text.empty()) return kUnsure;
  // The body begins where the text does, after a "?" and white space: only
  // a body that begins with "->" or "#{" is told apart from a region.
  size_t start = 0;
  while (start < text.size() && textscan::IsSpace(text[start])) ++start;
  if (start < text.size() && text[start] == grammar::kPrefix)
    while (++start < text.size() && textscan::IsSpace(text[start])) {
    }
  const Text rest = text.substr(start);
  if (BeginsWith(rest, u'-', u'>') || BeginsWith(rest, u'#', u'{')) {
    const grammar::Affixed affixed = grammar::StripAffixes(text);
    const Text body = affixed.body;
    if (body.size() > 2 && BeginsWith(body, u'-', u'>')) return kYes;  // a branch is not checked
    if (body.size() > 2 && BeginsWith(body, u'#', u'{')) {
      if (!IsWholeGroup(body)) return kUnsure;
      return grammar::AffixesFit(FormGroup, context, affixed.affixes) ? Group(body) : kUnsure;
    }
  }
  CRegion region;
  if (!Region(text, 0, kAtEnd, region) || region.end != text.size()) return kUnsure;
  return Expression(region, context);
}

// CheckExpression of a region read by Region.
Verdict CRecognizer::Expression(const CRegion& region, ExprContext context) {
  if (region.call) return grammar::AffixesFit(FormCall, context, region.affixes) ? region.verdict : kUnsure;
  if (region.verdict != kYes || (region.unread && HasMarkedCharacters(region.text))) return kUnsure;
  // Constants take no prefix; anything else in a formal parameter must.
  const bool fit = grammar::AffixesFit(FormExpression, context, region.affixes);
  if (region.allConstant && fit) return kUnsure;
  if (context == ContextFormalParam && !region.allConstant && !fit) return kUnsure;
  return kYes;
}

// Reads a region from pos: the classification's affixes, and its body as
// an operator expression or one call, up to where stop says it ends. False:
// not sure.
bool CRecognizer::Region(Text text, size_t pos, Stop stop, CRegion& out) {
  const size_t size = text.size();
  while (pos < size && textscan::IsSpace(text[pos])) ++pos;
  const bool prefixed = pos < size && text[pos] == grammar::kPrefix;
  if (stop == kAtArgument && !prefixed && LoneToken(text, pos, out)) return true;
  const size_t begin = pos;
  if (prefixed) {
    out.affixes |= AffixPrefix;
    pos = SkipBlanks(text, pos + 1);
  }
  // Branches and groups are read only as whole statements and bodies.
  if (BeginsWith(text.substr(pos), u'-', u'>') || BeginsWith(text.substr(pos), u'#', u'{')) return false;
  COperand single;
  int operands = 0;
  if (!Operators(text, pos, stop, out, single, operands)) return false;
  pos = out.end;
  if (pos < size && text[pos] == grammar::kSuffix) {
    if (stop == kAtCloseParen) return false;
    out.affixes |= AffixSuffix;
    pos = SkipBlanks(text, pos + 1);
    const bool ends = stop == kAtEnd ? pos == size : pos < size && (text[pos] == u',' || text[pos] == u')');
    if (!ends) return false;
    out.end = pos;
  }
  out.text = textscan::Trimmed(text.substr(begin, pos - begin));
  if (operands == 1 && single.call) {
    out.call = true;
    out.verdict = single.verdict;
  }
  return true;
}

// The most common arguments of an element slot, one name or number token
// or one quoted string between blanks before its "," or ")", read as
// Region would read them but without the operator reading around them: the
// same extent and text, no call, and the operator check's answer that of
// the one operand (left not sure in an element slot, as Region leaves it
// there). False: the argument is anything else (the token is followed by
// "(" or an operator, the string holds what the operator reading refuses,
// or there is no token), and Region reads it.
bool CRecognizer::LoneToken(Text text, size_t pos, CRegion& out) {
  // The operator reading holds a level of its own.
  if (m_depth + 1 > kMaxDepth) return false;
  const size_t size = text.size();
  while (pos < size && textscan::IsSpace(text[pos])) ++pos;
  size_t end = pos;
  if (pos < size && text[pos] == u'"') {
    // A quoted string, on the terms the operator reading takes one.
    const size_t close = textscan::FindFirstOf<u'"'>(text.data(), pos + 1, size);
    if (close == size || !IsPlainStringContent(text.substr(pos + 1, close - pos - 1))) return false;
    end = close + 1;
  } else {
    // A bracket, "?" or "-" first is a delimiter: no token then.
    end = TokenEnd(text, pos);
    if (end == pos || textscan::IsSpace(text[end - 1])) return false;
  }
  const size_t stop = SkipBlanks(text, end);
  if (stop == size || (text[stop] != u',' && text[stop] != u')')) return false;
  out.text = text.substr(pos, end - pos);
  out.end = stop;
  out.verdict = kUnsure;
  out.allConstant = false;
  // Elsewhere the operator check's answer counts: that of its one operand.
  if (!out.elementOnly) {
    COperand operand;
    if (text[pos] == u'"')
      StringOperand(operand);
    else
      TokenOperand(out.text, operand);
    out.verdict = operand.verdict;
    out.allConstant = operand.constant;
  }
  return true;
}

// The operator check of a body that begins at pos: operands cut at "+",
// "-", "*" and "/". A "-" where an operand begins is unary and belongs to a
// number. Stops at the end that stop names, or at a ";"; out.end is where.
// single is the operand when there is only one. False: the text cannot be
// read; an operand the check would not take leaves out.verdict not sure.
bool CRecognizer::Operators(Text text, size_t pos, Stop stop, CRegion& out, COperand& single, int& operands) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return false;
  const size_t size = text.size();
  out.allConstant = true;
  out.verdict = kYes;
  for (;;) {
    COperand operand;
    pos = Operand(text, SkipBlanks(text, pos), out, operand);
    if (pos == npos) return false;
    // An operand the operator check would not take may still be an element
    // of its slot as a whole: the reading goes on.
    if (operand.verdict != kYes) out.verdict = kUnsure;
    if (!operand.constant) out.allConstant = false;
    if (++operands == 1) single = operand;
    pos = SkipBlanks(text, pos);
    if (pos == size) {
      if (stop != kAtEnd) return false;
      break;
    }
    const char16_t ch = text[pos];
    if (ch == grammar::kSuffix) break;
    if (ch == u')' && stop != kAtEnd) break;
    if (ch == u',' && stop == kAtArgument) break;
    if (!IsArithmetic(ch)) return false;
    // Every pair of operator characters is an illegal pair.
    if (pos + 1 < size && (IsArithmetic(text[pos + 1]) || text[pos + 1] == u'=')) return false;
    ++pos;
  }
  out.end = pos;
  return true;
}

// One operand at pos: a quoted string, a parenthesised expression, a number,
// a call of a system function, or a name (a member, a global member or a
// name like a member). Returns the index after it, or npos.
size_t CRecognizer::Operand(Text text, size_t pos, CRegion& out, COperand& operand) {
  const size_t size = text.size();
  if (pos == size) return npos;
  const char16_t first = text[pos];
  if (first == u'"') {
    const size_t close = textscan::FindFirstOf<u'"'>(text.data(), pos + 1, size);
    if (close == size || !IsPlainStringContent(text.substr(pos + 1, close - pos - 1))) return npos;
    StringOperand(operand);
    return close + 1;
  }
  if (first == u'(') {
    // Parenthesised: the inside is checked as an expression. The check
    // strips every pair of parentheses around the operand, so an inside
    // that begins with "(" and ends with ")" must be one such operand.
    CRegion inner;
    inner.elementOnly = out.elementOnly;
    COperand innerSingle;
    int innerOperands = 0;
    if (!Operators(text, pos + 1, kAtCloseParen, inner, innerSingle, innerOperands)) return npos;
    if (inner.verdict != kYes && !out.elementOnly) return npos;
    if (inner.end == size || text[inner.end] != u')') return npos;
    const Text inside = textscan::Trimmed(text.substr(pos + 1, inner.end - pos - 1));
    if (inside.front() == u'(' && inside.back() == u')' && !(innerOperands == 1 && innerSingle.parenthesised))
      return npos;
    out.unread |= inner.unread;
    operand.verdict = kYes;
    operand.constant = inner.allConstant;
    operand.parenthesised = true;
    return inner.end + 1;
  }
  // A name or number runs up to the next delimiter; a unary minus only
  // before a digit.
  size_t end = pos;
  if (first == u'-') {
    if (pos + 1 == size || !IsDigit(text[pos + 1])) return npos;
    ++end;
  }
  end = TokenEnd(text, end);
  if (end == pos) return npos;
  const Text token = text.substr(pos, end - pos);
  // White space beyond ASCII would be trimmed away by the check.
  if (textscan::IsSpace(token.back())) return npos;
  if (end < size && text[end] == u'(') {
    const FunctionDef* def = first == u'-' ? nullptr : FindFunction(token);
    if (!def) return npos;  // script functions and unknown names are left to the rules
    bool unread = false;
    const size_t after = Call(text, end, *def, operand.verdict, unread);
    out.unread |= unread;
    operand.call = true;
    out.function = def;
    return after;
  }
  if (out.elementOnly) return end;
  TokenOperand(token, operand);
  return end;
}

// The operator check of an operand that is a quoted string, one the
// reading takes: a constant it accepts.
void CRecognizer::StringOperand(COperand& operand) {
  operand.verdict = kYes;
  operand.constant = true;
}

// The operator check of an operand that is a name or number token, not a
// call: a number is a constant, and no element check but the member rules
// can take anything else.
void CRecognizer::TokenOperand(Text token, COperand& operand) {
  if (rules::IsNumberConstant(token)) {
    operand.verdict = kYes;
    operand.constant = true;
    return;
  }
  operand.verdict =
      rules::IsMemberText(token) || rules::IsGlobalMemberText(token) || grammar::IsMemberLike(token) ? kYes : kUnsure;
}

// CheckFunctionCall of the call of def whose "(" stands at open; each
// argument is read as it comes and checked by its parameter's mode.
// Returns the index after the closing ")", or npos.
size_t CRecognizer::Call(Text text, size_t open, const FunctionDef& def, Verdict& verdict, bool& unread) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return npos;
  verdict = kUnsure;
  if (def.paramCount == 0) {
    // The arguments are not looked at; only where the call ends counts.
    const size_t close = ArgumentListEnd(text, open);
    if (close == npos) return npos;
    unread = true;
    verdict = kYes;
    return close + 1;
  }
  if (def.paramCount < 0 || def.paramCount > FunctionDef::kMaxParams) return npos;

  CStringArgRecorder strings(m_checker.m_strStringArgs);
  const bool round = textscan::Equal(def.name.View(), grammar::kRound);
  size_t pos = open + 1;
  for (int i = 0; i < def.paramCount; ++i) {
    const ParamDef& param = def.params[i];
    size_t end = npos;
    if (param.mode == ParamCondition) {
      end = ArgumentEnd(text, pos);
      if (end == npos) return npos;
      const Text argument = textscan::Trimmed(text.substr(pos, end - pos));
      unread = true;
      const Verdict condition = Condition(argument);
      if (condition == kUnsure) return npos;
      if (condition == kNo && Element(argument, param.nodeTypes) != kYes) return npos;
    } else {
      CRegion region;
      region.elementOnly = param.mode == ParamElement;
      if (!Region(text, pos, kAtArgument, region)) return npos;
      end = region.end;
      unread |= region.unread;
      switch (param.mode) {
        case ParamElement:
          if (RegionElement(region, param.nodeTypes) != kYes) return npos;
          if (param.nodeTypes == e_const_string) strings.Record(region.text);
          // round takes no negative argument.
          if (round && Contains(region.text, u'-')) return npos;
          break;
        case ParamFormal:
          if (Expression(region, ContextFormalParam) != kYes) return npos;
          break;
        case ParamExpression: {
          // The element trial only decides whether a string is recorded,
          // which it does for a slot of strings alone, and otherwise only
          // matters where it is not sure. Of the kinds, only the call kind
          // can be not sure of a region the operator check would take: the
          // constant kinds answer yes or no, and the expression kind is not
          // sure only of a call whose reading failed, and then there is no
          // region. So elsewhere the trial asks the call kind alone.
          const int32_t trial = param.nodeTypes == e_const_string ? e_const_string : param.nodeTypes & e_filter_func;
          const Verdict element = RegionElement(region, trial);
          if (element == kUnsure) return npos;
          if (element == kYes && param.nodeTypes == e_const_string) strings.Record(region.text);
          if (Expression(region, ContextExprParam) != kYes) return npos;
          break;
        }
        default:
          return npos;  // an unknown mode: left to the rules
      }
    }
    // As many arguments as parameters: a "," between them, a ")" after.
    if (text[end] != (i + 1 < def.paramCount ? u',' : u')')) return npos;
    pos = end + 1;
  }
  strings.Settle();
  verdict = kYes;
  return pos;
}

// CheckTypedElement of a region read by Region: the kinds in bit order, the
// first acceptance ends the search. Bits 10 and above are never tried; they
// only keep a refusal from ending it early, with the same result.
Verdict CRecognizer::RegionElement(const CRegion& region, int32_t nodeTypes) {
  const Text text = region.text;
  if (text.empty()) return kNo;
  Verdict verdict = kNo;
  CTables::EachKind(m_checker, nodeTypes, text, [&](int32_t type, auto&& rule) {
    switch (type) {
      case e_filter_func:
        // CEleFilterCheck refuses, writing nothing, a text without ")" or
        // with a "(" after a ")", whatever else it holds.
        if (!Contains(text, u')') || ClosesThenOpens(text)) return false;
        // Only a text that is one call, without affixes, reaches the call
        // check through CEleFilterCheck as the reading did.
        if (!region.call || region.affixes != 0) {
          verdict = kUnsure;
          return true;
        }
        verdict = region.verdict == kYes ? kYes : kUnsure;
        return true;
      case e_expression:
        // A call or a group, checked without its affixes.
        if (!region.call) return false;
        verdict = region.verdict == kYes ? kYes : kUnsure;
        return true;
      default:
        // The constant kinds: the dispatch's own rule.
        if (!rule()) return false;
        verdict = kYes;
        return true;
    }
  });
  return verdict;
}

// CheckTypedElement of a trimmed text of a condition.
Verdict CRecognizer::Element(Text text, int32_t nodeTypes) {
  CRegion region;
  return Element(text, nodeTypes, region);
}

// The same, giving the region read: a call's function among the rest.
Verdict CRecognizer::Element(Text text, int32_t nodeTypes, CRegion& region) {
  if (text.empty()) return kNo;
  // Only the call and expression kinds need the text read as a region; a
  // text without "(" is neither.
  region.elementOnly = true;
  if ((nodeTypes & (e_filter_func | e_expression)) && Contains(text, u'(')) {
    if (BeginsWith(text, u'#', u'{') || BeginsWith(text, u'-', u'>')) return kUnsure;
    if (!Region(text, 0, kAtEnd, region) || region.end != text.size()) return kUnsure;
  } else {
    region.text = text;
    region.verdict = kNo;
  }
  return RegionElement(region, nodeTypes);
}

// CheckConditionBody: the condition without its blanks and grouping
// parentheses, then its "||"/"&&" parts, its comparison operands, or its
// single operand.
Verdict CRecognizer::Condition(Text text) {
  text = textscan::Trimmed(text);
  if (text.size() > kMaxConditionLength) return kUnsure;
  // The copy without blanks, taken a run at a time.
  char16_t buffer[kMaxConditionLength];
  size_t length = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t blank = textscan::FindFirstOf<u' ', u'^'>(text.data(), i, text.size());
    if (blank < text.size() && text[blank] == u'^') return kUnsure;
    std::copy(text.data() + i, text.data() + blank, buffer + length);
    length += blank - i;
    i = blank + 1;
  }
  return CompactCondition(buffer, length, false);
}

// CheckConditionBody of a condition already without blanks, in place: the
// parts of a "||"/"&&" condition are conditions of their own, and removing
// their blanks again would change nothing. part: a part of such a condition,
// which holds no "||" or "&&" (the walk over the whole condition marked
// every one, inside its parentheses too).
Verdict CRecognizer::CompactCondition(char16_t* buffer, size_t length, bool part) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;

  // Parentheses that open the condition or follow "||"/"&&" and close
  // before "||", "&&" or the end only group: they become blanks.
  uint16_t open[kMaxConditionLength];
  size_t depth = 0;
  bool strayClose = false;
  textscan::MarkScan<u'(', u')'> parens(buffer, 0, length);
  for (size_t i = parens.Next(); i < length; i = parens.Next()) {
    if (buffer[i] == u'(') {
      if (strayClose) return kNo;
      open[depth++] = static_cast<uint16_t>(i);
      if (i == 0 || grammar::IsLogic(buffer[i - 1])) buffer[i] = u' ';
    } else {
      if (depth == 0) {
        strayClose = true;
        continue;
      }
      const size_t p = open[--depth];
      strayClose = false;
      if (p == 0 ? i + 1 == length || grammar::IsLogic(buffer[i + 1]) : grammar::IsLogic(buffer[p - 1]))
        buffer[i] = u' ';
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
  if (!part) {
    textscan::MarkScan<u'|', u'&'> logicChars(data, 0, size);
    for (size_t i = logicChars.Next(); i + 1 < size; i = logicChars.Next()) {
      if (data[i + 1] != data[i]) continue;
      if (i == 0) return kUnsure;  // a part that begins with one
      data[i] = data[i + 1] = u'^';
      logicChars.SkipTo(i + 2);
      logic = true;
    }
  }
  if (logic) {
    return EachPiece(Text(data, size), [this, data](Text piece) {
      piece = textscan::Trimmed(piece);
      return CompactCondition(data + (piece.data() - data), piece.size(), true);
    });
  }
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
  textscan::MarkScan<u'=', u'!', u'>', u'<'> stops(data, 0, size);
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
    const Verdict constant = Element(operand, grammar::kComparisonOperandTypes);
    if (constant != kNo) return constant == kYes ? kYes : kUnsure;
    return TruthCall(operand);
  });
}

// An operand of a condition that must be a call of a function that returns
// a truth value.
// A call the element check accepts is one call, from the text's first
// character, of the function named before its first "(": the reading has
// looked that function up already.
Verdict CRecognizer::TruthCall(Text text) {
  CRegion region;
  if (Element(text, e_filter_func, region) != kYes) return kUnsure;
  const FunctionDef* def = region.function;
  return def && (def->returnValue & grammar::kTruthReturnTypes) ? kYes : kUnsure;
}

// CheckConditionGroup of a whole group: its inside cut into branches by
// the rules' own walk.
Verdict CRecognizer::Group(Text text) {
  const CLevel level(m_depth);
  if (level.TooDeep()) return kUnsure;
  const Text inside = textscan::Trimmed(text.substr(2, text.size() - 3));
  TextSlots<grammar::kBranchSlots> branches;
  const int32_t count = rules::WalkBranches(inside, grammar::kBranchSlots,
                                            [&branches](int32_t i, Text branch) { branches.Set(i, branch); });
  if (count <= 0) return kUnsure;  // no branch, or a fault of the split
  int defaults = 0;
  for (int32_t i = 0; i < count; ++i)
    if (Branch(textscan::Trimmed(branches[i]), defaults) != kYes) return kUnsure;
  return kYes;
}

// CheckConditionBranch of "-> condition : body;". A group's one default
// branch has an empty condition.
Verdict CRecognizer::Branch(Text text, int& defaults) {
  if (!BeginsWith(text, u'-', u'>') || text.size() < 3 || text.back() != u';') return kUnsure;
  const Text inner = textscan::Trimmed(text.substr(2, text.size() - 3));
  const size_t colon = Find(inner, u':');
  const Text condition = textscan::Trimmed(colon != npos ? inner.substr(0, colon) : Text());
  const Text body = textscan::Trimmed(colon != npos ? inner.substr(colon + 1) : inner);
  if (condition.empty()) {
    if (defaults++ > 0) return kUnsure;
  } else if (Condition(condition) != kYes) {
    return kUnsure;
  }
  // A body that is a group is told as a whole group or not at all.
  if (body.empty() || body.front() == grammar::kPrefix) return kUnsure;
  return Statement(body, ContextPlain);
}

}  // namespace

bool Accepts(CSyntaxChecker& checker, std::u16string_view text, ExprContext context) {
  // A block comment would cut the statement; without "/*" nothing is cut,
  // in the statement or in any part of it.
  for (size_t i = textscan::FindFirstOf<u'/'>(text.data(), 0, text.size()); i + 1 < text.size();
       i = textscan::FindFirstOf<u'/'>(text.data(), i + 1, text.size()))
    if (text[i + 1] == u'*') return false;
  // The string arguments are recorded as the rules record them; when the
  // answer is not sure, the list is given back as it was (a check only
  // appends to it and rewrites what it appended).
  const int before = checker.m_strStringArgs.GetLength();
  CRecognizer recognizer(checker);
  if (recognizer.Statement(text, context) == kYes) return true;
  if (before == 0)
    checker.m_strStringArgs.Empty();
  else
    checker.m_strStringArgs.Truncate(before);
  return false;
}

}  // namespace recognizer
