// The KQS syntax checker: the one header its callers include.
//
// A KQS statement is an optional prefix modifier "?", a body and an optional
// suffix ";". The body is an operator expression, a call of a system function,
// a condition group "#{ -> cond : body; ... }" or a branch "->...".
//
// How a caller uses the checker:
//   1. Fill the function table and the keyword set (AddFunction, AddKeyword)
//      before the first check and leave them unchanged while checking.
//   2. Set m_strCurFunction to the name of the script function whose
//      statements it hands over (for the self-call warning).
//   3. Empty m_strError, hand a whole statement to
//      CheckExpression(statement, ContextPlain), and on false read
//      m_strError. It may be empty: some refusals write no message.
//
// Checks never throw and never empty m_strError. A checker is used by one
// thread at a time; two threads need two checkers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "checker/CheckerScratch.h"
#include "common/CString.h"

// Element kinds, one bit each. Operand, argument and condition places allow
// a set of them.
enum NodeType {
  e_filter_func = 1,
  e_const_string = 2,
  e_const_float = 4,
  e_const_integer = 8,
  e_const_keyword = 16,
  e_const_member = 32,
  e_const_member_g = 64,
  e_expression = 128,
  e_const_secstring = 256,
};

// Return type of a system function, one bit each. A function may stand in a
// condition when its return type has a bit in common with
// return_bool | return_integer.
enum ReturnType {
  return_void = 1,
  return_bool = 2,
  return_integer = 4,
  return_string = 8,
  return_float = 16,
  return_double = 32,
};

// How the argument in one parameter slot is checked.
enum ParamMode {
  ParamElement = 0,     // an element of the slot's node types
  ParamFormal = 1,      // a formal-parameter expression ("?" in front)
  ParamExpression = 2,  // an expression argument
  ParamCondition = 3,   // a condition, or else an element of the node types
};

// The form of a statement body.
enum StatementForm {
  FormExpression = 1,
  FormCall = 2,
  FormBranch = 4,
  FormGroup = 8,
};

// Affix bits of a statement.
enum StatementAffix {
  AffixPrefix = 1,  // a leading "?"
  AffixSuffix = 2,  // a trailing ";"
};

// The place of a text handed to CheckExpression.
enum ExprContext {
  ContextPlain = 0,        // a whole statement, an element, a branch body
  ContextFormalParam = 1,  // an argument in a ParamFormal slot
  ContextExprParam = 3,    // an argument in a ParamExpression slot
};

struct ParamDef {
  int32_t mode = ParamElement;  // a ParamMode
  int32_t nodeTypes = 0;        // a NodeType bit set
};

struct FunctionDef {
  static const int kMaxParams = 8;
  CString name;                 // equal to its key in m_mapFunctions
  int32_t paramCount = 0;       // 0 to 8; 0: arguments are not checked at all
  ParamDef params[kMaxParams];  // slots at and beyond paramCount are not read
  int32_t returnValue = 0;      // a ReturnType
};

// Builds a FunctionDef from its parameter slots, in order (at most 8; more
// are dropped).
FunctionDef MakeFunctionDef(const CString& name, int32_t returnValue, std::initializer_list<ParamDef> params);

// A function table and keyword set that several checkers share, read only:
// a caller with many threads fills one and hands it to each checker instead
// of a copy.
struct CCheckerTables {
  std::unordered_map<CString, FunctionDef> functions;
  std::unordered_map<CString, int> keywords;  // only membership counts
};

class CSyntaxChecker;
namespace recognizer {
class CTables;
}

// An element check: decides whether one element text is of its kind.
class IEleCheckFunc {
 public:
  virtual ~IEleCheckFunc() = default;
  // text: the element (the check works on its own copy); message: a text of
  // the caller's into which a check may describe its failure.
  virtual bool Check(CString text, CString* message) = 0;
};

class ICheckEleFactory {
 public:
  virtual ~ICheckEleFactory() = default;
  virtual void CreateCheck(std::unique_ptr<IEleCheckFunc>& holder, int32_t type, CSyntaxChecker* checker) = 0;
};

// Makes the element check of exactly one NodeType value into holder
// (destroying a different check it held); any other type leaves holder as it
// was.
class CCheckEleFactory : public ICheckEleFactory {
 public:
  void CreateCheck(std::unique_ptr<IEleCheckFunc>& holder, int32_t type, CSyntaxChecker* checker) override;
};

// The element checks, by node type.
class CEleFilterCheck : public IEleCheckFunc {  // e_filter_func: a call
 public:
  explicit CEleFilterCheck(CSyntaxChecker* checker) : m_pChecker(checker) {}
  bool Check(CString text, CString* message) override;

 private:
  CSyntaxChecker* m_pChecker;
};

class CCStringEleCheck : public IEleCheckFunc {  // e_const_string
 public:
  bool Check(CString text, CString* message) override;
};

class CEleFloatCheck : public IEleCheckFunc {  // e_const_float
 public:
  bool Check(CString text, CString* message) override;
};

class CEleIntCheck : public IEleCheckFunc {  // e_const_integer
 public:
  bool Check(CString text, CString* message) override;
};

class CEleKeyWordCheck : public IEleCheckFunc {  // e_const_keyword
 public:
  explicit CEleKeyWordCheck(CSyntaxChecker* checker) : m_pChecker(checker) {}
  bool Check(CString text, CString* message) override;

 private:
  CSyntaxChecker* m_pChecker;
};

class CMemEleCheck : public IEleCheckFunc {  // e_const_member
 public:
  bool Check(CString text, CString* message) override;
};

class CEleMemberGCheck : public IEleCheckFunc {  // e_const_member_g
 public:
  bool Check(CString text, CString* message) override;
};

class CEleExpressionCheck : public IEleCheckFunc {  // e_expression
 public:
  explicit CEleExpressionCheck(CSyntaxChecker* checker) : m_pChecker(checker) {}
  bool Check(CString text, CString* message) override;

 private:
  CSyntaxChecker* m_pChecker;
};

class CContainSecEleCheck : public IEleCheckFunc {  // e_const_secstring
 public:
  bool Check(CString text, CString* message) override;
};

class CSyntaxChecker {
 public:
  // Deeper nesting than this (parenthesised operands, calls in arguments,
  // operands and conditions, groups in branch bodies) is refused with
  // "表达式嵌套层数超过%d层" rather than risking the host's stack.
  static constexpr int kMaxNestingDepth = 64;

  // The caller's tables.
  std::unordered_map<CString, FunctionDef> m_mapFunctions;
  std::unordered_map<CString, int> m_mapKeywords;  // only membership counts

  CString m_strCurFunction;  // the script function being checked
  CString m_strStringArgs;   // "|c1|c2|...|": string arguments of calls
  CString m_strError;        // the last failed check's message

  // Whether CheckExpression first asks the fast one-pass recognizer
  // (checker/Recognizer.h). Off, every statement goes through the rules
  // alone; the answers are the same either way.
  bool m_bFastPath = true;

  // Filling the tables from code. A function replaces one of the same name.
  void AddFunction(const FunctionDef& def) { m_mapFunctions[def.name] = def; }
  void AddKeyword(const CString& keyword) { m_mapKeywords[keyword] = 1; }

  // Looks names up in shared tables instead of m_mapFunctions and
  // m_mapKeywords, which are then not read; null gives the checker its own
  // tables back. The tables must outlive the checks and stay unchanged
  // while any checker uses them; checks only compare their names, so
  // checkers on many threads may share them.
  void ShareTables(const CCheckerTables* tables) { m_pSharedTables = tables; }

  // Element dispatch: true when the trimmed text is accepted by the check of
  // at least one kind in nodeTypes, tried in bit order. Writes no message.
  bool CheckTypedElement(CString text, int32_t nodeTypes);

  // Trims text, strips one "?" and one ";" (reported in affixes) and returns
  // the StatementForm of the body.
  int32_t ClassifyStatement(CString& text, int32_t& affixes);
  // Checks a statement or expression in its place.
  bool CheckExpression(CString text, ExprContext context);
  // Checks an operator expression body; allConstant tells whether every
  // operand is a number or a quoted string.
  bool CheckOperatorExpression(CString text, bool& allConstant);
  // Checks a call of a system function against its FunctionDef.
  bool CheckFunctionCall(CString text);
  // Checks a whole condition group "#{...}".
  bool CheckConditionGroup(CString text);
  // Checks one branch "-> cond : body;"; defaultCount counts the group's
  // branches with an empty condition.
  bool CheckConditionBranch(CString text, int32_t* defaultCount);
  // Checks one condition.
  bool CheckConditionBody(CString text);

 private:
  friend class CNestingGuard;
  friend class CCheckMemo;
  friend class recognizer::CTables;  // the fast path's lookups (checker/Recognizer.cc)
  using TextView = std::u16string_view;

  // One element kind: the check CCheckEleFactory makes for it, and its rule
  // on a trimmed view, which that check's Check asks too.
  struct ElementKind {
    int32_t type;
    IEleCheckFunc* (*make)(CSyntaxChecker* checker);
    bool (*accepts)(CSyntaxChecker& checker, TextView text, CString& message);
  };
  static const ElementKind kElementKinds[9];
  // Calls each(kind) for the kinds of nodeTypes in bit order, until one call
  // gives true. The kinds stand at the index of their bit, so only the bits
  // that are set are visited; bits above 256 have no kind.
  template <class Each>
  static void EachKindOf(int32_t nodeTypes, Each&& each) {
    for (uint32_t bits = static_cast<uint32_t>(nodeTypes) & 0x1FFu; bits != 0; bits &= bits - 1)
      if (each(kElementKinds[__builtin_ctz(bits)])) return;
  }
  friend class CCheckEleFactory;
  friend class CEleFilterCheck;
  friend class CEleKeyWordCheck;
  friend class CEleExpressionCheck;

  // A statement as ClassifyStatement divides it: the body without its
  // affixes, its form and, for a call, the function it calls.
  struct Statement {
    TextView body;
    int32_t form = FormExpression;
    int32_t affixes = 0;
    const FunctionDef* function = nullptr;
  };

  // The checks on views of their texts. Every public operation hands a view
  // of its text on, and the checks hand each other views of parts of it; a
  // check that rewrites its own copy of a text holds it in a buffer of the
  // scratch pool while the checks nested in it look at views into it.
  bool TypedElement(TextView text, int32_t nodeTypes);
  Statement Classify(TextView text);
  bool Expression(TextView text, ExprContext context);
  bool ExpressionElement(TextView text);
  bool OperatorExpression(TextView text, bool& allConstant);
  bool OperatorBody(TextView text, bool& allConstant);
  bool Operand(TextView piece, bool& allConstant);
  bool PlainOperand(TextView piece, bool& allConstant);
  bool FunctionCall(TextView text, const FunctionDef& def);
  bool CallArguments(TextView text, const FunctionDef& def);
  bool FilterCall(TextView text, CString& message);
  bool ConditionGroup(TextView text);
  bool ConditionBranch(TextView text, int32_t& defaults);
  bool ConditionBody(TextView text);
  bool ConditionText(TextView condition);
  bool CalledNameIsCondition(TextView call);

  // Exact-name lookups of a view.
  const FunctionDef* FindFunction(TextView name);
  bool IsKeyword(TextView name);

  // Every write to m_strError, so that the call and group answers kept by
  // checker/CheckMemo.h know what a check did to it.
  void WriteError(const CErrorWrite& write);

  int m_nNestingDepth = 0;  // levels of nesting in the text being checked
  int m_nRunningChecks = 0;
  bool m_bNestingExceeded = false;
  CCheckerScratch m_scratch;
  const CCheckerTables* m_pSharedTables = nullptr;
};

// Character rules of the element checks.
bool IsNumberText(CString text);
bool HasSpecialChar(CString text);
int32_t CountDecimals(CString text);
bool EndsWithDigit(CString text);
bool DigitsBeforeLast(CString text);
// The integer and float constant rules of CEleIntCheck and CEleFloatCheck.
bool IsIntegerConstant(CString text);
bool IsFloatConstant(CString text);

// Operator marking: every top-level binary + - * / becomes "^".
void MarkOperators(CString& text);
// Whether MarkOperators would change text; marks a scratch copy of its own.
bool MarkOperatorsChanges(const CString& text);
// The nearest character before index that is not a space, tab, CR or LF, or 0.
char16_t PrevNonBlank(CString text, int32_t index);

// Statement helpers.
bool CheckAffixes(int32_t form, ExprContext context, int32_t affixes);
void StripBlockComment(CString& text);
void StripGroupBraces(CString& text);
bool IsWholeCall(CString text);

// Call helpers. SplitCallArguments returns the number of arguments, or -1
// when there are more than capacity.
int32_t SplitCallArguments(CString text, CString* slots, int32_t capacity);
bool IsPlainIdentifier(CString name);

// Condition group helpers. SplitConditionBranches returns the number of
// branches or a failure: kSplitBracketError, kSplitMissingColon,
// kSplitTooMany.
const int32_t kSplitBracketError = -1;
const int32_t kSplitMissingColon = -2;
const int32_t kSplitTooMany = -3;
int32_t SplitConditionBranches(CString text, CString* slots, int32_t capacity);
bool BlankGroupingParentheses(CString& text);
