// The operator expression check and the marking of top-level operators.
#include <algorithm>
#include <string>

#include "checker/Grammar.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

namespace {

using grammar::IsArithmetic;
using grammar::kHeldCaret;
using grammar::kMark;
using grammar::kUnaryMinus;

// Operator pairs the language refuses, in the order they are reported: the
// first of this list that occurs anywhere in the text is named.
const char16_t* const kIllegalPairs[] = {
    u"--", u"++", u"**", u"*/", u"/*", u"-+", u"+-", u"+*", u"+/", u"-*", u"-/", u"*+",
    u"*-", u"/+", u"/-", u"//", u"*=", u"+=", u"-=", u"/=", u"=*", u"=+", u"=-", u"=/",
};
const int kIllegalPairCount = sizeof kIllegalPairs / sizeof kIllegalPairs[0];

// The first pair of kIllegalPairs that occurs in text, or null. One walk
// over the operator characters: each adjacent pair of them is ranked by its
// place in the list and the best rank wins.
const char16_t* FirstIllegalPair(const char16_t* text, size_t length) {
  int best = kIllegalPairCount;
  textscan::MarkScan<u'+', u'-', u'*', u'/', u'='> operators(text, 0, length);
  for (size_t i = operators.Next(); i + 1 < length && best > 0; i = operators.Next()) {
    const char16_t a = text[i];
    const char16_t b = text[i + 1];
    if (!grammar::FormsPairAfterOperator(b)) continue;
    for (int rank = 0; rank < best; ++rank) {
      if (kIllegalPairs[rank][0] == a && kIllegalPairs[rank][1] == b) {
        best = rank;
        break;
      }
    }
  }
  return best < kIllegalPairCount ? kIllegalPairs[best] : nullptr;
}

// The nearest character before i that is not a space, tab, CR or LF, or 0
// when there is none. A NUL gives the code of none, so the marking reads a
// NUL before a "-" or a "(" as nothing before it, as at the start of the
// text: the "-" is unary and the "(" opens nothing.
char16_t PrevNonBlankIn(const char16_t* text, size_t i) {
  while (i > 0 && rules::IsMarkingBlank(text[i - 1])) --i;
  return i > 0 ? text[i - 1] : 0;
}

// The marking on a buffer, in its four walks, each stopping only at the
// characters it acts on. The bracket counters are carried from one walk
// into the next, so a stray closing bracket keeps everything after it off
// the top level.
void MarkOperatorsIn(char16_t* text, size_t length) {
  int64_t parens = 0;
  int64_t braces = 0;
  // First walk: a top-level "-" after an arithmetic operator, or with
  // nothing before it, is unary. "Before" is read in the text as changed so
  // far, so in "--b" only the first sign is unary.
  textscan::MarkScan<u'(', u')', u'{', u'}', u'-'> first(text, 0, length);
  for (size_t i = first.Next(); i < length; i = first.Next()) {
    switch (text[i]) {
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
      default: {  // "-"
        if (parens != 0 || braces != 0) break;
        const char16_t prev = PrevNonBlankIn(text, i);
        if (prev == 0 || IsArithmetic(prev)) text[i] = kUnaryMinus;
        break;
      }
    }
  }
  // Second walk, changing nothing: a "(" after an operand opens, a ")"
  // closes only while something is open. It only matters for unbalanced
  // text, through the counter the third walk starts from.
  textscan::MarkScan<u'(', u')'> second(text, 0, length);
  for (size_t i = second.Next(); i < length; i = second.Next()) {
    if (text[i] == u'(') {
      const char16_t prev = PrevNonBlankIn(text, i);
      if (prev != 0 && !IsArithmetic(prev)) ++parens;
    } else if (parens != 0) {
      --parens;
    }
  }
  // Third walk: top-level operators become marks (the arrow "->" stays) and
  // unary minus signs, like every other top-level "&", become "-".
  textscan::MarkScan<u'(', u')', u'{', u'}', u'+', u'-', u'*', u'/', kUnaryMinus> third(text, 0, length);
  for (size_t i = third.Next(); i < length; i = third.Next()) {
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
    if (ch == kUnaryMinus)
      text[i] = u'-';
    else if (!(ch == u'-' && i + 1 < length && text[i + 1] == u'>'))
      text[i] = kMark;
  }
  // Every "--" left, inside brackets too, becomes "==" (so "&&" ends as
  // "=="), left to right without overlap.
  for (size_t i = textscan::FindFirstOf<u'-'>(text, 0, length); i + 1 < length;
       i = textscan::FindFirstOf<u'-'>(text, i + 1, length)) {
    if (text[i + 1] == u'-') {
      text[i] = text[i + 1] = u'=';
      ++i;
    }
  }
}

bool HasArrow(TextView text) { return textscan::FindPair<u'-', u'>'>(text) != textscan::kNotFound; }

}  // namespace

// Braces around an inside that begins with "->": a condition group
// without its "#".
bool rules::IsBracedBranch(TextView text) {
  if (text.size() <= 2 || text.front() != u'{' || text.back() != u'}') return false;
  return textscan::BeginsWith(textscan::Trimmed(text.substr(1, text.size() - 2)), u'-', u'>');
}

namespace {

// Every A B in text[from..], left to right without overlap, becomes two
// marks.
template <char16_t A, char16_t B>
void ReplacePair(CTextBuffer& text, size_t from) {
  const size_t length = text.size();
  for (size_t i = textscan::FindFirstOf<A>(text, from, length); i + 1 < length;
       i = textscan::FindFirstOf<A>(text, i + 1, length)) {
    if (text[i + 1] == B) {
      text[i] = text[i + 1] = kMark;
      ++i;
    }
  }
}

}  // namespace

void ReplaceLogic(CTextBuffer& text, size_t from) {
  ReplacePair<u'|', u'|'>(text, from);
  ReplacePair<u'&', u'&'>(text, from);
}

// Replacing "==", "!=", ("||", "&&",) ">=", ">", "<=" and "<" in turn is
// one walk after the "==" pairs are taken: the other two-character
// operators share no character that one could take from another ("!", ">"
// and "<" each precede their own "=", "|" and "&" their own twin), so they
// are taken together, left to right; a lone ">" or "<" then changes no
// other pair, and each becomes two marks at the end, what follows it
// moving back.
void ReplaceComparisons(CTextBuffer& text, size_t from, bool withLogic) {
  const size_t length = text.size();
  // Most texts hold no comparison and no logic character.
  if (textscan::FindFirstOf<u'=', u'!', u'|', u'&', u'<', u'>'>(text, from, length) == length) return;
  ReplacePair<u'=', u'='>(text, from);
  size_t lones = 0;
  size_t firstLone = length;
  textscan::MarkScan<u'!', u'>', u'<', u'|', u'&'> starts(text.data(), from, length);
  for (size_t i = starts.Next(); i < length; i = starts.Next()) {
    const char16_t ch = text[i];
    const char16_t next = i + 1 < length ? text[i + 1] : u'\0';
    const bool logic = ch == u'|' || ch == u'&';
    if (logic ? withLogic && next == ch : next == u'=') {
      text[i] = text[i + 1] = kMark;
      starts.SkipTo(i + 2);
    } else if (ch == u'>' || ch == u'<') {
      if (lones++ == 0) firstLone = i;
    }
  }
  if (lones == 0) return;
  text.resize(length + lones);
  size_t to = length + lones;
  for (size_t at = length; at-- > firstLone;) {
    if (text[at] == u'>' || text[at] == u'<') {
      text[--to] = kMark;
      text[--to] = kMark;
    } else {
      text[--to] = text[at];
    }
  }
}

void MarkOperators(CString& text) {
  if (text.IsEmpty()) return;
  std::u16string work(text.View());
  MarkOperatorsIn(&work[0], work.size());
  text = CString(work);
}

bool rules::GroupStaysOpen(TextView text) {
  if (!textscan::BeginsWith(text, u'#', u'{')) return false;
  int64_t depth = 0;
  textscan::MarkScan<u'{', u'}'> braces(text.data(), 1, text.size() - 1);
  for (size_t i = braces.Next(); i + 1 < text.size(); i = braces.Next()) {
    if (text[i] == u'{')
      ++depth;
    else if (--depth == 0)
      return false;
  }
  return true;
}

bool rules::MarkingChanges(TextView view) {
  // Only "+", "-", "*", "/" and "&" are ever changed.
  if (textscan::FindFirstOf<u'+', u'-', u'*', u'/', u'&'>(view, 0, view.size()) == view.size()) return false;
  // In a group whose brace stays open up to its last character, no walk
  // finds anything outside all braces but the "#" (the counters carried
  // from walk to walk only add to the depth), so only a "--" is changed.
  // Most groups are of that shape; they are answered in one walk.
  if (GroupStaysOpen(view)) return textscan::FindPair<u'-', u'-'>(view) != textscan::kNotFound;
  // Other texts are marked on a copy of their own. (No storage is kept per
  // thread: a thread-local object with a destructor would keep the module
  // that holds it from being unloaded.)
  std::u16string work(view);
  MarkOperatorsIn(&work[0], work.size());
  return TextView(work) != view;
}

bool MarkOperatorsChanges(const CString& text) { return rules::MarkingChanges(text.View()); }

char16_t PrevNonBlank(CString text, int32_t index) {
  if (index <= 0) return 0;
  const TextView view = text.View();
  return PrevNonBlankIn(view.data(), std::min(static_cast<size_t>(index), view.size()));
}

bool CSyntaxChecker::OperatorExpression(TextView text, bool& allConstant) {
  allConstant = true;
  return RunNested(*this, CNestingGuard::kSameLevel, [&] { return OperatorBody(text, allConstant); });
}

bool CSyntaxChecker::CheckOperatorExpression(CString text, bool& allConstant) {
  return OperatorExpression(text.View(), allConstant);
}

// The body cut at its top-level operators, on a copy of its own in which
// the text's own carets are held, and every piece checked as an operand.
bool CSyntaxChecker::OperatorBody(TextView text, bool& allConstant) {
  if (rules::IsBracedBranch(text)) {
    WriteError(CErrorWrite::Replace(kqs::kMsgGroupMissingHash));
    return false;
  }
  // A text without a caret, an operator or a comparison character, as most
  // operands and arguments are, is its own one piece.
  if (textscan::FindFirstOf<u'^', u'+', u'-', u'*', u'/', u'=', u'!', u'|', u'&', u'<', u'>'>(text, 0, text.size()) ==
      text.size())
    return Operand(text, allConstant);
  CScratchText scratch(m_scratch.texts);
  CTextBuffer& work = scratch.Text();
  work.assign(text.data(), text.size());
  for (size_t i = textscan::Find(work, u'^'); i != textscan::kNotFound; i = textscan::Find(work, u'^', i + 1))
    work[i] = kHeldCaret;
  // Operator pairs are looked for in the whole text, brackets and quoted
  // strings included.
  if (const char16_t* pair = FirstIllegalPair(work.data(), work.size())) {
    WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgIllegalOperatorPair, pair)));
    allConstant = false;
    return false;
  }
  MarkOperatorsIn(work.data(), work.size());
  // A text with an arrow keeps its comparisons.
  if (!HasArrow(work)) ReplaceComparisons(work, 0, true);
  // The pieces as CStringFunctor::Split(text, "^^") gives them, each in
  // place.
  return textscan::EachPiece<kMark>(TextView(work), [&](TextView piece) { return Operand(piece, allConstant); });
}

// One operand, after trimming. A parenthesised operand is checked again as a
// whole expression, one level deeper.
bool CSyntaxChecker::Operand(TextView piece, bool& allConstant) {
  piece = textscan::Trimmed(piece);
  TextView inside = piece;
  bool grouped = false;
  while (!inside.empty() && inside.front() == u'(' && inside.back() == u')') {
    inside = textscan::Trimmed(inside.substr(1, inside.size() - 2));
    grouped = true;
  }
  if (grouped) {
    bool innerConstant = true;
    if (!RunNested(*this, CNestingGuard::kDeeper, [&] { return OperatorExpression(inside, innerConstant); }))
      return false;
    if (!innerConstant) allConstant = false;
    return true;
  }
  if (!textscan::Contains(piece, kHeldCaret)) return PlainOperand(piece, allConstant);
  CScratchText restored(m_scratch.texts);
  CTextBuffer& own = restored.Text();
  own.assign(piece.data(), piece.size());
  grammar::RestoreCarets(own);
  return PlainOperand(own, allConstant);
}

// An operand whose held carets are "^" again: a constant, an element of the
// operand kinds or a member-like name.
bool CSyntaxChecker::PlainOperand(TextView piece, bool& allConstant) {
  if (piece.empty()) {
    WriteError(CErrorWrite::Replace(kqs::kMsgEmptyOperand));
    return false;
  }
  if (rules::IsBracedBranch(piece)) {
    WriteError(CErrorWrite::Replace(kqs::kMsgGroupMissingHash));
    return false;
  }
  if (rules::IsStringText(piece) || rules::IsNumberConstant(piece)) return true;
  allConstant = false;
  if (TypedElement(piece, grammar::kOperandTypes)) return true;
  if (CNestingGuard::Exceeded(*this)) return false;
  if (grammar::IsMemberLike(piece)) return true;
  // A piece that looks like a branch names what it may lack; a long piece
  // is left out of the message.
  if (HasArrow(piece) && textscan::Contains(piece, u':'))
    WriteError(CErrorWrite::IfEmpty(CString::Formatted(kqs::kMsgOperandMissingArrowOrSemicolon, u"->", u";")));
  else if (grammar::FitsInMessage(piece))
    WriteError(CErrorWrite::IfEmpty(CString::Formatted(kqs::kMsgUnknownOperand, piece)));
  else
    WriteError(CErrorWrite::IfEmpty(kqs::kMsgUnknownLongOperand));
  return false;
}
