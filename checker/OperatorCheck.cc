// The operator expression check and the marking of top-level operators.
#include <string>

#include "checker/CheckCore.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

namespace {

// Holds the text's own "^" while the text is cut, so that only the marks
// written here separate operands.
const char16_t kHeldCaret = u'\u00B2';
// Stands for a unary minus between the first and the last walk of the
// marking.
const char16_t kUnaryMinus = u'&';
const char16_t kMark = u'^';

// Operands may be calls, members, global members and expression elements.
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;

// Operator pairs the language refuses, in the order they are reported: the
// first of this list that occurs anywhere in the text is named.
const char16_t* const kIllegalPairs[] = {
    u"--", u"++", u"**", u"*/", u"/*", u"-+", u"+-", u"+*", u"+/", u"-*", u"-/", u"*+",
    u"*-", u"/+", u"/-", u"//", u"*=", u"+=", u"-=", u"/=", u"=*", u"=+", u"=-", u"=/",
};
const int kIllegalPairCount = sizeof kIllegalPairs / sizeof kIllegalPairs[0];

// The loops below run over every character of a text at every level of
// nesting, so they read the buffer directly and test characters inline.
#define KQS_IS_ARITHMETIC(ch) ((ch) == u'+' || (ch) == u'-' || (ch) == u'*' || (ch) == u'/')
#define KQS_IS_BLANK(ch) ((ch) == u' ' || (ch) == u'\t' || (ch) == u'\r' || (ch) == u'\n')

// The first pair of kIllegalPairs that occurs in text, or null. One walk:
// each adjacent pair of operator characters is ranked by its place in the
// list and the best rank wins.
const char16_t* FirstIllegalPair(const char16_t* text, size_t length) {
  int best = kIllegalPairCount;
  for (size_t i = 0; i + 1 < length && best > 0; ++i) {
    const char16_t a = text[i];
    const char16_t b = text[i + 1];
    if (!(KQS_IS_ARITHMETIC(a) || a == u'=') || !(KQS_IS_ARITHMETIC(b) || b == u'=')) continue;
    for (int rank = 0; rank < best; ++rank) {
      if (kIllegalPairs[rank][0] == a && kIllegalPairs[rank][1] == b) {
        best = rank;
        break;
      }
    }
  }
  return best < kIllegalPairCount ? kIllegalPairs[best] : nullptr;
}

// True when no bracket closes more than is open and every one is closed at
// the end.
bool BracketsBalance(const char16_t* text, size_t length) {
  int64_t parens = 0;
  int64_t braces = 0;
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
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

// The marking below on a text whose brackets balance, in one walk. Then the
// second walk ends where it starts (it counts a "(" only where the text
// opens one, and a ")" only while its own count is open, so its count never
// exceeds the depth, which ends at 0), the third walk starts at depth 0 and
// so sees the top level where the first one saw it, and a character's
// three changes can be made at once. The "--" of the last walk are paired
// left to right as the final characters are written. Only brackets,
// arithmetic operators and "&" are acted on; the runs between them are
// passed over, and only whether they hold a non-blank character counts.
void MarkBalancedOperatorsIn(char16_t* text, size_t length) {
  // The last non-blank character as the first walk leaves it: none, an
  // arithmetic operator, or anything else (a unary minus, held as "&",
  // among them).
  enum { kNothing, kArithmetic, kOther } prev = kNothing;
  int64_t depth = 0;      // parentheses and braces together
  bool openDash = false;  // the character acted on last is a final "-" not yet paired
  size_t next = 0;        // the index after the character acted on last
  // The walk changes only the character it acts on and the one before it,
  // so the characters ahead stay as they were tested.
  charscan::MarkScan<u'(', u')', u'{', u'}', u'-', u'+', u'*', u'/', kUnaryMinus> stops(text, 0, length);
  for (size_t i = stops.Next(); i < length; i = stops.Next()) {
    if (i != next) {
      openDash = false;
      for (size_t k = i; k-- > next;) {
        const char16_t passed = text[k];
        if (!KQS_IS_BLANK(passed)) {
          prev = kOther;
          break;
        }
      }
    }
    next = i + 1;
    bool dash = false;
    switch (text[i]) {
      case u'(':
      case u'{':
        ++depth;
        prev = kOther;
        break;
      case u')':
      case u'}':
        --depth;
        prev = kOther;
        break;
      case u'-':
        dash = true;
        if (depth == 0 && prev != kOther) {
          prev = kOther;  // unary: held as "&" and given back as "-"
          break;
        }
        if (depth == 0 && !(i + 1 < length && text[i + 1] == u'>')) {
          text[i] = kMark;  // binary; the arrow "->" stays
          dash = false;
        }
        prev = kArithmetic;
        break;
      case kUnaryMinus:
        if (depth == 0) {
          text[i] = u'-';
          dash = true;
        }
        prev = kOther;
        break;
      default:  // "+", "*", "/"
        if (depth == 0) text[i] = kMark;
        prev = kArithmetic;
        break;
    }
    if (dash && openDash) {
      text[i - 1] = text[i] = u'=';
      openDash = false;
    } else {
      openDash = dash;
    }
  }
}

// The marking on a buffer. The bracket counters are carried from one walk
// into the next, so a stray closing bracket keeps everything after it off
// the top level. balanced: BracketsBalance(text, length).
void MarkOperatorsIn(char16_t* text, size_t length, bool balanced) {
  if (balanced) {
    MarkBalancedOperatorsIn(text, length);
    return;
  }
  int64_t parens = 0;
  int64_t braces = 0;
  // First walk: a top-level "-" after an arithmetic operator, or with
  // nothing before it, is unary. "Before" is read in the text as changed so
  // far, so in "--b" only the first sign is unary.
  char16_t prev = 0;
  for (size_t i = 0; i < length; ++i) {
    const char16_t ch = text[i];
    switch (ch) {
      case u'(':
        ++parens;
        break;
      case u')':
        --parens;
        break;
      case u'{':
        ++braces;
        break;
      case u'}':
        --braces;
        break;
      case u'-':
        if (parens == 0 && braces == 0 && (prev == 0 || KQS_IS_ARITHMETIC(prev))) text[i] = kUnaryMinus;
        break;
      default:
        break;
    }
    if (!KQS_IS_BLANK(ch)) prev = text[i];
  }
  // Second walk, changing nothing: a "(" after an operand opens, a ")"
  // closes only while something is open. It only matters for unbalanced
  // text, through the counter the third walk starts from.
  prev = 0;
  for (size_t i = 0; i < length; ++i) {
    const char16_t ch = text[i];
    if (ch == u'(' && prev != 0 && !KQS_IS_ARITHMETIC(prev))
      ++parens;
    else if (ch == u')' && parens != 0)
      --parens;
    if (!KQS_IS_BLANK(ch)) prev = ch;
  }
  // Third walk: top-level operators become marks (the arrow "->" stays) and
  // unary minus signs, like every other top-level "&", become "-".
  for (size_t i = 0; i < length; ++i) {
    const char16_t ch = text[i];
    switch (ch) {
      case u'(':
        ++parens;
        continue;
      case u')':
        --parens;
        continue;
      case u'{':
        ++braces;
        continue;
      case u'}':
        --braces;
        continue;
      default:
        break;
    }
    if (parens != 0 || braces != 0) continue;
    if (KQS_IS_ARITHMETIC(ch) && !(ch == u'-' && i + 1 < length && text[i + 1] == u'>'))
      text[i] = kMark;
    else if (ch == kUnaryMinus)
      text[i] = u'-';
  }
  // Every "--" left, inside brackets too, becomes "==" (so "&&" ends as
  // "=="), left to right without overlap.
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] == u'-' && text[i + 1] == u'-') {
      text[i] = text[i + 1] = u'=';
      ++i;
    }
  }
}

bool HasArrow(const char16_t* text, size_t length) {
  for (size_t i = 0; i + 1 < length; ++i)
    if (text[i] == u'-' && text[i + 1] == u'>') return true;
  return false;
}

// A name like a member: no blank, no special character, and a first point
// that is neither its first nor its last character.
bool IsMemberLikeName(TextView piece) {
  const size_t point = textscan::Find(piece, u'.');
  return !textscan::Contains(piece, u' ') && !rules::HasSpecial(piece) && point != TextView::npos && point > 0 &&
         point + 1 < piece.size();
}

void RefuseOperand(CSyntaxChecker& checker, TextView piece) {
  if (textscan::Contains(piece, u"->") && textscan::Contains(piece, u':') && checker.m_strError.IsEmpty())
    checker.m_strError.Format(kqs::kMsgOperandMissingArrowOrSemicolon, u"->", u";");
  if (!checker.m_strError.IsEmpty()) return;
  // A long piece is left out of the message.
  if (piece.size() < 30)
    checker.m_strError.Format(kqs::kMsgUnknownOperand, piece);
  else
    checker.m_strError = kqs::kMsgUnknownLongOperand;
}

// The operand once its held carets are "^" again, and any other operand
// check on it.
bool CheckPlainOperand(CSyntaxChecker& checker, TextView piece, bool& allConstant) {
  if (piece.empty()) {
    checker.m_strError = kqs::kMsgEmptyOperand;
    return false;
  }
  if (textscan::IsBracedBranch(piece)) {
    checker.m_strError = kqs::kMsgGroupMissingHash;
    return false;
  }
  const bool quoted = piece.front() == u'"' && piece.back() == u'"';
  if (rules::IsIntegerText(piece) || quoted || rules::IsFloatText(piece)) return true;
  allConstant = false;
  if (CCheckCore::TypedElement(checker, piece, kOperandTypes)) return true;
  if (CNestingGuard::Exceeded(checker)) return false;
  if (IsMemberLikeName(piece)) return true;
  RefuseOperand(checker, piece);
  return false;
}

// One operand, after trimming. A parenthesised operand is checked again as a
// whole expression.
bool CheckOperand(CSyntaxChecker& checker, TextView piece, bool& allConstant) {
  piece = textscan::Trimmed(piece);
  TextView inside = piece;
  bool grouped = false;
  while (!inside.empty() && inside.front() == u'(' && inside.back() == u')') {
    inside = textscan::Trimmed(inside.substr(1, inside.size() - 2));
    grouped = true;
  }
  if (grouped) {
    bool innerConstant = true;
    if (!CCheckCore::OperatorExpression(checker, inside, innerConstant)) return false;
    if (!innerConstant) allConstant = false;
    return true;
  }
  if (!textscan::Contains(piece, kHeldCaret)) return CheckPlainOperand(checker, piece, allConstant);
  CScratchText restored(CCheckCore::Scratch(checker).texts);
  CTextBuffer& own = restored.Text();
  own.assign(piece.data(), piece.size());
  for (char16_t& ch : own)
    if (ch == kHeldCaret) ch = u'^';
  return CheckPlainOperand(checker, own, allConstant);
}

bool IsOperatorChar(char16_t ch) { return KQS_IS_ARITHMETIC(ch) || ch == u'='; }

bool CheckOperatorBody(CSyntaxChecker& checker, TextView text, bool& allConstant) {
  if (textscan::IsBracedBranch(text)) {
    checker.m_strError = kqs::kMsgGroupMissingHash;
    return false;
  }
  if (text.empty()) return CheckOperand(checker, text, allConstant);
  const char16_t* const source = text.data();
  const size_t length = text.size();
  // One walk over the text notes which later steps have anything to do:
  // only carets are held, only adjacent operator characters make an illegal
  // pair, only "+", "-", "*", "/" and "&" are marked, an arrow needs a ">",
  // and only comparison and logic characters (the "==" that marking makes
  // from "&&" included) are replaced.
  bool carets = false;
  bool adjacentOperators = false;
  bool markable = false;
  bool greater = false;
  bool comparisons = false;
  bool prevOperator = false;
  // BracketsBalance, on the way.
  int64_t parens = 0;
  int64_t braces = 0;
  bool strayClose = false;
  // The characters this walk acts on.
  charscan::MarkScan<u'(', u')', u'{', u'}', u'^', u'&', u'>', u'=', u'!', u'|', u'<', u'+', u'-', u'*', u'/'> stops(
      source, 0, length);
  for (size_t i = stops.Next(); i < length; i = stops.Next()) {
    const char16_t ch = source[i];
    // A character passed over is no operator character.
    if (i > 0 && !IsOperatorChar(source[i - 1])) prevOperator = false;
    const bool arithmetic = KQS_IS_ARITHMETIC(ch);
    const bool operatorChar = arithmetic || ch == u'=';
    adjacentOperators |= operatorChar && prevOperator;
    prevOperator = operatorChar;
    switch (ch) {
      case u'(':
        ++parens;
        break;
      case u')':
        strayClose |= --parens < 0;
        break;
      case u'{':
        ++braces;
        break;
      case u'}':
        strayClose |= --braces < 0;
        break;
      case u'^':
        carets = true;
        break;
      case u'&':
        markable = comparisons = true;
        break;
      case u'>':
        greater = comparisons = true;
        break;
      case u'=':
      case u'!':
      case u'|':
      case u'<':
        comparisons = true;
        break;
      default:
        markable |= arithmetic;
        break;
    }
  }
  // A text none of the steps would change is its own one piece.
  if (!carets && !adjacentOperators && !markable && !comparisons) return CheckOperand(checker, text, allConstant);

  CScratchText scratch(CCheckCore::Scratch(checker).texts);
  CTextBuffer& work = scratch.Text();
  work.assign(source, length);
  char16_t* const data = work.data();
  if (carets) {
    for (size_t i = textscan::Find(text, u'^'); i != TextView::npos; i = textscan::Find(text, u'^', i + 1))
      data[i] = kHeldCaret;
  }
  // Operator pairs are looked for in the whole text, brackets and quoted
  // strings included.
  if (adjacentOperators) {
    if (const char16_t* pair = FirstIllegalPair(data, length)) {
      checker.m_strError.Format(kqs::kMsgIllegalOperatorPair, pair);
      allConstant = false;
      return false;
    }
  }
  if (markable) MarkOperatorsIn(data, length, !strayClose && parens == 0 && braces == 0);
  // A text with an arrow keeps its comparisons; marking makes one only of
  // "&>" or "->".
  if (comparisons && !(greater && HasArrow(data, length))) textscan::ReplaceComparisons(work, 0, kMark, true);

  // The pieces as CStringFunctor::Split(text, "^^") gives them: the runs
  // between runs of marks, with an empty piece before a mark at the start
  // and after one at the end. Taken in order, each in place.
  const TextView marked(work);
  // The copy holds a "/*" only where the text does: the marking and the
  // replacing write neither "/" nor "*" and move none apart or together but
  // by putting marks between them.
  CCommentFreeText& commentFree = CCheckCore::Scratch(checker).commentFree;
  const CRestoreOnExit<CCommentFreeText> restore(commentFree);
  if (restore.Saved().Holds(text)) commentFree.Set(marked);
  size_t start = 0;
  for (size_t i = textscan::FindFirstOf<kMark>(marked, 0, marked.size()); i < marked.size();
       i = textscan::FindFirstOf<kMark>(marked, i, marked.size())) {
    if (!CheckOperand(checker, marked.substr(start, i - start), allConstant)) return false;
    while (i < marked.size() && marked[i] == kMark) ++i;
    start = i;
  }
  return CheckOperand(checker, marked.substr(start), allConstant);
}

}  // namespace

void MarkOperators(CString& text) {
  if (text.IsEmpty()) return;
  // Only "+", "-", "*", "/" and "&" are ever changed.
  bool markable = false;
  for (char16_t ch : text.View()) markable |= KQS_IS_ARITHMETIC(ch) || ch == kUnaryMinus;
  if (!markable) return;
  std::u16string work(text.View());
  MarkOperatorsIn(&work[0], work.size(), BracketsBalance(work.data(), work.size()));
  text = CString(work);
}

// The common case of a group, answered in one walk without marking: when
// the brace opened at index 1 stays open up to the last character, no
// character but the leading "#" stands outside all braces in any walk of
// the marking (the counters carried between walks only add to the depth),
// so the only change left is that of a "--" anywhere. Returns false when
// the text is not of that shape.
bool rules::GroupMarkingKnown(TextView text, bool* changes) {
  const size_t n = text.size();
  if (!textscan::BeginsWith(text, u'#', u'{')) return false;
  int64_t depth = 0;
  bool doubleMinus = false;
  charscan::MarkScan<u'{', u'}', u'-'> stops(text.data(), 0, n - 1);
  for (size_t i = stops.Next(); i + 1 < n; i = stops.Next()) {
    const char16_t ch = text[i];
    if (ch == u'{') {
      ++depth;
    } else if (ch == u'}') {
      if (--depth <= 0) return false;
    } else if (text[i + 1] == u'-') {
      doubleMinus = true;
    }
  }
  *changes = doubleMinus;
  return true;
}

bool rules::MarkingChanges(TextView view) {
  if (view.empty()) return false;
  bool changes;
  if (GroupMarkingKnown(view, &changes)) return changes;
  // Asked of every group at every level of nesting: the scratch copy is
  // kept for the thread's next question instead of being allocated anew.
  bool markable = false;
  for (char16_t ch : view) markable |= KQS_IS_ARITHMETIC(ch) || ch == kUnaryMinus;
  if (!markable) return false;
  thread_local std::u16string work;
  work.assign(view.data(), view.size());
  MarkOperatorsIn(&work[0], work.size(), BracketsBalance(work.data(), work.size()));
  return TextView(work) != view;
}

bool MarkOperatorsChanges(const CString& text) { return rules::MarkingChanges(text.View()); }

char16_t PrevNonBlank(CString text, int32_t index) {
  if (index > text.GetLength()) index = text.GetLength();
  for (int32_t i = index - 1; i >= 0; --i)
    if (!KQS_IS_BLANK(text[i])) return text[i];
  return 0;
}

bool CCheckCore::OperatorExpression(CSyntaxChecker& checker, TextView text, bool& allConstant) {
  allConstant = true;
  return RunNested(checker, [&] { return CheckOperatorBody(checker, text, allConstant); });
}

bool CSyntaxChecker::CheckOperatorExpression(CString text, bool& allConstant) {
  return CCheckCore::OperatorExpression(*this, text.View(), allConstant);
}

#undef KQS_IS_ARITHMETIC
#undef KQS_IS_BLANK
