// The checks of CSyntaxChecker on views of their texts.
//
// Every public operation of the checker takes its text as a CString and
// hands a view of it on; below that, checks pass views of parts of the text
// to each other instead of copies. A check that rewrites its own copy of a
// text (the operator check, the condition body check) writes it into a
// buffer of the checker's scratch pool, which it holds while the checks
// nested inside it look at views into it. So a view is valid for as long as
// the check it was handed to runs, and CStrings are made only for messages,
// the string-argument list and the public interface.
#pragma once

#include <string_view>

#include "checker/ElementRules.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

using TextView = std::u16string_view;

// A call's arguments as SplitCallArguments divides them: the first
// FunctionDef::kMaxParams of them, and how many there are in all.
struct CCallArguments {
  textscan::TextSlots<FunctionDef::kMaxParams> slots;
  int32_t count = 0;
};

class CCheckCore {
 public:
  // CheckTypedElement on a trimmed text.
  static bool TypedElement(CSyntaxChecker& checker, TextView text, int32_t nodeTypes);
  // Narrows text to the body, as ClassifyStatement does. For a call, *called
  // and *arguments (when given) receive the function it calls and its
  // arguments.
  static int32_t Classify(CSyntaxChecker& checker, TextView& text, int32_t& affixes,
                          const FunctionDef** called = nullptr, CCallArguments* arguments = nullptr);
  static bool Expression(CSyntaxChecker& checker, TextView text, ExprContext context);
  static bool ExpressionElement(CSyntaxChecker& checker, TextView text);
  static bool OperatorExpression(CSyntaxChecker& checker, TextView text, bool& allConstant);
  // called, when given, is the function that the name before the first "("
  // of text names, as the caller has already looked it up; arguments, when
  // given, are text's arguments.
  static bool FunctionCall(CSyntaxChecker& checker, TextView text, const FunctionDef* called = nullptr,
                           const CCallArguments* arguments = nullptr);
  // CEleFilterCheck::Check on a trimmed text; message may be null when
  // nobody reads it.
  static bool FilterCall(CSyntaxChecker& checker, TextView text, CString* message);
  static bool ConditionGroup(CSyntaxChecker& checker, TextView text);
  static bool ConditionBranch(CSyntaxChecker& checker, TextView text, int32_t* defaultCount);
  static bool ConditionBody(CSyntaxChecker& checker, TextView text);

  // Exact-name lookups of a view, through the checker's scratch key. Inside
  // a nested check, a function found once is found again without hashing.
  static const FunctionDef* FindFunction(CSyntaxChecker& checker, TextView name) {
    CFoundFunctions& recent = checker.m_scratch.foundFunctions;
    const bool nested = checker.m_nNestingDepth > 0;
    if (nested) {
      if (const FunctionDef* def = recent.Find(name)) return def;
    }
    CString& key = checker.m_scratch.lookupKey;
    key.SetText(name);
    const auto found = checker.m_mapFunctions.find(key);
    if (found == checker.m_mapFunctions.end()) return nullptr;
    if (nested) recent.Add(found->first, &found->second);
    return &found->second;
  }
  static bool IsKeyword(CSyntaxChecker& checker, TextView name) {
    CString& key = checker.m_scratch.lookupKey;
    key.SetText(name);
    return checker.m_mapKeywords.find(key) != checker.m_mapKeywords.end();
  }

  static CCheckerScratch& Scratch(CSyntaxChecker& checker) { return checker.m_scratch; }
};

// The statement helpers on views.
namespace rules {

// The text after StripBlockComment. noOpening, when given, tells whether
// the trimmed text holds no "/*" at all (and so came back as it was).
TextView StripComment(TextView text, bool* noOpening = nullptr);
bool WholeCall(TextView text);
// WholeCall of a trimmed text, dividing it into its arguments on the way.
bool WholeCall(TextView text, CCallArguments& arguments);
bool MarkingChanges(TextView text);
// The answer of MarkingChanges for a group whose first brace closes only at
// its last character, in one walk; false when text is no such group.
bool GroupMarkingKnown(TextView text, bool* changes);

}  // namespace rules
