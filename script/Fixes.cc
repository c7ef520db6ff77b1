#include "script/Fixes.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"
#include "script/FileScanner.h"
#include "script/Rules.h"
#include "script/StatementCheck.h"

namespace kqscli {

namespace {

// A statement's arguments beyond this many are not tried one by one: a
// function of the table takes far fewer, and the tries stay linear.
constexpr int32_t kMaxTriedArguments = 64;
// A longer function name is not fixed: the search of its body for the new
// name stays short.
constexpr size_t kMaxFixedName = 256;

bool IsRule(const Diagnostic& d, RuleId rule) { return std::string_view(d.rule) == RuleOf(rule).id; }

// Keeps the statements the scanner hands on, in order.
class StatementList : public IStatementSink {
 public:
  void Statements(StatementBatch& batch, size_t /*first*/) override {
    size_t run = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      ScannedStatement& s = all.emplace_back();
      static_cast<StatementShape&>(s) = batch.statements[i];
      s.function = batch.FunctionOf(i, &run);
    }
  }
  std::vector<ScannedStatement> all;
};

// The ASCII character that a full-width one in a function name stands for,
// or 0 where none can take its place: those that would open or close a
// body or a comment, and everything outside the full-width ASCII block.
char16_t AsciiOf(char16_t c) {
  if (c < 0xFF01 || c > 0xFF5E) return 0;
  const char16_t a = static_cast<char16_t>(c - 0xFEE0);
  return a == u'{' || a == u'}' || a == u'$' || a == u'/' || a == u'*' ? 0 : a;
}

}  // namespace

class CScriptFixer::Impl {
 public:
  explicit Impl(const FunctionTable& table) : m_statements(m_checker) { table.FillChecker(m_checker); }

  void Fixes(std::u16string_view text, const std::vector<Diagnostic>& diagnostics, std::vector<TextEdit>* edits) {
    edits->clear();
    bool any = false;
    for (const Diagnostic& d : diagnostics) any = any || Fixable(d);
    if (!any) return;
    // The statements and the functions as the checker saw them: comments
    // blanked, so that none of their text is taken for code.
    m_code.assign(text);
    ScannedFile file;
    file.outline = true;
    StatementList list;
    ScanSettings settings;
    settings.findSuppressions = false;
    m_scanner.Scan(m_code.data(), m_code.size(), file, list, settings);
    std::unordered_set<std::u16string> names;
    for (const ScannedFunction& f : file.functions) names.insert(m_code.substr(f.nameStart, f.nameEnd - f.nameStart));

    for (const Diagnostic& d : diagnostics) {
      if (!Fixable(d)) continue;
      TextEdit edit;
      bool found = false;
      if (IsRule(d, RuleId::kIllegalChinese)) {
        found = HeaderFix(file, d.offset, names, &edit);
      } else {
        auto at = std::lower_bound(list.all.begin(), list.all.end(), d.offset,
                                   [](const ScannedStatement& s, size_t offset) { return s.start < offset; });
        if (at != list.all.end() && at->start == d.offset) found = StatementFix(d, *at, &edit);
      }
      if (!found) continue;
      edit.diagnostic = d.offset;
      edits->push_back(std::move(edit));
    }
    m_statements.Reset();
    std::sort(edits->begin(), edits->end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    // Two fixes of one place (two diagnostics of one header) keep the first.
    size_t kept = 0;
    for (size_t i = 0; i < edits->size(); ++i) {
      const TextEdit* last = kept > 0 ? &(*edits)[kept - 1] : nullptr;
      if (last && ((*edits)[i].start < last->end || (*edits)[i].start == last->start)) continue;
      if (kept != i) (*edits)[kept] = std::move((*edits)[i]);
      ++kept;
    }
    edits->resize(kept);
  }

 private:
  static bool Fixable(const Diagnostic& d) {
    return IsRule(d, RuleId::kCallSuffix) || IsRule(d, RuleId::kCallPrefix) || IsRule(d, RuleId::kPrefixOnConstant) ||
           IsRule(d, RuleId::kMissingPrefix) || IsRule(d, RuleId::kIllegalChinese);
  }

  // The fix of a header's full-width punctuation at offset: the colon after
  // BEGIN, or every full-width character of the name, each turned into its
  // ASCII one. A name is fixed only when every such character has one, the
  // header so written passes the file grammar, no other function has the
  // new name and its body does not name it (a call that the old name did
  // not answer would become a call of this function).
  bool HeaderFix(const ScannedFile& file, size_t offset, std::unordered_set<std::u16string>& names, TextEdit* edit) {
    // The function whose header holds offset: the last to begin before it.
    auto after = std::upper_bound(file.functions.begin(), file.functions.end(), offset,
                                  [](size_t at, const ScannedFunction& f) { return at < f.begin; });
    if (after == file.functions.begin()) return false;
    const ScannedFunction& f = *(after - 1);
    if (offset == f.begin + 5u && m_code[offset] == u'：') {
      *edit = TextEdit{offset, offset + 1, u":", RuleOf(RuleId::kIllegalChinese).id};
      return true;
    }
    if (offset < f.nameStart || offset >= f.nameEnd || f.nameEnd - f.nameStart > kMaxFixedName) return false;
    const std::u16string name = m_code.substr(f.nameStart, f.nameEnd - f.nameStart);
    std::u16string fixed = name;
    size_t first = fixed.size(), last = 0;
    for (size_t k = 0; k < fixed.size(); ++k) {
      if (fixed[k] < 0x2000) continue;
      const char16_t ascii = AsciiOf(fixed[k]);
      if (ascii == 0) continue;
      fixed[k] = ascii;
      first = std::min(first, k);
      last = k + 1;
    }
    if (last == 0 || names.count(fixed)) return false;
    if (!HeaderPasses(fixed)) return false;
    if (f.open != ScannedFunction::kNoBody && f.close > f.open &&
        std::u16string_view(m_code).substr(f.open, f.close - f.open).find(fixed) != std::u16string_view::npos) {
      return false;
    }
    names.insert(fixed);
    *edit = TextEdit{f.nameStart + first, f.nameStart + last, fixed.substr(first, last - first),
                     RuleOf(RuleId::kIllegalChinese).id};
    return true;
  }

  // Whether a function of that name, with an empty body, has no fault.
  bool HeaderPasses(const std::u16string& name) {
    std::u16string header = u"BEGIN: " + name + u"\n${\n}\n";
    ScannedFile file;
    StatementList none;
    ScanSettings settings;
    settings.findSuppressions = false;
    m_scanner.Scan(header.data(), header.size(), file, none, settings);
    return file.structural.empty() && file.faultsLeftOut == 0 && none.all.empty();
  }

  // The one edit of the statement, of those its rule allows, after which
  // the checker accepts it; none when no edit or more than one does.
  bool StatementFix(const Diagnostic& d, const ScannedStatement& s, TextEdit* edit) {
    const std::u16string_view code = m_code;
    const std::u16string_view text = code.substr(s.start, s.end - s.start);
    std::vector<TextEdit> tries;
    auto drop = [&](size_t at) { tries.push_back(TextEdit{at, at + 1, u"", d.rule}); };
    // The arguments of the statement's call, trimmed, as offsets.
    std::vector<std::pair<size_t, size_t>> arguments;
    rules::WalkArguments(text, kMaxTriedArguments, [&](int32_t, std::u16string_view argument) {
      const std::u16string_view t = textscan::Trimmed(argument);
      if (t.empty()) return;
      const size_t start = static_cast<size_t>(t.data() - code.data());
      arguments.emplace_back(start, start + t.size());
    });

    if (IsRule(d, RuleId::kCallSuffix)) {
      // The statement's own ";", when nothing but blanks follows it on its
      // line (else the next statement would join it), or an argument's.
      if (text.back() == u';' && RestOfLineBlank(s.end)) drop(s.end - 1);
      for (const auto& a : arguments)
        if (code[a.second - 1] == u';') drop(a.second - 1);
    } else if (IsRule(d, RuleId::kCallPrefix)) {
      if (text.front() == u'?') drop(s.start);
      for (const auto& a : arguments)
        if (code[a.first] == u'?') drop(a.first);
    } else if (IsRule(d, RuleId::kPrefixOnConstant)) {
      if (text.front() == u'?') drop(s.start);
      for (const auto& a : arguments)
        if (code[a.first] == u'?') drop(a.first);
    } else if (IsRule(d, RuleId::kMissingPrefix)) {
      for (const auto& a : arguments)
        if (code[a.first] != u'?') tries.push_back(TextEdit{a.first, a.first, u"?", d.rule});
    }

    size_t passing = 0;
    for (const TextEdit& t : tries) {
      if (!Passes(s, t)) continue;
      if (++passing > 1) return false;
      *edit = t;
    }
    return passing == 1;
  }

  // Whether only blanks stand between end and the end of its line.
  bool RestOfLineBlank(size_t end) const {
    for (size_t i = end; i < m_code.size() && m_code[i] != u'\n' && m_code[i] != u'\r'; ++i) {
      if (m_code[i] != u' ' && m_code[i] != u'\t') return false;
    }
    return true;
  }

  // Whether the checker accepts the statement with the edit made.
  bool Passes(const ScannedStatement& s, const TextEdit& t) {
    m_fixed.assign(m_code, s.start, t.start - s.start);
    m_fixed += t.text;
    m_fixed.append(m_code, t.end, s.end - t.end);
    const std::u16string_view trimmed = textscan::Trimmed(m_fixed);
    if (trimmed.empty()) return false;
    ScannedStatement fixed;
    fixed.start = static_cast<uint32_t>(trimmed.data() - m_fixed.data());
    fixed.end = static_cast<uint32_t>(fixed.start + trimmed.size());
    fixed.function = s.function;
    Diagnostic fault;
    return !m_statements.Check(m_fixed, fixed, &fault);
  }

  CSyntaxChecker m_checker;
  CStatementCheck m_statements;
  CFileScanner m_scanner;
  std::u16string m_code;   // the file's text, comments blanked
  std::u16string m_fixed;  // a statement with an edit tried
};

CScriptFixer::CScriptFixer(const FunctionTable& table) : m_impl(std::make_unique<Impl>(table)) {}
CScriptFixer::~CScriptFixer() = default;

void CScriptFixer::Fixes(std::u16string_view text, const std::vector<Diagnostic>& diagnostics,
                         std::vector<TextEdit>* edits) {
  m_impl->Fixes(text, diagnostics, edits);
}

std::u16string ApplyEdits(std::u16string_view text, const std::vector<TextEdit>& edits) {
  std::u16string out;
  out.reserve(text.size() + edits.size());
  size_t at = 0;
  for (const TextEdit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace kqscli
