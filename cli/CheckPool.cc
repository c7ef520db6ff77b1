#include "cli/CheckPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include "cli/Messages.h"
#include "common/TextScan.h"
#include "script/LargeMemory.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

namespace kqscli {

// A file in flight: its text, which the threads checking its statements
// read, what its scan found, and its batches in order.
struct PoolFile {
  size_t task = 0;
  size_t size = 0;      // of its bytes
  uint64_t memory = 0;  // as counted against the budget
  FileOutcome outcome;
  std::string filePart;  // the writer's part for its path
  // Not a string: it need not be filled with zeros before it is decoded into.
  LargeText text;
  size_t length = 0;
  std::u16string_view Code() const { return {text.get(), length}; }
  ScannedFile scan;
  // With a baseline: the lines that hold structural faults, once placed,
  // with their texts as keys take them, kept past the file's text.
  std::vector<uint32_t> faultLines;
  std::string faultLineTexts;
  std::vector<size_t> faultLineEnds;
  std::string_view FaultLineText(size_t k) const {
    const size_t start = k ? faultLineEnds[k - 1] : 0;
    return std::string_view(faultLineTexts).substr(start, faultLineEnds[k] - start);
  }
  // Appended by the scanning thread only; read when nothing is pending.
  std::vector<std::unique_ptr<PoolBatch>> batches;
  // The warnings about its calls that stand once its names are known, in
  // order, each at its statement's place, with its called name in callees
  // and, with a baseline, its statement's text as keys take it in
  // callTexts. Kept past the file's text.
  struct CallWarning {
    size_t offset;
    size_t sequence;
    uint32_t line, column;
    uint32_t name, nameLength;  // in callees
    uint32_t text, textLength;  // in callTexts
    bool script;
  };
  std::vector<CallWarning> callWarnings;
  std::u16string callees;
  std::string callTexts;
  size_t CallMemory() const {
    return callWarnings.capacity() * sizeof(CallWarning) + callees.capacity() * sizeof(char16_t) + callTexts.capacity();
  }
  // Of them, some call script functions that none of its own functions
  // answers: it is written once the names of every file of the run are
  // known.
  bool waits = false;
  // The scan itself, and each batch not yet checked.
  std::atomic<size_t> pending{1};
  std::atomic<bool> outOfMemory{false};
};

// A batch of statements; once checked, its diagnostics as the writer shows
// them, or, when they could not be held, the refused statements alone.
struct PoolBatch {
  PoolFile* file = nullptr;
  size_t first = 0;           // index of its first statement in the file
  StatementBatch statements;  // when another thread checks it
  // Compact: the refused statements alone, as [starts, ends) with their
  // indexes in the batch (a batch holds at most kBatchUnits statements) and
  // the function from each index on; their shapes are found again from the
  // text, placed from the first one's place on.
  bool compact = false;
  std::vector<uint32_t> starts, ends;
  TextCursor anchor;
  std::vector<uint16_t> index;
  std::vector<std::pair<uint16_t, CString>> functions;
  // The suppressions that silenced its statements' diagnostics.
  std::vector<uint32_t> silenced;
  // The calls of its accepted statements that may draw warnings, and the
  // places of their statements (each one's index in the batch), settled
  // once the file's names are known. Kept when the batch is compact.
  struct Call {
    uint32_t start, end;  // of the called name
    uint32_t statement;   // in callStatements
    bool script;
  };
  struct CallStatement {
    uint32_t start, end, line, column;
    uint16_t index;
  };
  std::vector<Call> calls;
  std::vector<CallStatement> callStatements;
  // Formatted: text, and where each diagnostic stands and ends in it; with
  // a baseline, the diagnostics' keys and where each ends in keys.
  struct Entry {
    size_t offset;
    size_t sequence;
    size_t end;
    size_t keyEnd;
    uint8_t rule;  // its place in kAllRules, for the counts of each rule
  };
  std::string text;
  std::string keys;
  std::vector<Entry> entries;
  size_t held = 0;  // counted against the pool's budget
};

struct CCheckWorker::TableChecks {
  TableChecks(const FunctionTable& table, bool fastPath) : statements(checker, &table) {
    table.FillChecker(checker);
    checker.m_bFastPath = fastPath;
  }
  CSyntaxChecker checker;
  CStatementCheck statements;
};

namespace {

// The library face's writer: each diagnostic as a record of its fields,
// read back into the report.
class CCollectingWriter : public IReportWriter {
 public:
  explicit CCollectingWriter(FileReport* report) : m_report(report) {}

  void Begin(const std::vector<RunProblem>&) override {}
  std::string FilePart(const std::string&) const override { return std::string(); }

  void FormatDiagnostic(std::string& out, const std::string&, const Diagnostic& d) const override {
    const std::u16string_view message = d.message.View();
    Put(out, d.offset);
    Put(out, d.line);
    Put(out, d.column);
    Put(out, d.rule);
    PutText(out, message);
    Put(out, d.notes.size());
    for (const CString& note : d.notes) PutText(out, note.View());
  }

  void FileBegin(const FileOutcome& file) override {
    m_report->decoded = file.status == FileOutcome::kChecked;
    m_report->encoding = file.encoding;
    m_report->error = file.error;
  }

  void Diagnostics(std::string_view formatted) override {
    while (!formatted.empty()) {
      Diagnostic d;
      size_t length = 0;
      Get(formatted, d.offset);
      Get(formatted, d.line);
      Get(formatted, d.column);
      Get(formatted, d.rule);
      d.message = GetText(formatted);
      Get(formatted, length);
      for (size_t k = 0; k < length; ++k) d.notes.push_back(GetText(formatted));
      m_report->diagnostics.push_back(std::move(d));
    }
  }

  void FileEnd(const FileOutcome&) override {}
  void End(const RunSummary&) override {}

 private:
  template <class T>
  static void Put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <class T>
  static void Get(std::string_view& in, T& value) {
    memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
  }
  static void PutText(std::string& out, std::u16string_view text) {
    Put(out, text.size());
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  }
  static CString GetText(std::string_view& in) {
    size_t length = 0;
    Get(in, length);
    std::u16string text(length, u'\0');
    memcpy(text.data(), in.data(), length * sizeof(char16_t));
    in.remove_prefix(length * sizeof(char16_t));
    return CString(std::u16string_view(text));
  }

  FileReport* m_report;
};

}  // namespace

// --- the worker --------------------------------------------------------

CCheckWorker::CCheckWorker(bool fastPath) : m_fastPath(fastPath) {}
CCheckWorker::CCheckWorker(const FunctionTable& table, bool fastPath) : m_fastPath(fastPath), m_table(&table) {}
CCheckWorker::~CCheckWorker() = default;

void CCheckWorker::CheckBytes(std::string_view bytes, Encoding fallback, FileReport* report) {
  *report = FileReport();
  std::vector<CheckTask> tasks(1);
  tasks[0].path = kStdinName;
  tasks[0].given = true;
  tasks[0].bytes = bytes;
  tasks[0].table = m_table;
  tasks[0].fallback = fallback;
  PoolSettings settings;
  settings.fastPath = m_fastPath;
  CCollectingWriter writer(report);
  CCheckPool pool(std::move(tasks), settings, writer, nullptr);
  pool.Work(*this);
}

void CCheckWorker::BeginRun(CCheckPool& pool) { m_pool = &pool; }

// Reads, decodes and scans the task's file, checking batches on this thread
// when the others have enough. Every fault of the file ends here, in its
// outcome: the file is finished either way.
void CCheckWorker::Take(size_t task, size_t size) {
  std::unique_ptr<PoolFile> file;
  try {
    file = std::make_unique<PoolFile>();
  } catch (const std::bad_alloc&) {
    // Not even its record: the file is written as out of memory.
    m_pool->Finish(*this, nullptr, task);
    return;
  }
  file->task = task;
  file->size = size;
  file->memory = CCheckPool::MemoryOf(size);
  try {
    file->outcome.path = m_pool->m_tasks[task].path;
    if (Decode(*file)) {
      file->filePart = m_pool->m_writer.FilePart(file->outcome.path);
      m_file = file.get();
      file->scan.keepNames = true;
      ScanSettings scan;
      scan.unit = m_pool->m_settings.columnUnit;
      scan.findSuppressions = m_pool->m_settings.inlineIgnore;
      m_scanner.Scan(file->text.get(), file->length, file->scan, *this, scan);
    }
  } catch (const std::bad_alloc&) {
    file->outOfMemory = true;
  }
  m_file = nullptr;
  PoolFile* scanned = file.release();
  if (scanned->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_pool->Finish(*this, scanned, task);
}

// With the lock held: the names of task's functions are known, unless
// they were before (its names were read ahead): add(m_names) adds them;
// lost, they could not be had. Once every file's are, no more come, and the
// files that wait for them may be written.
template <class Add>
void CCheckPool::KnowNames(size_t task, bool lost, const Add& add) {
  if (m_namesKnown[task]) return;
  m_namesKnown[task] = true;
  --m_namesPending;
  m_namesLost = m_namesLost || lost;
  try {
    add(m_names);
  } catch (const std::bad_alloc&) {
    m_namesLost = true;
  }
}

namespace {

// Drops the statements of a file read for its names alone.
class CNoStatements : public IStatementSink {
 public:
  void Statements(StatementBatch&, size_t) override {}
};

}  // namespace

// Reads the task's file, decodes it and scans it for the names of its
// functions alone, into names; a stream's bytes go to kept, for its check.
// A file that cannot be read or decoded has none. False when memory ran
// out: its names are unknown.
bool CCheckWorker::ReadNames(size_t task, CNameSet* names, std::unique_ptr<LargeBytes>* kept) {
  const CheckTask& t = m_pool->m_tasks[task];
  try {
    LargeBytes read;
    CString error;
    bool readable = true;
    if (t.stream == CheckTask::kStdin) {
      readable = ReadWholeStream(stdin, read, &error);
    } else if (!t.given) {
      readable = ReadWholeFile(t.path, read, &error, t.stream == CheckTask::kNamedStream);
    }
    const std::string_view bytes = t.given ? t.bytes : std::string_view(read);
    if (readable) {
      LargeText text = AllocateText(CScriptDecoder::Capacity(bytes));
      size_t length = 0;
      Encoding used = Encoding::kUtf8;
      InputError fault;
      if (DecodeScriptFile(m_decoder, bytes, t.fallback, m_pool->m_settings.columnUnit, text.get(), &length, &used,
                           &fault)) {
        ScannedFile scan;
        scan.keepNames = true;
        ScanSettings settings;
        settings.findSuppressions = false;
        settings.maxFaultMemory = 0;
        CNoStatements statements;
        m_scanner.Scan(text.get(), length, scan, statements, settings);
        EachFunctionName(scan, std::u16string_view(text.get(), length),
                         [names](std::u16string_view name) { names->Add(name); });
      }
    }
    if (t.stream != CheckTask::kNoStream && readable) *kept = std::make_unique<LargeBytes>(std::move(read));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads and decodes the file's bytes, which are dropped as soon as the text
// stands. A file that cannot be read or decoded gets its outcome here.
bool CCheckWorker::Decode(PoolFile& file) {
  const CheckTask& task = m_pool->m_tasks[file.task];
  FileOutcome& outcome = file.outcome;
  LargeBytes read;
  outcome.status = FileOutcome::kUnreadable;
  // A stream whose names were read ahead was read then.
  std::unique_ptr<LargeBytes> ahead = task.stream != CheckTask::kNoStream ? m_pool->TakeReadAhead(file.task) : nullptr;
  if (ahead) {
    read = std::move(*ahead);
  } else if (task.stream == CheckTask::kStdin) {
    if (!ReadWholeStream(stdin, read, &outcome.error.message)) return false;
  } else if (!task.given &&
             !ReadWholeFile(task.path, read, &outcome.error.message, task.stream == CheckTask::kNamedStream)) {
    return false;
  }
  if (task.stream != CheckTask::kNoStream) m_pool->CountStream(file, read.size());
  const std::string_view bytes = task.given ? task.bytes : std::string_view(read);
  file.text = AllocateText(CScriptDecoder::Capacity(bytes));
  if (!DecodeScriptFile(m_decoder, bytes, task.fallback, m_pool->m_settings.columnUnit, file.text.get(), &file.length,
                        &outcome.encoding, &outcome.error)) {
    return false;
  }
  outcome.status = FileOutcome::kChecked;
  return true;
}

// A batch of the file being scanned: checked here, where the scanner
// keeps it, when this thread works alone or the others have batches enough
// waiting, else taken and handed to them.
void CCheckWorker::Statements(StatementBatch& statements, size_t first) {
  auto batch = std::make_unique<PoolBatch>();
  batch->file = m_file;
  batch->first = first;
  PoolBatch* added = batch.get();
  m_file->batches.push_back(std::move(batch));
  if (m_pool->CheckHere(*m_file)) {
    Check(*m_file, *added, statements, false);
    return;
  }
  added->statements.statements.swap(statements.statements);
  added->statements.functions.swap(statements.functions);
  // The scan's own count keeps the file from finishing in between.
  m_file->pending.fetch_add(1, std::memory_order_relaxed);
  try {
    m_pool->Push(added);
  } catch (const std::bad_alloc&) {
    m_file->pending.fetch_sub(1, std::memory_order_relaxed);
    Check(*m_file, *added, added->statements, false);
  }
}

// Checks the batch's statements (the first time, in statements) and formats
// their diagnostics, each placed where the scanner placed each statement.
// The first time, diagnostics that the pool cannot hold leave only the
// refused statements, checked again (again) when their turn comes.
void CCheckWorker::Check(PoolFile& file, PoolBatch& batch, const StatementBatch& statements, bool again) {
  if (file.outOfMemory) return;
  const CheckTask& task = m_pool->m_tasks[file.task];
  try {
    CStatementCheck& checks = ChecksFor(task);
    const std::u16string_view code = file.Code();
    const bool baseline = m_pool->m_settings.baseline != nullptr;
    Diagnostic d;
    std::vector<uint16_t> refused;
    batch.text.clear();
    batch.keys.clear();
    batch.entries.clear();
    // The calls are looked at when a rule of theirs is reported, or an
    // ignore comment of theirs could be told unused.
    const bool calls = task.selection.Reports(kMsgUnknownName.rule) ||
                       task.selection.Reports(kMsgUndefinedFunction.rule) || m_pool->m_settings.reportUnusedIgnores;
    auto checkOne = [&](const StatementShape& statement, size_t index) {
      if (!checks.Check(code, statement, &d)) {
        // Its calls wait for the file's names; a compact batch keeps them.
        if (again || !calls) return;
        m_warned.clear();
        checks.WarnedCalls(code, statement, &m_warned);
        if (m_warned.empty()) return;
        const uint32_t at = static_cast<uint32_t>(batch.callStatements.size());
        batch.callStatements.push_back(
            {statement.start, statement.end, statement.line, statement.column, static_cast<uint16_t>(index)});
        for (const WarnedCall& call : m_warned) batch.calls.push_back({call.start, call.end, at, call.script});
        return;
      }
      // A statement's diagnostics stand at its first character, placed by
      // the scanner.
      const size_t suppression = FindSuppression(file.scan, statement.line, d.rule);
      if (suppression != kNoSuppression) {
        if (!again) batch.silenced.push_back(static_cast<uint32_t>(suppression));
        return;
      }
      if (!task.selection.Reports(d.rule)) return;
      refused.push_back(static_cast<uint16_t>(index));
      d.line = statement.line + 1;
      d.column = statement.column;
      m_pool->m_writer.FormatDiagnostic(batch.text, file.filePart, d);
      if (baseline) {
        AppendBaselineKey(batch.keys, task.baselinePath, d.message,
                          BaselineText(code.substr(statement.start, statement.end - statement.start)));
      }
      batch.entries.push_back({d.offset, StatementSequence(batch.first + index), batch.text.size(), batch.keys.size(),
                               static_cast<uint8_t>(RuleIndex(d.rule))});
    };
    size_t function = 0;
    if (batch.compact) {
      TextCursor cursor = batch.anchor;
      for (size_t i = 0; i < batch.starts.size(); ++i) {
        while (function < batch.functions.size() && batch.functions[function].first <= batch.index[i]) {
          checks.SetFunction(batch.functions[function++].second);
        }
        checkOne(FoundShape(file.scan, code, batch.starts[i], batch.ends[i], cursor), batch.index[i]);
      }
    } else {
      for (size_t run = 0; run < statements.functions.size(); ++run) {
        checks.SetFunction(statements.functions[run].second);
        for (size_t i = statements.functions[run].first, end = statements.RunEnd(run); i < end; ++i) {
          checkOne(statements.statements[i], i);
        }
      }
    }
    checks.Reset();
    if (again) return;
    const size_t bytes =
        batch.text.capacity() + batch.keys.capacity() + batch.entries.capacity() * sizeof(PoolBatch::Entry);
    if (batch.entries.empty() || m_pool->Hold(bytes)) {
      batch.held = batch.entries.empty() ? 0 : bytes;
      StatementBatch().statements.swap(batch.statements.statements);
      batch.statements.functions.clear();
      return;
    }
    // Too much is held: keep the refused statements alone.
    batch.starts.reserve(refused.size());
    batch.ends.reserve(refused.size());
    if (!refused.empty()) {
      const StatementShape& first = statements.statements[refused.front()];
      batch.anchor.offset = first.start;
      batch.anchor.line = first.line;
      batch.anchor.column = first.column;
    }
    function = 0;
    for (uint16_t index : refused) {
      const StatementShape& statement = statements.statements[index];
      const CString& name = statements.FunctionOf(index, &function);
      batch.starts.push_back(statement.start);
      batch.ends.push_back(statement.end);
      if (batch.functions.empty() || batch.functions.back().second != name) batch.functions.emplace_back(index, name);
    }
    batch.index.swap(refused);
    batch.index.shrink_to_fit();
    batch.compact = true;
    StatementBatch().statements.swap(batch.statements.statements);
    batch.statements.functions.clear();
    std::string().swap(batch.text);
    std::string().swap(batch.keys);
    std::vector<PoolBatch::Entry>().swap(batch.entries);
  } catch (const std::bad_alloc&) {
    Fault(file);
  }
}

// The file ran out of memory: it is written as such, and the checker that
// may have been cut off mid-statement is made again for the next.
void CCheckWorker::Fault(PoolFile& file) {
  file.outOfMemory = true;
  m_checks.erase(m_pool->m_tasks[file.task].tableId);
}

CStatementCheck& CCheckWorker::ChecksFor(const CheckTask& task) {
  std::unique_ptr<TableChecks>& checks = m_checks[task.tableId];
  if (!checks) checks = std::make_unique<TableChecks>(*task.table, m_fastPath);
  return checks->statements;
}

// --- the pool ----------------------------------------------------------

CCheckPool::CCheckPool(std::vector<CheckTask> tasks, const PoolSettings& settings, IReportWriter& writer,
                       IProgress* progress)
    : m_tasks(std::move(tasks)),
      m_settings(settings),
      m_writer(writer),
      m_progress(progress),
      m_outOfMemory(kMsgOutOfMemory.text),
      m_sizes(m_tasks.size(), -1),
      m_finished(m_tasks.size()),
      m_ready(m_tasks.size(), false),
      m_met(m_tasks.size(), 0),
      m_takenAt(m_tasks.size(), 0),
      m_waits(m_tasks.size(), false),
      m_namesKnown(m_tasks.size(), false),
      m_readAhead(m_tasks.size()) {
  for (const CheckTask& task : m_tasks) m_namesPending += task.table ? 1 : 0;
}

CCheckPool::~CCheckPool() { Join(); }

unsigned CCheckPool::Start() {
  const unsigned threads = UsefulThreads();
  m_working = std::max(1u, threads);
  unsigned started = 0;
  bool room = true;
  try {
    m_threadWorkers.reserve(threads);
    m_workers.reserve(threads);
  } catch (const std::bad_alloc&) {
    room = false;
  }
  for (; room && started < threads; ++started) {
    try {
      m_threadWorkers.push_back(std::make_unique<CCheckWorker>(m_settings.fastPath));
      CCheckWorker* worker = m_threadWorkers.back().get();
      m_workers.emplace_back([this, worker] { Work(*worker); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (started < threads) {
    m_working = std::max(1u, started);
    m_wake.notify_all();
  }
  return started;
}

// The threads asked for, or fewer when the files to check hold less than
// kBytesPerThread for each (a stream counts as enough for all): each thread
// costs its own memory and a share of the hand-over.
unsigned CCheckPool::UsefulThreads() {
  const uint64_t enough = static_cast<uint64_t>(m_settings.threads) * kBytesPerThread;
  uint64_t bytes = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t task = 0; task < m_tasks.size() && bytes < enough; ++task) {
    if (!m_tasks[task].table) continue;
    bytes += m_tasks[task].stream != CheckTask::kNoStream ? enough : SizeOf(task);
  }
  return static_cast<unsigned>(std::min<uint64_t>(m_settings.threads, std::max<uint64_t>(1, bytes / kBytesPerThread)));
}

void CCheckPool::Join() {
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

bool CCheckPool::Wait(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_done.wait_for(lock, timeout, [this] { return m_written == m_tasks.size(); })) return true;
  }
  std::unique_lock<std::mutex> output(m_output, std::try_to_lock);
  if (output.owns_lock() && m_progress) {
    size_t written;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      written = m_written;
    }
    try {
      if (written < m_tasks.size()) m_progress->Show(written, m_tasks[written].path);
    } catch (const std::bad_alloc&) {
      // Only the progress line is not shown.
    }
  }
  return false;
}

// Threads write the file whose turn it is once it is ready, else take in
// the next file whenever the budget allows, else check the oldest batch
// waiting, else wait.
void CCheckPool::Work(CCheckWorker& worker) {
  worker.BeginRun(*this);
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    if (!m_emitting && m_written < m_tasks.size() && Ready(m_written)) {
      Emit(lock, worker);
      continue;
    }
    if ((m_working > 1 || m_batches.empty()) && TakeFile(lock, worker)) continue;
    if (!m_batches.empty()) {
      PoolBatch* batch = m_batches.front();
      m_batches.pop_front();
      lock.unlock();
      PoolFile& file = *batch->file;
      worker.Check(file, *batch, batch->statements, false);
      if (file.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Finish(worker, &file, file.task);
      lock.lock();
      continue;
    }
    if (m_written == m_tasks.size()) break;
    if (ReadNamesAhead(lock, worker)) continue;
    ++m_waiting;
    m_wake.wait(lock);
    --m_waiting;
  }
  lock.unlock();
  m_wake.notify_all();
  m_done.notify_all();
}

// With the lock held: when the file whose turn it is waits for the names of
// every file and nothing can be taken in or checked (the files waiting
// behind it hold the budget), the names of the next file not taken in yet
// are read ahead: it is read, decoded and scanned for its functions alone,
// and checked when its turn to be taken in comes. A stream's bytes are kept
// for that turn.
bool CCheckPool::ReadNamesAhead(std::unique_lock<std::mutex>& lock, CCheckWorker& worker) {
  if (m_namesPending == 0 || m_inFlight > 0 || !m_batches.empty() || m_written == m_tasks.size() ||
      !m_ready[m_written] || !m_waits[m_written]) {
    return false;
  }
  size_t task = std::max(m_namesNext, m_next);
  while (task < m_tasks.size() && (!m_tasks[task].table || m_namesKnown[task])) ++task;
  if (task == m_tasks.size()) return false;
  m_namesNext = task + 1;
  const uint64_t memory = MemoryOf(SizeOf(task));
  m_inFlightMemory += memory;
  lock.unlock();
  CNameSet names;
  std::unique_ptr<LargeBytes> kept;
  const bool read = worker.ReadNames(task, &names, &kept);
  lock.lock();
  m_inFlightMemory -= memory;
  m_readAhead[task] = std::move(kept);
  KnowNames(task, !read, [&names](CNameSet& all) { names.Each([&all](std::u16string_view name) { all.Add(name); }); });
  WakeOne();
  return true;
}

// With the lock held: takes in the next file that is to be checked, if the
// budget allows, and scans it; a small file with the small files after it,
// up to kBytesPerThread in all, so that the lock is taken once for them.
bool CCheckPool::TakeFile(std::unique_lock<std::mutex>& lock, CCheckWorker& worker) {
  size_t tasks[kPoolGroupFiles];
  size_t sizes[kPoolGroupFiles];
  size_t taken = 0;
  uint64_t bytes = 0;
  while (taken < kPoolGroupFiles) {
    while (m_next < m_tasks.size() && !m_tasks[m_next].table) ++m_next;
    if (taken > 0 && (m_next == m_tasks.size() || m_tasks[m_next].stream != CheckTask::kNoStream ||
                      bytes + SizeOf(m_next) >= kBytesPerThread)) {
      break;
    }
    size_t task = 0;
    if (!NextToTake(&task, taken > 0)) break;
    const size_t size = SizeOf(task);
    m_met[task] = static_cast<unsigned char>((m_met[task] & ~kTakenAlone) |
                                             (m_inFlight == 0 && task == m_written ? kTakenAlone : 0));
    m_takenAt[task] = m_taken++;
    ++m_inFlight;
    m_inFlightMemory += MemoryOf(size);
    m_largest = std::max<uint64_t>(m_largest, size);
    if (taken > 0) m_queued.fetch_add(1, std::memory_order_relaxed);
    tasks[taken] = task;
    sizes[taken++] = size;
    bytes += size;
    if (m_exclusive || size >= kBytesPerThread) break;
  }
  if (taken == 0) return false;
  lock.unlock();
  worker.m_grouped = taken > 1;
  for (size_t k = 0; k < taken; ++k) {
    if (k > 0) m_queued.fetch_sub(1, std::memory_order_relaxed);
    worker.Take(tasks[k], sizes[k]);
  }
  worker.m_grouped = false;
  lock.lock();
  for (size_t k = 0; k < worker.m_doneCount; ++k) {
    const CCheckWorker::Finished& done = worker.m_done[k];
    Publish(done.task, done.file, done.released);
  }
  worker.m_doneCount = 0;
  return true;
}

// With the lock held: the task to take in now, if any. A file that ran
// short while others held memory is taken again, alone, once the files in
// flight are done, and nothing new is taken in before it; a stream is
// taken in alone. Any other file is taken when nothing before it waits to
// be written, or when it fits the budget beside the files in flight and
// no more files than threads are being checked (taken with another and
// not yet begun do not count); more small files taken with one need only
// fit.
bool CCheckPool::NextToTake(size_t* task, bool more) {
  if (m_exclusive) return false;
  if (m_retries > 0) {
    if (m_inFlight > 0) return false;
    size_t again = m_written;
    while (!(m_met[again] & kRetryWaiting)) ++again;
    m_met[again] = static_cast<unsigned char>((m_met[again] & ~kRetryWaiting) | kRetried);
    --m_retries;
    m_exclusive = true;
    *task = again;
    return true;
  }
  if (m_next == m_tasks.size()) return false;
  if (m_tasks[m_next].stream != CheckTask::kNoStream) {
    if (m_inFlight > 0) return false;
    m_exclusive = true;
    *task = m_next++;
    return true;
  }
  // Every file before it is written: nothing else holds memory.
  if (m_next != m_written) {
    if (m_held.load(std::memory_order_relaxed) >= kHeldBudget || m_next - m_written > kMaxAhead) return false;
    const size_t started = m_inFlight - m_queued.load(std::memory_order_relaxed);
    if ((!more && started > m_working) || !Fits(m_inFlightMemory, m_largest, SizeOf(m_next))) return false;
  }
  *task = m_next++;
  return true;
}

// With the lock held. The size at the time it is asked; a file that grows
// or vanishes later is read as it is then. A stream's is known once read.
size_t CCheckPool::SizeOf(size_t task) {
  if (m_sizes[task] < 0) {
    const CheckTask& t = m_tasks[task];
    PathStatus status;
    int error = 0;
    if (t.given) {
      m_sizes[task] = static_cast<long long>(t.bytes.size());
    } else if (t.stream != CheckTask::kNoStream) {
      m_sizes[task] = 0;
    } else {
      // A path the system is asked about may need memory (Windows widens
      // it): without, the size is taken as 0, and reading the file tells.
      bool known = false;
      try {
        known = StatPath(t.path, true, &status, &error) && status.kind == PathKind::kFile;
      } catch (const std::bad_alloc&) {
      }
      m_sizes[task] = known ? static_cast<long long>(status.size) : 0;
    }
  }
  return static_cast<size_t>(m_sizes[task]);
}

// A stream of size bytes has been read: it counts as a file of that size.
void CCheckPool::CountStream(PoolFile& file, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint64_t memory = MemoryOf(size);
  m_inFlightMemory += memory - file.memory;
  m_largest = std::max<uint64_t>(m_largest, size);
  m_sizes[file.task] = static_cast<long long>(size);
  file.size = size;
  file.memory = memory;
}

// With the lock held: a file without a table is ready from the start; a
// finished one that calls script functions of other files once the names
// of every file are known.
bool CCheckPool::Ready(size_t task) const {
  return !m_tasks[task].table || (m_ready[task] && (!m_waits[task] || m_namesPending == 0));
}

void CCheckPool::Push(PoolBatch* batch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_batches.push_back(batch);
  WakeOne();
}

// Whether the scanning thread checks its next batch itself: it works alone,
// the file is small, or the others have two batches each waiting.
bool CCheckPool::CheckHere(const PoolFile& file) {
  const unsigned working = m_working.load(std::memory_order_relaxed);
  if (working <= 1 || file.size < kBytesPerThread) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_batches.size() >= 2 * static_cast<size_t>(working);
}

bool CCheckPool::Hold(size_t bytes) {
  if (m_held.fetch_add(bytes, std::memory_order_relaxed) + bytes <= kHeldBudget) return true;
  m_held.fetch_sub(bytes, std::memory_order_relaxed);
  return false;
}

// The file's scan and last batch are done: its structural faults are
// placed, its text is dropped unless statements are to be checked again,
// and it waits for its turn. A null file, task's, could not be made at all.
void CCheckPool::Finish(CCheckWorker& worker, PoolFile* done, size_t task) {
  std::unique_ptr<PoolFile> file(done);
  if (file && !file->outOfMemory && file->outcome.status == FileOutcome::kChecked) {
    try {
      std::vector<uint32_t> silenced;
      for (const std::unique_ptr<PoolBatch>& batch : file->batches) {
        silenced.insert(silenced.end(), batch->silenced.begin(), batch->silenced.end());
        std::vector<uint32_t>().swap(batch->silenced);
      }
      SettleCalls(*file, silenced);
      PlaceFaults(file->scan, file->Code());
      ApplySuppressions(file->scan, file->Code(), silenced, m_settings.reportUnusedIgnores);
      file->outcome.faultsNotListed = file->scan.faultsLeftOut;
      if (m_settings.baseline) KeepFaultLines(*file);
    } catch (const std::bad_alloc&) {
      worker.Fault(*file);
    }
  }
  if (file && file->outOfMemory) {
    for (const std::unique_ptr<PoolBatch>& batch : file->batches) m_held.fetch_sub(batch->held);
    file->batches.clear();
  }
  if ((!file || file->outOfMemory) && TryAgainLater(task)) {
    // Dropped whole; its memory is free for the files in flight to finish.
    uint64_t memory = 0;
    if (file) {
      memory = file->memory;
    } else {
      std::lock_guard<std::mutex> lock(m_mutex);
      memory = MemoryOf(static_cast<size_t>(m_sizes[task]));
    }
    file.reset();
    Release(memory, true);
    return;
  }
  // The file is final: the names of its functions are known, or lost with
  // it; its table of them is needed no more.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool lost = !file || file->outOfMemory;
    KnowNames(task, lost, [&](CNameSet& names) {
      if (!lost) EachFunctionName(file->scan, file->Code(), [&names](std::u16string_view name) { names.Add(name); });
    });
  }
  if (file) std::vector<uint64_t>().swap(file->scan.names);
  if (file && file->outOfMemory) {
    file->outcome.status = FileOutcome::kUnreadable;
    file->outcome.error = InputError();
    file->outcome.error.message = m_outOfMemory;
  }
  // A file whose statements are to be checked again keeps its text, and
  // its memory counts, until it is written; any other keeps only its
  // structural faults counted.
  uint64_t released = 0;
  if (file) {
    bool again = false;
    for (const std::unique_ptr<PoolBatch>& batch : file->batches) again = again || batch->compact;
    if (!again) {
      file->text.reset();
      std::vector<uint32_t>().swap(file->scan.lineStarts);
      std::vector<uint32_t>().swap(file->scan.lineMarks);
      std::vector<ColumnShift>().swap(file->scan.blankedShifts);
      std::vector<Suppression>().swap(file->scan.suppressions);
      const uint64_t kept = std::min<uint64_t>(file->memory, file->scan.FaultMemory() + file->CallMemory());
      released = file->memory - kept;
      file->memory = kept;
    }
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    released = MemoryOf(static_cast<size_t>(m_sizes[task]));
  }
  if (worker.m_grouped) {
    worker.m_done[worker.m_doneCount++] = {task, file.release(), released};
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  Publish(task, file.release(), released);
}

// The calls of the file's accepted statements, now that its names are
// known: a script function's call that one of its own functions answers
// draws nothing; the other calls' warnings are silenced by an ignore comment
// (which so silenced something), or stand when the file reports their
// rule, to be written in order. The file waits for the run's names when a
// script function's call stands.
void CCheckPool::SettleCalls(PoolFile& file, std::vector<uint32_t>& silenced) {
  const CheckTask& task = m_tasks[file.task];
  const std::u16string_view code = file.Code();
  const bool unknownNames = task.selection.Reports(kMsgUnknownName.rule);
  const bool scriptCalls = task.selection.Reports(kMsgUndefinedFunction.rule);
  for (const std::unique_ptr<PoolBatch>& batch : file.batches) {
    for (const PoolBatch::Call& call : batch->calls) {
      const PoolBatch::CallStatement& statement = batch->callStatements[call.statement];
      const std::u16string_view name = code.substr(call.start, call.end - call.start);
      if (call.script && DeclaresFunction(file.scan, code, name)) continue;
      const Message& message = call.script ? kMsgUndefinedFunction : kMsgUnknownName;
      const size_t suppression = FindSuppression(file.scan, statement.line, message.rule);
      if (suppression != kNoSuppression) {
        silenced.push_back(static_cast<uint32_t>(suppression));
        continue;
      }
      if (!(call.script ? scriptCalls : unknownNames)) continue;
      PoolFile::CallWarning warning;
      warning.offset = statement.start;
      warning.sequence = StatementSequence(batch->first + statement.index);
      warning.line = statement.line + 1;
      warning.column = statement.column;
      warning.name = static_cast<uint32_t>(file.callees.size());
      warning.nameLength = static_cast<uint32_t>(name.size());
      file.callees.append(name);
      // The calls of one statement share its text.
      if (!file.callWarnings.empty() && file.callWarnings.back().sequence == warning.sequence) {
        warning.text = file.callWarnings.back().text;
        warning.textLength = file.callWarnings.back().textLength;
      } else {
        warning.text = static_cast<uint32_t>(file.callTexts.size());
        if (m_settings.baseline)
          file.callTexts += BaselineText(code.substr(statement.start, statement.end - statement.start));
        warning.textLength = static_cast<uint32_t>(file.callTexts.size() - warning.text);
      }
      warning.script = call.script;
      file.callWarnings.push_back(warning);
      file.waits = file.waits || call.script;
    }
    std::vector<PoolBatch::Call>().swap(batch->calls);
    std::vector<PoolBatch::CallStatement>().swap(batch->callStatements);
  }
}

std::unique_ptr<LargeBytes> CCheckPool::TakeReadAhead(size_t task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::move(m_readAhead[task]);
}

// With the lock held: a finished file waits for its turn to be written.
void CCheckPool::Publish(size_t task, PoolFile* file, uint64_t released) {
  --m_inFlight;
  m_inFlightMemory -= released;
  m_exclusive = false;
  m_finished[task].reset(file);
  m_ready[task] = true;
  m_waits[task] = file && file->waits;
  WakeOne();
}

// A file that ran short of memory: whether it is to be taken in again. It
// is, once, when other files were in flight beside it, which may have held
// the memory it lacked; one that had the memory to itself, or is a stream
// (read once), is written as out of memory.
bool CCheckPool::TryAgainLater(size_t task) {
  if (m_tasks[task].stream != CheckTask::kNoStream) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool alone = (m_met[task] & kTakenAlone) && m_taken == m_takenAt[task] + 1;
  if (alone || (m_met[task] & kRetried)) return false;
  m_met[task] |= kRetryWaiting;
  ++m_retries;
  return true;
}

// For the baseline: the text of each line that holds a placed structural
// fault, which is what its key is about. The faults are in the order of
// their lines, so each line is read once.
void CCheckPool::KeepFaultLines(PoolFile& file) {
  const std::u16string_view code = file.Code();
  TextCursor cursor;
  for (const StructuralFault& fault : file.scan.structural) {
    if (!file.faultLines.empty() && file.faultLines.back() == fault.line) continue;
    MoveCursor(file.scan, code, fault.offset, cursor);
    const size_t start = cursor.lineStart;
    const size_t end = std::min(code.size(), textscan::FindFirstOf<u'\n'>(code.data(), fault.offset, code.size()) + 1);
    file.faultLines.push_back(fault.line);
    file.faultLineTexts += BaselineText(code.substr(start, end - start));
    file.faultLineEnds.push_back(file.faultLineTexts.size());
  }
}

// With the lock held and m_emitting clear: writes the file whose turn it is
// and every ready one after it, up to kPoolGroupFiles at a time.
void CCheckPool::Emit(std::unique_lock<std::mutex>& lock, CCheckWorker& worker) {
  m_emitting = true;
  std::unique_ptr<PoolFile> files[kPoolGroupFiles];
  while (m_written < m_tasks.size() && Ready(m_written)) {
    const size_t first = m_written;
    size_t count = 0;
    while (count < kPoolGroupFiles && first + count < m_tasks.size() && Ready(first + count)) {
      files[count] = std::move(m_finished[first + count]);
      ++count;
    }
    lock.unlock();
    uint64_t memory = 0;
    {
      std::lock_guard<std::mutex> output(m_output);
      if (m_progress) {
        try {
          m_progress->Clear();
        } catch (const std::bad_alloc&) {
        }
      }
      for (size_t k = 0; k < count; ++k) {
        WriteFile(worker, m_tasks[first + k], files[k].get());
        memory += files[k] ? files[k]->memory : 0;
        files[k].reset();
      }
    }
    lock.lock();
    m_inFlightMemory -= memory;
    m_written += count;
    WakeOne();
  }
  m_emitting = false;
}

// Writes one file's report with the output held. Memory that runs out on
// the way leaves the file written as out of memory, when nothing of it was
// written yet (a writer writes each part whole, once made), or cut short;
// either way the run fails and goes on.
void CCheckPool::WriteFile(CCheckWorker& worker, const CheckTask& task, PoolFile* file) {
  // A file without a table is written as it was known; a checked one with
  // the outcome it has, which names it already.
  if (!task.table) return WriteKnown(task.known);
  // Without a record, or without even its name in it: out of memory.
  if (!file || file->outcome.path.empty()) return WriteOutOfMemory(task);
  FileOutcome& outcome = file->outcome;
  try {
    m_writer.FileBegin(outcome);
  } catch (const std::bad_alloc&) {
    WriteOutOfMemory(task);
    return;
  }
  ++m_summary.files;
  if (outcome.status == FileOutcome::kChecked) {
    try {
      WriteDiagnostics(worker, *file, outcome);
    } catch (const std::bad_alloc&) {
      file->outOfMemory = true;
    }
    // Statements checked again may have found no memory: the report is
    // short of them, and the run fails.
    if (file->outOfMemory) outcome.cutShort = true;
    if (outcome.cutShort || outcome.faultsNotListed > 0) ++m_summary.inputErrors;
    if (outcome.diagnostics > outcome.warnings) {
      ++m_summary.filesWithErrors;
      m_summary.errors += static_cast<long long>(outcome.diagnostics - outcome.warnings);
    }
    if (outcome.warnings > 0) {
      ++m_summary.filesWithWarnings;
      m_summary.warnings += static_cast<long long>(outcome.warnings);
    }
  } else {
    ++m_summary.inputErrors;
  }
  // Its end, which may say why the report is short, tried once more with
  // the report marked short.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      m_writer.FileEnd(outcome);
      return;
    } catch (const std::bad_alloc&) {
      if (outcome.status == FileOutcome::kChecked && !outcome.cutShort) {
        outcome.cutShort = true;
        if (outcome.faultsNotListed == 0) ++m_summary.inputErrors;
      }
    }
  }
}

// A file that was not to be checked, with the outcome known before the run.
void CCheckPool::WriteKnown(const FileOutcome& known) {
  try {
    m_writer.FileBegin(known);
  } catch (const std::bad_alloc&) {
    // Told as not read, if even that can be.
    FileOutcome outcome;
    outcome.status = FileOutcome::kUnreadable;
    outcome.error.message = m_outOfMemory;
    WriteOutcome(known.path, outcome);
    return;
  }
  ++m_summary.files;
  ++(known.status == FileOutcome::kNotChecked ? m_summary.notChecked : m_summary.inputErrors);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      m_writer.FileEnd(known);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

// A file whose report could not be begun: written as out of memory, if
// that can be, and counted as not read either way.
void CCheckPool::WriteOutOfMemory(const CheckTask& task) {
  FileOutcome outcome;
  outcome.status = FileOutcome::kUnreadable;
  outcome.error.message = m_outOfMemory;
  WriteOutcome(task.path, outcome);
}

void CCheckPool::WriteOutcome(const std::string& path, FileOutcome& outcome) {
  ++m_summary.files;
  ++m_summary.inputErrors;
  try {
    outcome.path = path;
    m_writer.FileBegin(outcome);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      m_writer.FileEnd(outcome);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

// The structural faults, the batches' diagnostics and the calls' warnings
// merged in the order of their positions, equal positions in the order the
// scan met them; written in pieces of about 64 KiB. A script function's
// call that a function of another file answers draws nothing.
void CCheckPool::WriteDiagnostics(CCheckWorker& worker, PoolFile& file, FileOutcome& outcome) {
  const std::deque<StructuralFault>& structural = file.scan.structural;
  CBaseline* const baseline = m_settings.baseline;
  const CheckTask& task = m_tasks[file.task];
  const std::string& path = task.baselinePath;
  std::string key;
  size_t faultLine = 0;  // in faultLines, of the structural fault written last
  size_t next = 0;
  std::string piece;
  // Whether the baseline covers the diagnostic whose key is keys[begin, end).
  auto covered = [&](const std::string& keys, size_t begin, size_t end) {
    if (!baseline || !baseline->Covers(std::string_view(keys).substr(begin, end - begin))) return false;
    ++m_summary.baselined;
    return true;
  };
  auto flush = [&](size_t limit) {
    if (piece.size() < limit) return;
    m_writer.Diagnostics(piece);
    piece.clear();
  };
  auto count = [&](size_t rule) {
    ++outcome.diagnostics;
    if (kAllRules[rule].severity == Severity::kWarning) ++outcome.warnings;
    ++m_summary.rules[rule];
  };
  const CRuleSelection& selection = task.selection;
  auto structuralBefore = [&](size_t offset, size_t sequence) {
    while (next < structural.size()) {
      const StructuralFault& s = structural[next];
      if (s.offset > offset || (s.offset == offset && s.sequence > sequence)) break;
      ++next;
      const Diagnostic d = FaultDiagnostic(file.scan, s);
      if (!selection.Reports(d.rule)) continue;
      if (baseline) {
        while (file.faultLines[faultLine] != s.line) ++faultLine;
        key.clear();
        AppendBaselineKey(key, path, d.message, file.FaultLineText(faultLine));
        if (covered(key, 0, key.size())) continue;
      }
      m_writer.FormatDiagnostic(piece, file.filePart, d);
      count(RuleIndex(d.rule));
      flush(64 * 1024);
    }
  };
  size_t nextCall = 0;
  Diagnostic call;
  auto callsBefore = [&](size_t offset, size_t sequence) {
    for (; nextCall < file.callWarnings.size(); ++nextCall) {
      const PoolFile::CallWarning& w = file.callWarnings[nextCall];
      if (w.offset > offset || (w.offset == offset && w.sequence > sequence)) break;
      const std::u16string_view name = std::u16string_view(file.callees).substr(w.name, w.nameLength);
      if (w.script && file.waits) {
        if (Defines(m_names, name)) continue;
        // Another file's names are unknown: whether one answers the call is
        // too, and the report lacks what it cannot tell.
        if (m_namesLost) {
          outcome.cutShort = true;
          continue;
        }
      }
      structuralBefore(w.offset, w.sequence);
      worker.ChecksFor(task).CallWarning(name, w.script, &call);
      call.offset = w.offset;
      call.line = w.line;
      call.column = w.column;
      if (baseline) {
        key.clear();
        AppendBaselineKey(key, path, call.message, std::string_view(file.callTexts).substr(w.text, w.textLength));
        if (covered(key, 0, key.size())) continue;
      }
      m_writer.FormatDiagnostic(piece, file.filePart, call);
      count(RuleIndex(call.rule));
      flush(64 * 1024);
    }
  };
  for (const std::unique_ptr<PoolBatch>& batch : file.batches) {
    if (batch->compact) worker.Check(file, *batch, batch->statements, true);
    size_t begin = 0, keyBegin = 0;
    for (const PoolBatch::Entry& entry : batch->entries) {
      callsBefore(entry.offset, entry.sequence);
      structuralBefore(entry.offset, entry.sequence);
      const bool known = covered(batch->keys, keyBegin, entry.keyEnd);
      keyBegin = entry.keyEnd;
      if (!known) piece.append(batch->text, begin, entry.end - begin);
      begin = entry.end;
      if (known) continue;
      count(entry.rule);
      flush(64 * 1024);
    }
    if (batch->held) m_held.fetch_sub(batch->held, std::memory_order_relaxed);
    batch->held = 0;
    std::string().swap(batch->text);
    std::string().swap(batch->keys);
    std::vector<PoolBatch::Entry>().swap(batch->entries);
    batch->functions.clear();
    std::vector<uint32_t>().swap(batch->starts);
    std::vector<uint32_t>().swap(batch->ends);
    std::vector<uint16_t>().swap(batch->index);
  }
  callsBefore(SIZE_MAX, SIZE_MAX);
  structuralBefore(SIZE_MAX, SIZE_MAX);
  flush(1);
}

void CCheckPool::Release(uint64_t memory, bool file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (file) --m_inFlight;
  m_inFlightMemory -= memory;
  WakeOne();
}

// With the lock held, after a change that may let a waiting thread work:
// wakes one, which wakes no other unless it changes something again. The
// thread that made the change goes on working itself, so work is never
// left with every thread asleep; waking them all for each file cost more
// than the files (10,000 small files took longer on 15 threads than on 1).
void CCheckPool::WakeOne() {
  if (m_waiting > 0) m_wake.notify_one();
}

}  // namespace kqscli
