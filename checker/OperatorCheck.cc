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

bool IsArithmetic(char16_t ch) { return ch == u'+' || ch == u'-' || ch == u'*' || ch == u'/'; }
bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

// The first pair of kIllegalPairs that occurs in text, or null. One walk:
// each adjacent pair is ranked by its place in the list and the best rank
// wins.
const char16_t* FirstIllegalPair(std::u16string_view text) {
  auto isPairChar = [](char16_t ch) { return IsArithmetic(ch) || ch == u'='; };
  int best = kIllegalPairCount;
  for (size_t i = 0; i + 1 < text.size() && best > 0; ++i) {
    if (!isPairChar(text[i]) || !isPairChar(text[i + 1])) continue;
    for (int rank = 0; rank < best; ++rank) {
      if (kIllegalPairs[rank][0] == text[i] && kIllegalPairs[rank][1] == text[i + 1]) {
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
  auto countBracket = [&](char16_t ch) {
    switch (ch) {
      case u'(':
        ++parens;
        return true;
      case u')':
        --parens;
        return true;
      case u'{':
        ++braces;
        return true;
      case u'}':
        --braces;
        return true;
      default:
        return false;
    }
  };
  // First walk: a top-level "-" after an arithmetic operator, or with
  // nothing before it, is unary. "Before" is read in the text as changed so
  // far, so in "--b" only the first sign is unary.
  char16_t prev = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!countBracket(text[i]) && text[i] == u'-' && parens == 0 && braces == 0 && (prev == 0 || IsArithmetic(prev)))
      text[i] = kUnaryMinus;
    if (!IsBlank(text[i])) prev = text[i];
  }
  // Second walk, changing nothing: a "(" after an operand opens, a ")"
  // closes only while something is open. It only matters for unbalanced
  // text, through the counter the third walk starts from.
  prev = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == u'(' && prev != 0 && !IsArithmetic(prev))
      ++parens;
    else if (text[i] == u')' && parens != 0)
      --parens;
    if (!IsBlank(text[i])) prev = text[i];
  }
  // Third walk: top-level operators become marks (the arrow "->" stays) and
  // unary minus signs, like every other top-level "&", become "-".
  for (size_t i = 0; i < length; ++i) {
    const char16_t ch = text[i];
    if (countBracket(ch) || parens != 0 || braces != 0) continue;
    if (IsArithmetic(ch) && !(ch == u'-' && i + 1 < length && text[i + 1] == u'>'))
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

void ReplacePairInPlace(std::u16string& text, char16_t first, char16_t second) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == first && text[i + 1] == second) {
      text[i] = text[i + 1] = kMark;
      ++i;
    }
  }
}

// Each comparison and logic operator becomes "^^", in the order "==", "!=",
// "||", "&&", ">=", ">", "<=", "<", so that a two-character operator is
// replaced before its first half. A lone ">" and a lone "<" change no other
// pair, so they are expanded last, in one walk.
void ReplaceComparisons(std::u16string& text) {
  static const char16_t kPairs[][2] = {{u'=', u'='}, {u'!', u'='}, {u'|', u'|'},
                                       {u'&', u'&'}, {u'>', u'='}, {u'<', u'='}};
  for (const auto& pair : kPairs) ReplacePairInPlace(text, pair[0], pair[1]);
  if (text.find_first_of(u"<>") == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  for (char16_t ch : text) {
    if (ch == u'>' || ch == u'<')
      out.append(2, kMark);
    else
      out.push_back(ch);
  }
  text.swap(out);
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
  for (char16_t& ch : work)
    if (ch == u'^') ch = kHeldCaret;
  // Operator pairs are looked for in the whole text, brackets and quoted
  // strings included.
  if (const char16_t* pair = FirstIllegalPair(work)) {
    checker.m_strError.Format(kqs::kMsgIllegalOperatorPair, pair);
    allConstant = false;
    return false;
  }
  MarkOperatorsIn(&work[0], work.size());
  // A text with an arrow keeps its comparisons.
  if (work.find(u"->") == std::u16string::npos) ReplaceComparisons(work);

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

char16_t PrevNonBlank(CString text, int32_t index) {
  if (index > text.GetLength()) index = text.GetLength();
  for (int32_t i = index - 1; i >= 0; --i)
    if (!IsBlank(text[i])) return text[i];
  return 0;
}

bool CSyntaxChecker::CheckOperatorExpression(CString text, bool& allConstant) {
  allConstant = true;
  return RunNested(*this, [&] { return CheckOperatorBody(*this, text, allConstant); });
}
