#include "lsp/Analysis.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/TextScan.h"
#include "lsp/Messages.h"
#include "lsp/SemanticTokens.h"
#include "script/ArgumentRange.h"
#include "script/Calls.h"
#include "script/Messages.h"
#include "script/Suppression.h"
#include "workspace/Messages.h"

namespace kqslsp {

using kqscli::ScannedFile;
using kqscli::ScannedStatement;
using kqscli::SequencedDiagnostic;
using kqscli::TextCursor;

struct CDocumentChecker::Checks {
  Checks(const kqscli::FunctionTable& table, bool fastPath) : statements(checker, &table) {
    table.FillChecker(checker);
    checker.m_bFastPath = fastPath;
  }
  CSyntaxChecker checker;
  kqscli::CStatementCheck statements;
};

namespace {

// Whether a run's fault is the warning about a script function's call,
// which stands only where no function of the document answers it.
bool IsScriptCall(const CRunCache::Fault& f) { return std::string_view(f.rule) == kqscli::kMsgUndefinedFunction.rule; }

size_t ScriptCalls(const CRunCache::Faults& faults) {
  return static_cast<size_t>(std::count_if(faults.begin(), faults.end(), IsScriptCall));
}

// One check or outline at a time, whatever thread and checker asks: each
// holds buffers of a few times its document while it runs.
std::mutex g_runMutex;

// The lines (from 0) of offsets of the scanned text asked in increasing
// order, each in the time of the distance from the one before: by the
// scanner's line marks, with no index of every line.
class CLineCursor {
 public:
  CLineCursor(const ScannedFile& file, std::u16string_view code) : m_file(file), m_code(code) {}
  uint32_t LineOf(size_t offset) {
    kqscli::MoveCursor(m_file, m_code, offset, m_cursor);
    return static_cast<uint32_t>(m_cursor.line);
  }

 private:
  const ScannedFile& m_file;
  std::u16string_view m_code;
  TextCursor m_cursor;
};

}  // namespace

CDocumentChecker::CDocumentChecker(bool fastPath) : m_fastPath(fastPath) {}
CDocumentChecker::~CDocumentChecker() = default;

void CDocumentChecker::ReleaseBuffer() {
  std::u16string().swap(m_text);
  m_code = std::u16string_view();
}

CDocumentChecker::Checks& CDocumentChecker::ChecksFor(const LoadedTable& table) {
  std::unique_ptr<Checks>& checks = m_checks[table.generation];
  if (!checks) {
    // A new table: the checkers of the tables before it are not asked again.
    for (auto it = m_checks.begin(); it != m_checks.end();) {
      it = it->second && it->first != table.generation ? m_checks.erase(it) : std::next(it);
    }
    checks = std::make_unique<Checks>(table.table, m_fastPath);
  }
  return *checks;
}

bool CDocumentChecker::Check(std::string_view text, const std::vector<uint32_t>* lineStarts, const LoadedTable& table,
                             PositionEncoding encoding, CRunCache& cache, const std::function<bool()>& cancelled,
                             Analysis* out, bool tokens) {
  m_keepStatements = false;
  m_wantTokens = tokens;
  m_tokenTable = &table;
  const bool done = Run(text, lineStarts, &table, encoding, &cache, &cancelled, out);
  m_wantTokens = false;
  m_tokenTable = nullptr;
  return done;
}

void CDocumentChecker::Tokens(std::string_view text, const std::vector<uint32_t>* lineStarts, const LoadedTable* table,
                              PositionEncoding encoding, Analysis* out) {
  m_wantTokens = true;
  m_tokenTable = table && table->ok ? table : nullptr;
  Outline(text, encoding, out, {}, nullptr, lineStarts);
  m_wantTokens = false;
  m_tokenTable = nullptr;
}

void CDocumentChecker::Outline(std::string_view text, PositionEncoding encoding, Analysis* out,
                               std::u16string_view callee, std::vector<Range>* calls,
                               const std::vector<uint32_t>* lineStarts) {
  m_keepStatements = calls != nullptr;
  Run(text, lineStarts, nullptr, encoding, nullptr, nullptr, out, callee, calls);
  m_keepStatements = false;
  std::vector<ScannedStatement>().swap(m_kept);
  std::u16string().swap(m_text);
  m_code = std::u16string_view();
}

// Both: the outline always, the statements' checks when a table is given.
bool CDocumentChecker::Run(std::string_view text, const std::vector<uint32_t>* givenLines, const LoadedTable* table,
                           PositionEncoding encoding, CRunCache* cache, const std::function<bool()>* cancelled,
                           Analysis* out, std::u16string_view callee, std::vector<Range>* calls) {
  std::lock_guard<std::mutex> lock(g_runMutex);
  out->diagnostics.clear();
  out->functions.clear();
  out->folds.clear();
  out->checkedRuns = out->reusedRuns = 0;
  out->hasTokens = false;
  out->tokensGeneration = 0;
  out->tokens.clear();
  std::vector<uint32_t> counted;
  if (!givenLines) IndexLines(text, &counted);
  const std::vector<uint32_t>& lineStarts = givenLines ? *givenLines : counted;

  kqscli::DecodeFault fault;
  kqscli::Encoding used;
  m_text.resize(kqscli::CScriptDecoder::Capacity(text));
  size_t length = 0;
  const bool decoded = m_decoder.Decode(text, kqscli::Encoding::kUtf8, m_text.data(), &length, &used, &fault);
  m_code = std::u16string_view();
  if (!decoded) {
    LspDiagnostic d;
    d.message = fault.message.ToUtf8();
    out->diagnostics.push_back(std::move(d));
    return true;
  }
  if (table && !table->ok) {
    // As kqscheck: the file is not checked, and says why.
    LspDiagnostic d;
    d.message = CString::Formatted(kqscli::kMsgNotChecked.text, table->fault).ToUtf8();
    out->diagnostics.push_back(std::move(d));
    return true;
  }

  ScannedFile file;
  file.outline = true;
  // The tokens of the functions' headers and of the comments are had from
  // the outline, for as many as the tokens may be.
  file.maxOutline = m_wantTokens ? std::max(kMaxOutline, kMaxTokens) : kMaxOutline;
  file.indexLines = false;
  if (m_wantTokens) {
    if (!m_tokens) m_tokens = std::make_unique<CTokenCollector>();
    m_tokens->Start(m_tokenTable ? &m_tokenTable->table : nullptr);
  }
  file.keepNames = true;
  m_table = table;
  m_outlineOnly = table == nullptr;
  m_cache = cache;
  m_used.clear();
  m_keptFaults = 0;
  m_keptCalls = 0;
  m_missedStatements = 0;
  m_cancelled = cancelled;
  m_abandoned = false;
  m_code = std::u16string_view(m_text.data(), length);
  m_run.clear();
  m_runs.clear();
  m_found.clear();
  m_foundLeftOut = 0;
  m_ends.clear();
  m_calls.clear();
  m_callEnds.clear();
  m_spans.clear();
  m_kept.clear();
  m_missed.clear();
  m_out = out;
  m_keyBase = CRunCache::Key();
  m_keyBase.generation = table ? table->generation : 0;
  m_scanned = &file;
  m_silenceCursor = TextCursor();
  // The structural faults kept: many more than are published; past them
  // they are counted, as past a file's share.
  kqscli::ScanSettings settings;
  settings.maxFaultMemory = kMaxKeptStructural * sizeof(kqscli::StructuralFault);
  m_scanner.Scan(m_text.data(), length, file, *this, settings);
  EndRun();
  if (table) CheckMissed();
  if (table) ChecksFor(*table).statements.Reset();
  if (!m_abandoned) PlaceRuns();
  if (!m_abandoned && table) SettleCalls(file);
  m_table = nullptr;
  m_scanned = nullptr;
  m_cache = nullptr;
  m_cancelled = nullptr;
  m_out = nullptr;
  if (m_abandoned) {
    if (m_wantTokens) m_tokens->Start(nullptr);  // the statements' tokens go
    // What was taken from the cache, and checked, stays for the next check.
    if (cache) cache->runs.merge(m_used);
    m_used.clear();
    m_runs.clear();
    return false;
  }
  if (cache) cache->runs.swap(m_used);
  m_used.clear();

  // What "/* kqscheck: ignore */" comments silence of the structural
  // faults (the statements' faults silenced are not placed).
  if (!file.suppressions.empty() || !file.fileSuppressions.empty()) {
    kqscli::PlaceFaults(file, m_code);
    kqscli::ApplySuppressions(file, m_code, std::vector<uint32_t>(), false);
  }

  // The statement faults' ends, by their sequence, before the sort mixes
  // them with the structural ones.
  std::vector<std::pair<size_t, uint32_t>> ends;  // (sequence, end offset)
  ends.reserve(m_ends.size());
  for (size_t k = 0; k < m_found.size(); ++k) ends.emplace_back(m_found[k].sequence, m_ends[k]);
  // Only the first kMaxDiagnostics by position are published: no fault
  // placed after the cap's offset among either kind can be one of them.
  const size_t total = file.structural.size() + m_found.size() + m_foundLeftOut;
  uint32_t cutoff = UINT32_MAX;
  if (total > kMaxDiagnostics) {
    if (m_foundLeftOut > 0) cutoff = m_found.back().diagnostic.offset;
    if (file.structural.size() > kMaxDiagnostics) {
      std::vector<uint32_t> offsets;
      offsets.reserve(file.structural.size());
      for (const kqscli::StructuralFault& fault : file.structural) offsets.push_back(fault.offset);
      std::nth_element(offsets.begin(), offsets.begin() + (kMaxDiagnostics - 1), offsets.end());
      cutoff = std::min(cutoff, offsets[kMaxDiagnostics - 1]);
    }
  }
  std::vector<SequencedDiagnostic> all;
  all.reserve(std::min(total, kMaxDiagnostics * 2));
  for (const kqscli::StructuralFault& fault : file.structural) {
    if (fault.offset <= cutoff)
      all.push_back(SequencedDiagnostic{fault.sequence, kqscli::FaultDiagnostic(file, fault)});
  }
  for (SequencedDiagnostic& found : m_found) {
    if (found.diagnostic.offset <= cutoff) all.push_back(std::move(found));
  }
  m_found.clear();
  kqscli::PlaceDiagnostics(file, m_code, all);
  if (all.size() > kMaxDiagnostics) all.resize(kMaxDiagnostics);
  std::sort(ends.begin(), ends.end());

  CPlacer starts(file, m_code, text, lineStarts, encoding);
  CPlacer stops(file, m_code, text, lineStarts, encoding);
  // The ends of statements grow with their starts; those of structural
  // faults are one character on.
  CPlacer others(file, m_code, text, lineStarts, encoding);
  CPlacer arguments(file, m_code, text, lineStarts, encoding);
  out->diagnostics.reserve(all.size());
  for (const SequencedDiagnostic& s : all) {
    const kqscli::Diagnostic& d = s.diagnostic;
    LspDiagnostic lsp;
    lsp.range.start = starts.AtColumn(d.line - 1, d.column);
    if (s.sequence % 2 == 1) {
      auto it = std::lower_bound(ends.begin(), ends.end(), std::make_pair(s.sequence, uint32_t{0}));
      const bool ended = it != ends.end() && it->first == s.sequence && it->second >= d.offset;
      lsp.range.end = ended ? stops.At(it->second) : lsp.range.start;
      // A warning about a call covers the called name, a message that names
      // an argument that argument.
      size_t from, to;
      if (d.nameEnd > d.nameStart) {
        lsp.range = Range{arguments.At(d.nameStart), arguments.At(d.nameEnd)};
      } else if (ended &&
                 kqscli::NamedArgument(m_code.substr(d.offset, it->second - d.offset), d.message.View(), &from, &to)) {
        lsp.range = Range{arguments.At(d.offset + from), arguments.At(d.offset + to)};
      }
      if (std::string_view(d.rule) == kqscli::kMsgUndefinedFunction.rule) {
        lsp.callee = CString(m_code.substr(d.nameStart, d.nameEnd - d.nameStart)).ToUtf8();
        out->callees.push_back(lsp.callee);
      }
    } else {
      lsp.range.end = others.AtColumn(d.line - 1, d.column + 1);
    }
    lsp.rule = d.rule;
    lsp.message = d.message.ToUtf8();
    for (const CString& note : d.notes) lsp.notes.push_back(note.ToUtf8());
    out->diagnostics.push_back(std::move(lsp));
  }
  std::sort(out->callees.begin(), out->callees.end());
  out->callees.erase(std::unique(out->callees.begin(), out->callees.end()), out->callees.end());
  kqscli::EachFunctionName(file, m_code,
                           [out](std::u16string_view name) { out->names.push_back(CString(name).ToUtf8()); });
  std::sort(out->names.begin(), out->names.end());
  // Structural faults beyond what a file may hold are told at its start,
  // as the command line ends such a file's report.
  if (file.faultsLeftOut > 0) {
    LspDiagnostic lsp;
    lsp.message =
        CString::Formatted(kqscli::kMsgFaultsNotListed.text, static_cast<long long>(file.faultsLeftOut)).ToUtf8();
    out->diagnostics.push_back(std::move(lsp));
  }
  if (total > all.size()) {
    LspDiagnostic lsp;
    lsp.message = std::string(kLspDiagnosticsCapped) + std::to_string(kMaxDiagnostics) + kLspDiagnosticsLeftOut +
                  std::to_string(total - all.size());
    out->diagnostics.push_back(std::move(lsp));
  }

  // The outline: functions with their names, and the folds.
  CPlacer heads(file, m_code, text, lineStarts, encoding);
  CPlacer tails(file, m_code, text, lineStarts, encoding);
  for (const kqscli::ScannedFunction& f : file.functions) {
    OutlineFunction o;
    o.name = CString(m_code.substr(f.nameStart, f.nameEnd - f.nameStart)).ToUtf8();
    o.range.start = heads.At(f.begin);
    o.selection.start = f.nameEnd > f.nameStart ? heads.At(f.nameStart) : o.range.start;
    o.selection.end = f.nameEnd > f.nameStart ? heads.At(f.nameEnd) : heads.At(f.begin + 6);
    o.range.end = tails.At(f.close);
    out->functions.push_back(std::move(o));
    if (out->functions.size() == kMaxOutline) break;
  }
  // The first kMaxOutline folds by line: the first of each kind, which come
  // in order, sorted together.
  size_t folds = 0;
  CLineCursor opens(file, m_code), closes(file, m_code);
  for (const kqscli::ScannedFunction& f : file.functions) {
    if (folds == kMaxOutline) break;
    if (f.open != kqscli::ScannedFunction::kNoBody && f.close > f.open) {
      const uint32_t first = opens.LineOf(f.open), last = closes.LineOf(f.close - 1);
      if (last > first) out->folds.push_back(Fold{first, last, false}), ++folds;
    }
  }
  CLineCursor spanStarts(file, m_code), spanEnds(file, m_code);
  for (size_t i = 0; i < m_spans.size() && i < kMaxOutline; ++i) {
    out->folds.push_back(Fold{spanStarts.LineOf(m_spans[i].first), spanEnds.LineOf(m_spans[i].second), false});
  }
  folds = 0;
  CLineCursor commentStarts(file, m_code), commentEnds(file, m_code);
  for (const auto& comment : file.comments) {
    if (folds == kMaxOutline) break;
    const uint32_t first = commentStarts.LineOf(comment.first), last = commentEnds.LineOf(comment.second - 1);
    if (last > first) out->folds.push_back(Fold{first, last, true}), ++folds;
  }
  std::stable_sort(out->folds.begin(), out->folds.end(),
                   [](const Fold& a, const Fold& b) { return a.startLine < b.startLine; });
  if (out->folds.size() > kMaxOutline) out->folds.resize(kMaxOutline);
  m_spans.clear();
  if (m_wantTokens) {
    m_tokens->Finish(file, m_code, text, lineStarts, encoding, &out->tokens);
    out->hasTokens = true;
    out->tokensGeneration = m_tokenTable ? m_tokenTable->generation : 0;
  }
  if (calls && !callee.empty()) {
    std::vector<kqscli::CallSite> sites;
    kqscli::FindCalls(m_code, m_kept, callee, &sites);
    CPlacer names(file, m_code, text, lineStarts, encoding);
    for (const kqscli::CallSite& site : sites) {
      Range range;
      range.start = names.At(site.start);
      range.end = names.At(site.end);
      calls->push_back(range);
    }
  }
  return true;
}

// Statements come in batches; a run ends where the function changes.
void CDocumentChecker::Statements(kqscli::StatementBatch& batch, size_t first) {
  size_t function = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    ScannedStatement statement;
    static_cast<kqscli::StatementShape&>(statement) = batch.statements[i];
    statement.function = batch.FunctionOf(i, &function);
    if (!m_run.empty() && (m_run.front().function != statement.function || m_run.size() == kMaxRunStatements)) {
      EndRun();
    }
    if (m_run.empty()) m_runFirst = first + i;
    // A statement spans lines when a line starts inside it: a line feed
    // before its last unit.
    if (m_spans.size() < kMaxOutline && statement.end > statement.start + 1 &&
        textscan::FindUnit(m_code.data(), statement.start, statement.end - 1, u'\n') < statement.end - 1) {
      m_spans.emplace_back(statement.start, statement.end);
    }
    if (m_wantTokens) m_tokens->Statement(m_code, statement);
    if (m_outlineOnly) {
      if (m_keepStatements) m_kept.push_back(statement);
      continue;
    }
    m_run.push_back(std::move(statement));
  }
}

// Takes the run's results from the cache when its text, name and table are
// those of a run checked before; else checks its statements.
void CDocumentChecker::EndRun() {
  if (m_run.empty()) return;
  if (!m_abandoned && m_cancelled && (*m_cancelled)()) m_abandoned = true;
  if (m_abandoned) {
    m_run.clear();
    return;
  }
  const uint32_t start = m_run.front().start;
  const std::u16string_view span = m_code.substr(start, m_run.back().end - start);
  CRunCache::Key key = m_keyBase;
  key.hash = m_cache->hashText(span);
  key.function = m_run.front().function;
  key.text = span;  // a view until its results are kept

  // The kept results move over to this check's; nothing is copied.
  // (A node's value stays where it is while the node is in a map.)
  auto node = m_cache->runs.extract(key);
  if (!node.empty()) {
    ++m_out->reusedRuns;
    const size_t calls = ScriptCalls(node.mapped());
    m_keptFaults += node.mapped().size() - calls;
    m_keptCalls += calls;
    m_runs.push_back(RunFaults{start, m_runFirst, &m_used.insert(std::move(node)).position->second, 0});
  } else if (auto again = m_used.find(key); again != m_used.end()) {
    ++m_out->reusedRuns;  // the same run twice in one document
    m_runs.push_back(RunFaults{start, m_runFirst, &again->second, 0});
  } else {
    // Checked once kMissedStatements wait or the scan is done, on several
    // threads when there are many (a document just opened).
    MissedRun missed;
    missed.key = std::move(key);
    missed.start = start;
    missed.first = m_runFirst;
    missed.statements.swap(m_run);
    m_runs.push_back(RunFaults{start, m_runFirst, nullptr, m_missed.size()});
    m_missedStatements += missed.statements.size();
    m_missed.push_back(std::move(missed));
    if (m_missedStatements >= kMissedStatements) {
      CheckMissed();
      if (!m_abandoned) PlaceRuns();
    }
  }
  m_run.clear();
}

// Checks one run's statements with checks, into its faults.
// A statement the checker accepts gets the warnings of its calls, a
// script function's without its message.
void CDocumentChecker::CheckRun(kqscli::CStatementCheck& checks, MissedRun& run) const {
  kqscli::Diagnostic d;
  std::vector<kqscli::WarnedCall> calls;
  for (size_t k = 0; k < run.statements.size(); ++k) {
    const ScannedStatement& statement = run.statements[k];
    CRunCache::Fault f;
    f.offset = statement.start - run.start;
    f.end = statement.end - run.start;
    f.index = static_cast<uint32_t>(k);
    if (checks.Check(m_code, statement, &d)) {
      f.rule = d.rule;
      f.message = d.message;
      f.notes = d.notes;
      run.faults.push_back(std::move(f));
      continue;
    }
    calls.clear();
    checks.WarnedCalls(m_code, statement, &calls);
    for (const kqscli::WarnedCall& call : calls) {
      CRunCache::Fault w = f;
      w.nameStart = call.start - run.start;
      w.nameEnd = call.end - run.start;
      if (call.script) {
        w.rule = kqscli::kMsgUndefinedFunction.rule;
      } else {
        checks.CallWarning(m_code.substr(call.start, call.end - call.start), false, &d);
        w.rule = d.rule;
        w.message = d.message;
        w.notes = d.notes;
      }
      run.faults.push_back(std::move(w));
    }
  }
}

// The runs no kept result covers: this thread and, for many, helpers take
// them in turn, each with a checker of its own. A run's statements and
// their names belong to that run alone, so no two threads touch one
// reference count. Asked to stop, every thread stops at its next run.
void CDocumentChecker::CheckMissed() {
  if (m_missed.empty() || m_abandoned) return;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  auto work = [&](Checks& checks) {
    for (size_t i; !stopped && (i = next.fetch_add(1)) < m_missed.size();) {
      if ((*m_cancelled)()) {
        stopped = true;
        break;
      }
      CheckRun(checks.statements, m_missed[i]);
    }
    checks.statements.Reset();
  };
  size_t helpers = 0;
  if (m_missed.size() >= kRunsForHelpers || m_missedStatements >= kMissedStatements) {
    const unsigned cores = std::thread::hardware_concurrency();
    helpers = std::min<size_t>(kMaxHelpers, cores > 1 ? cores - 1 : 0);
  }
  std::vector<std::thread> threads;
  for (size_t h = 0; h < helpers; ++h) {
    Checks& checks = HelperChecks(h);
    try {
      threads.emplace_back(work, std::ref(checks));
    } catch (const std::system_error&) {
      break;  // one helper fewer
    }
  }
  work(ChecksFor(*m_table));
  for (std::thread& t : threads) t.join();
  if (stopped) {
    m_abandoned = true;
    m_missed.clear();
    m_missedStatements = 0;
    return;
  }
  m_out->checkedRuns += m_missed.size();
}

// Every run's faults so far in the document's order, then the runs checked
// now kept for the next check while the faults kept fit.
void CDocumentChecker::PlaceRuns() {
  for (const RunFaults& run : m_runs) {
    if (run.faults) {
      Place(run.start, run.first, *run.faults);
    } else {
      Place(run.start, run.first, m_missed[run.missed].faults);
    }
  }
  m_runs.clear();
  for (MissedRun& run : m_missed) {
    const size_t calls = ScriptCalls(run.faults);
    if (m_keptFaults + run.faults.size() - calls > kMaxKeptFaults || m_keptCalls + calls > kMaxKeptCalls) continue;
    m_keptFaults += run.faults.size() - calls;
    m_keptCalls += calls;
    run.key.Keep();
    m_used.emplace(std::move(run.key), std::move(run.faults));
  }
  m_missed.clear();
  m_missedStatements = 0;
}

// Whether a "/* kqscheck: ignore */" comment silences the statement fault at
// offset: one on its line. Faults are placed in order, so the line is found
// by a cursor moved forward.
bool CDocumentChecker::Silenced(uint32_t offset, const char* rule) {
  if (m_scanned->suppressions.empty() && m_scanned->fileSuppressions.empty()) return false;
  kqscli::MoveCursor(*m_scanned, m_code, offset, m_silenceCursor);
  return kqscli::FindSuppression(*m_scanned, static_cast<uint32_t>(m_silenceCursor.line), rule) !=
         kqscli::kNoSuppression;
}

CDocumentChecker::Checks& CDocumentChecker::HelperChecks(size_t index) {
  if (m_helperGeneration != m_table->generation) {
    m_helperChecks.clear();
    m_helperGeneration = m_table->generation;
  }
  while (m_helperChecks.size() <= index) {
    m_helperChecks.push_back(std::make_unique<Checks>(m_table->table, m_fastPath));
  }
  return *m_helperChecks[index];
}

// The run's faults as the file's diagnostics, in statement sequence.
void CDocumentChecker::Place(uint32_t start, size_t first, const CRunCache::Faults& faults) {
  for (const CRunCache::Fault& f : faults) {
    if (Silenced(start + f.offset, f.rule)) continue;
    // A script function's call waits for the document's names.
    const bool call = IsScriptCall(f);
    if (!call && m_found.size() == kMaxDiagnostics) {
      ++m_foundLeftOut;
      continue;
    }
    SequencedDiagnostic s;
    s.sequence = kqscli::StatementSequence(first + f.index);
    s.diagnostic.offset = start + f.offset;
    s.diagnostic.rule = f.rule;
    s.diagnostic.message = f.message;
    s.diagnostic.notes = f.notes;
    if (f.nameEnd > f.nameStart) {
      s.diagnostic.nameStart = start + f.nameStart;
      s.diagnostic.nameEnd = start + f.nameEnd;
    }
    (call ? m_calls : m_found).push_back(std::move(s));
    (call ? m_callEnds : m_ends).push_back(start + f.end);
  }
}

// The calls of script functions that no function of the document answers,
// with their messages, among the statements' faults in the order of their
// places; the first kMaxDiagnostics of them all stay, as before.
void CDocumentChecker::SettleCalls(const ScannedFile& file) {
  if (m_calls.empty()) return;
  kqscli::CStatementCheck& checks = ChecksFor(*m_table).statements;
  std::vector<SequencedDiagnostic> found;
  std::vector<uint32_t> ends;
  found.reserve(m_found.size() + m_calls.size());
  ends.reserve(found.capacity());
  auto before = [](const SequencedDiagnostic& a, const SequencedDiagnostic& b) {
    const kqscli::Diagnostic &x = a.diagnostic, &y = b.diagnostic;
    if (x.offset != y.offset) return x.offset < y.offset;
    return a.sequence != b.sequence ? a.sequence < b.sequence : x.nameStart < y.nameStart;
  };
  size_t k = 0;
  for (size_t c = 0; c < m_calls.size(); ++c) {
    SequencedDiagnostic& call = m_calls[c];
    kqscli::Diagnostic& d = call.diagnostic;
    const std::u16string_view name = m_code.substr(d.nameStart, d.nameEnd - d.nameStart);
    if (kqscli::DeclaresFunction(file, m_code, name)) continue;
    for (; k < m_found.size() && before(m_found[k], call); ++k) {
      found.push_back(std::move(m_found[k]));
      ends.push_back(m_ends[k]);
    }
    const size_t offset = d.offset;
    const uint32_t nameStart = d.nameStart, nameEnd = d.nameEnd;
    checks.CallWarning(name, true, &d);
    d.offset = offset;
    d.nameStart = nameStart;
    d.nameEnd = nameEnd;
    found.push_back(std::move(call));
    ends.push_back(m_callEnds[c]);
  }
  for (; k < m_found.size(); ++k) {
    found.push_back(std::move(m_found[k]));
    ends.push_back(m_ends[k]);
  }
  if (found.size() > kMaxDiagnostics) {
    m_foundLeftOut += found.size() - kMaxDiagnostics;
    found.resize(kMaxDiagnostics);
    ends.resize(kMaxDiagnostics);
  }
  m_found.swap(found);
  m_ends.swap(ends);
  m_calls.clear();
  m_callEnds.clear();
}

}  // namespace kqslsp
