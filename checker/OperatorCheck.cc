// The operator expression check and the marking of top-level operators.
#include <string>

#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"
#include "standins/trelvo/CStringFunctor.h"
#include "standins/trelvo/CVtList.h"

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

// The marking on a buffer. The bracket counters are carried from one walk
// into the next, so a stray closing bracket keeps everything after it off
// the top level.
void MarkOperatorsIn(char16_t* text, size_t length) {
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

// Each comparison and logic operator becomes "^^", in the order "==", "!=",
// "||", "&&", ">=", ">", "<=", "<", so that a two-character operator is
// replaced before its first half.
//
// Done in three walks with the same result: after "==" has taken its pairs,
// the other two-character operators share no character that one of them
// could take from another ("!", ">" and "<" each precede their own "="), so
// they are replaced together; a lone ">" or "<" then changes no other pair
// and is expanded last.
void ReplaceComparisons(std::u16string& work) {
  char16_t* text = &work[0];
  const size_t length = work.size();
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] == u'=' && text[i + 1] == u'=') {
      text[i] = text[i + 1] = kMark;
      ++i;
    }
  }
  bool lone = false;
  for (size_t i = 0; i < length; ++i) {
    const char16_t ch = text[i];
    const char16_t next = i + 1 < length ? text[i + 1] : u'\0';
    const bool pair =
        ((ch == u'!' || ch == u'>' || ch == u'<') && next == u'=') || ((ch == u'|' || ch == u'&') && next == ch);
    if (pair) {
      text[i] = text[i + 1] = kMark;
      ++i;
    } else if (ch == u'>' || ch == u'<') {
      lone = true;
    }
  }
  if (!lone) return;
  size_t lones = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == u'>' || text[i] == u'<') ++lones;
  std::u16string out(length + lones, kMark);
  char16_t* to = &out[0];
  for (size_t i = 0; i < length; ++i, ++to) {
    if (text[i] == u'>' || text[i] == u'<')
      ++to;  // two marks, already there
    else
      *to = text[i];
  }
  work.swap(out);
}

// A name like a member: no blank, no special character, and a first point
// that is neither its first nor its last character.
bool IsMemberLikeName(const CString& piece) {
  const int point = piece.Find(u'.');
  return piece.Find(u' ') < 0 && !HasSpecialChar(piece) && point > 0 && point < piece.GetLength() - 1;
}

void RefuseOperand(CSyntaxChecker& checker, const CString& piece) {
  if (piece.Contains(u"->") && piece.Contains(u":") && checker.m_strError.IsEmpty())
    checker.m_strError.Format(kqs::kMsgOperandMissingArrowOrSemicolon, u"->", u";");
  if (!checker.m_strError.IsEmpty()) return;
  // A long piece is left out of the message.
  if (piece.GetLength() < 30)
    checker.m_strError.Format(kqs::kMsgUnknownOperand, piece);
  else
    checker.m_strError = kqs::kMsgUnknownLongOperand;
}

// One operand, after trimming. A parenthesised operand is checked again as a
// whole expression.
bool CheckOperand(CSyntaxChecker& checker, CString piece, bool& allConstant) {
  piece.Trim();
  std::u16string_view inside = piece.View();
  bool grouped = false;
  while (!inside.empty() && inside.front() == u'(' && inside.back() == u')') {
    inside = textscan::Trimmed(inside.substr(1, inside.size() - 2));
    grouped = true;
  }
  if (grouped) {
    CString inner(inside);
    piece.Empty();  // a deep nesting holds one copy of its text per level at most
    bool innerConstant = true;
    if (!checker.CheckOperatorExpression(std::move(inner), innerConstant)) return false;
    if (!innerConstant) allConstant = false;
    return true;
  }
  piece.Replace(kHeldCaret, u'^');
  if (piece.IsEmpty()) {
    checker.m_strError = kqs::kMsgEmptyOperand;
    return false;
  }
  if (textscan::IsBracedBranch(piece.View())) {
    checker.m_strError = kqs::kMsgGroupMissingHash;
    return false;
  }
  const bool quoted = piece[0] == u'"' && piece[piece.GetLength() - 1] == u'"';
  if (IsIntegerConstant(piece) || quoted || IsFloatConstant(piece)) return true;
  allConstant = false;
  if (checker.CheckTypedElement(piece, kOperandTypes)) return true;
  if (CNestingGuard::Exceeded(checker)) return false;
  if (IsMemberLikeName(piece)) return true;
  RefuseOperand(checker, piece);
  return false;
}

bool CheckOperatorBody(CSyntaxChecker& checker, CString& text, bool& allConstant) {
  if (textscan::IsBracedBranch(text.View())) {
    checker.m_strError = kqs::kMsgGroupMissingHash;
    return false;
  }
  std::u16string work(text.View());
  text.Empty();
  char16_t* data = &work[0];
  const size_t length = work.size();
  for (size_t i = 0; i < length; ++i)
    if (data[i] == u'^') data[i] = kHeldCaret;
  // Operator pairs are looked for in the whole text, brackets and quoted
  // strings included.
  if (const char16_t* pair = FirstIllegalPair(data, length)) {
    checker.m_strError.Format(kqs::kMsgIllegalOperatorPair, pair);
    allConstant = false;
    return false;
  }
  MarkOperatorsIn(data, length);
  // A text with an arrow keeps its comparisons.
  if (!HasArrow(data, length)) ReplaceComparisons(work);

  trelvo::data::CVtList<CString> pieces;
  {
    const CString marked(work);
    std::u16string().swap(work);
    trelvo::commkit::CStringFunctor::Split(marked, u"^^", pieces);
  }
  bool ok = true;
  for (int i = 0; ok && i < pieces.GetCount(); ++i) ok = CheckOperand(checker, std::move(pieces[i]), allConstant);
  pieces.RemoveAll();
  return ok;
}

}  // namespace

void MarkOperators(CString& text) {
  if (text.IsEmpty()) return;
  std::u16string work(text.View());
  MarkOperatorsIn(&work[0], work.size());
  text = CString(work);
}

// The common case of a group, answered in one walk without marking: when
// the brace opened at index 1 stays open up to the last character, no
// character but the leading "#" stands outside all braces in any walk of
// the marking (the counters carried between walks only add to the depth),
// so the only change left is that of a "--" anywhere. Returns false when
// the text is not of that shape.
bool GroupMarkingKnown(std::u16string_view text, bool* changes) {
  const size_t n = text.size();
  if (n < 2 || text[0] != u'#' || text[1] != u'{') return false;
  int64_t depth = 0;
  bool doubleMinus = false;
  for (size_t i = 0; i + 1 < n; ++i) {
    const char16_t ch = text[i];
    if (ch == u'{') {
      ++depth;
    } else if (ch == u'}') {
      if (--depth <= 0) return false;
    } else if (ch == u'-' && text[i + 1] == u'-') {
      doubleMinus = true;
    }
  }
  *changes = doubleMinus;
  return true;
}

bool MarkOperatorsChanges(const CString& text) {
  if (text.IsEmpty()) return false;
  bool changes;
  if (GroupMarkingKnown(text.View(), &changes)) return changes;
  // Asked of every group at every level of nesting: the scratch copy is
  // kept for the thread's next question instead of being allocated anew.
  thread_local std::u16string work;
  const std::u16string_view view = text.View();
  work.assign(view.data(), view.size());
  MarkOperatorsIn(&work[0], work.size());
  return std::u16string_view(work) != view;
}

char16_t PrevNonBlank(CString text, int32_t index) {
  if (index > text.GetLength()) index = text.GetLength();
  for (int32_t i = index - 1; i >= 0; --i)
    if (!KQS_IS_BLANK(text[i])) return text[i];
  return 0;
}

bool CSyntaxChecker::CheckOperatorExpression(CString text, bool& allConstant) {
  allConstant = true;
  return RunNested(*this, [&] { return CheckOperatorBody(*this, text, allConstant); });
}

#undef KQS_IS_ARITHMETIC
#undef KQS_IS_BLANK
