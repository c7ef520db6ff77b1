#include "cli/CheckPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include "cli/FileSystem.h"
#include "cli/Inputs.h"
#include "cli/LargeMemory.h"
#include "cli/Messages.h"
#include "common/TextScan.h"

namespace kqscli {

// A file in flight: its text, which the threads checking its statements
// read, what its scan found, and its batches in order.
struct PoolFile {
  size_t task = 0;
  size_t size = 0;    // of its bytes
  size_t memory = 0;  // as counted against the budget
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
  // The scan itself, and each batch not yet checked.
  std::atomic<size_t> pending{1};
  std::atomic<bool> outOfMemory{false};
};

// A batch of statements; once checked, its diagnostics as the writer shows
// them, or, when they could not be held, the refused statements alone.
struct PoolBatch {
  PoolFile* file = nullptr;
  size_t first = 0;  // index of its first statement in the file
  std::vector<ScannedStatement> statements;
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
  // Formatted: text, and where each diagnostic stands and ends in it; with
  // a baseline, the diagnostics' keys and where each ends in keys.
  struct Entry {
    size_t offset;
    size_t sequence;
    size_t end;
    size_t keyEnd;
  };
  std::string text;
  std::string keys;
  std::vector<Entry> entries;
  size_t held = 0;  // counted against the pool's budget
};

struct CCheckWorker::TableChecks {
  TableChecks(const FunctionTable& table, bool fastPath) : statements(checker) {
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
    Put(out, message.size());
    out.append(reinterpret_cast<const char*>(message.data()), message.size() * sizeof(char16_t));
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
      Get(formatted, length);
      std::u16string message(length, u'\0');
      memcpy(message.data(), formatted.data(), length * sizeof(char16_t));
      formatted.remove_prefix(length * sizeof(char16_t));
      d.message = CString(std::u16string_view(message));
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

// Reads and decodes the file's bytes, which are dropped as soon as the text
// stands. A file that cannot be read or decoded gets its outcome here.
bool CCheckWorker::Decode(PoolFile& file) {
  const CheckTask& task = m_pool->m_tasks[file.task];
  FileOutcome& outcome = file.outcome;
  LargeBytes read;
  outcome.status = FileOutcome::kUnreadable;
  if (!task.given && !ReadWholeFile(task.path, read, &outcome.error.message)) return false;
  const std::string_view bytes = task.given ? task.bytes : std::string_view(read);
  DecodeFault fault;
  file.text = AllocateText(CScriptDecoder::Capacity(bytes));
  const bool decoded = m_decoder.Decode(bytes, task.fallback, file.text.get(), &file.length, &outcome.encoding, &fault);
  if (decoded) {
    outcome.status = FileOutcome::kChecked;
    return true;
  }
  outcome.error.message = fault.message;
  outcome.error.hasByteOffset = true;
  outcome.error.byteOffset = fault.byteOffset;
  // The text decoded so far ends where the bad byte stands.
  TextPosition(file.Code(), file.length, m_pool->m_settings.columnUnit, &outcome.error.line, &outcome.error.column);
  // A file taken for UTF-8 for want of -e that reads as GB18030 most
  // likely is: the message says how to read it so.
  if (task.fallback == Encoding::kUtf8 && outcome.encoding == Encoding::kUtf8 && bytes.substr(0, 3) != "\xEF\xBB\xBF") {
    size_t length = 0;
    Encoding used;
    DecodeFault other;
    if (m_decoder.Decode(bytes, Encoding::kGb18030, file.text.get(), &length, &used, &other)) {
      outcome.error.message = CString::Formatted(kMsgGb18030Hint.text, outcome.error.message);
    }
  }
  return false;
}

// A batch of the file being scanned: checked here when this thread works
// alone or the others have batches enough waiting, else handed to them.
void CCheckWorker::Statements(std::vector<ScannedStatement>& statements, size_t first) {
  auto batch = std::make_unique<PoolBatch>();
  batch->file = m_file;
  batch->first = first;
  batch->statements.swap(statements);
  PoolBatch* added = batch.get();
  m_file->batches.push_back(std::move(batch));
  if (m_pool->CheckHere()) {
    Check(*m_file, *added, false);
    return;
  }
  // The scan's own count keeps the file from finishing in between.
  m_file->pending.fetch_add(1, std::memory_order_relaxed);
  try {
    m_pool->Push(added);
  } catch (const std::bad_alloc&) {
    m_file->pending.fetch_sub(1, std::memory_order_relaxed);
    Check(*m_file, *added, false);
  }
}

// Checks the batch's statements and formats their diagnostics, each placed
// where the scanner placed each statement. The first time, diagnostics that the pool
// cannot hold leave only the refused statements, checked again (again) when
// their turn comes.
void CCheckWorker::Check(PoolFile& file, PoolBatch& batch, bool again) {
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
    auto checkOne = [&](const ScannedStatement& statement, size_t index) {
      if (!checks.Check(code, statement, &d)) return;
      // A statement's diagnostics stand at its first character, placed by
      // the scanner.
      const size_t suppression = FindSuppression(file.scan.suppressions, statement.line);
      if (suppression != kNoSuppression) {
        if (!again) batch.silenced.push_back(static_cast<uint32_t>(suppression));
        return;
      }
      refused.push_back(static_cast<uint16_t>(index));
      d.line = statement.line + 1;
      d.column = statement.column;
      m_pool->m_writer.FormatDiagnostic(batch.text, file.filePart, d);
      if (baseline) {
        AppendBaselineKey(batch.keys, task.path, d.message,
                          BaselineText(code.substr(statement.start, statement.end - statement.start)));
      }
      batch.entries.push_back({d.offset, StatementSequence(batch.first + index), batch.text.size(), batch.keys.size()});
    };
    if (batch.compact) {
      ScannedStatement statement;
      size_t function = 0;
      TextCursor cursor = batch.anchor;
      for (size_t i = 0; i < batch.starts.size(); ++i) {
        while (function < batch.functions.size() && batch.functions[function].first <= batch.index[i]) {
          statement.function = batch.functions[function++].second;
        }
        static_cast<StatementShape&>(statement) = FoundShape(file.scan, code, batch.starts[i], batch.ends[i], cursor);
        checkOne(statement, batch.index[i]);
      }
    } else {
      for (size_t i = 0; i < batch.statements.size(); ++i) checkOne(batch.statements[i], i);
    }
    checks.Reset();
    if (again) return;
    const size_t bytes =
        batch.text.capacity() + batch.keys.capacity() + batch.entries.capacity() * sizeof(PoolBatch::Entry);
    if (batch.entries.empty() || m_pool->Hold(bytes)) {
      batch.held = batch.entries.empty() ? 0 : bytes;
      std::vector<ScannedStatement>().swap(batch.statements);
      return;
    }
    // Too much is held: keep the refused statements alone.
    batch.starts.reserve(refused.size());
    batch.ends.reserve(refused.size());
    if (!refused.empty()) {
      const ScannedStatement& first = batch.statements[refused.front()];
      batch.anchor.offset = first.start;
      batch.anchor.line = first.line;
      batch.anchor.column = first.column;
    }
    for (uint16_t index : refused) {
      const ScannedStatement& statement = batch.statements[index];
      batch.starts.push_back(statement.start);
      batch.ends.push_back(statement.end);
      if (batch.functions.empty() || batch.functions.back().second != statement.function) {
        batch.functions.emplace_back(index, statement.function);
      }
    }
    batch.index.swap(refused);
    batch.index.shrink_to_fit();
    batch.compact = true;
    std::vector<ScannedStatement>().swap(batch.statements);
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
      m_sizes(m_tasks.size(), -1),
      m_finished(m_tasks.size()),
      m_ready(m_tasks.size(), false) {}

CCheckPool::~CCheckPool() { Join(); }

unsigned CCheckPool::Start() {
  m_working = std::max(1u, m_settings.threads);
  unsigned started = 0;
  for (; started < m_settings.threads; ++started) {
    try {
      m_workers.emplace_back([this] {
        CCheckWorker worker(m_settings.fastPath);
        Work(worker);
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (started < m_settings.threads) {
    m_working = std::max(1u, started);
    m_wake.notify_all();
  }
  return started;
}

void CCheckPool::Join() {
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

bool CCheckPool::Wait(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, timeout, [this] { return m_written == m_tasks.size(); })) return true;
  }
  std::unique_lock<std::mutex> output(m_output, std::try_to_lock);
  if (output.owns_lock() && m_progress) {
    size_t written;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      written = m_written;
    }
    if (written < m_tasks.size()) m_progress->Show(written, m_tasks[written].path);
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
      worker.Check(file, *batch, false);
      if (file.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Finish(worker, &file, file.task);
      lock.lock();
      continue;
    }
    if (m_written == m_tasks.size()) break;
    m_wake.wait(lock);
  }
  lock.unlock();
  m_wake.notify_all();
}

// With the lock held: takes in the next file that is to be checked, if the
// budget allows, and scans it.
bool CCheckPool::TakeFile(std::unique_lock<std::mutex>& lock, CCheckWorker& worker) {
  while (m_next < m_tasks.size() && !m_tasks[m_next].table) ++m_next;
  if (!CanTakeFile()) return false;
  const size_t task = m_next++;
  const size_t size = SizeOf(task);
  ++m_inFlight;
  m_inFlightMemory += MemoryOf(size);
  m_largest = std::max(m_largest, size);
  lock.unlock();
  worker.Take(task, size);
  lock.lock();
  return true;
}

// With the lock held.
bool CCheckPool::CanTakeFile() {
  if (m_next == m_tasks.size()) return false;
  // Every file before it is written: nothing else holds memory.
  if (m_next == m_written) return true;
  if (m_held.load(std::memory_order_relaxed) >= kHeldBudget || m_next - m_written > kMaxAhead) return false;
  const size_t size = SizeOf(m_next);
  return m_inFlight <= m_working && m_inFlightMemory + MemoryOf(size) <= kBaseBudget + 4 * std::max(m_largest, size);
}

// With the lock held. The size at the time it is asked; a file that grows
// or vanishes later is read as it is then.
size_t CCheckPool::SizeOf(size_t task) {
  if (m_sizes[task] < 0) {
    const CheckTask& t = m_tasks[task];
    PathStatus status;
    int error = 0;
    if (t.given) {
      m_sizes[task] = static_cast<long long>(t.bytes.size());
    } else {
      const bool known = StatPath(t.path, true, &status, &error) && status.kind == PathKind::kFile;
      m_sizes[task] = known ? static_cast<long long>(status.size) : 0;
    }
  }
  return static_cast<size_t>(m_sizes[task]);
}

// With the lock held: a file without a table is ready from the start.
bool CCheckPool::Ready(size_t task) const { return !m_tasks[task].table || m_ready[task]; }

void CCheckPool::Push(PoolBatch* batch) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batches.push_back(batch);
  }
  m_wake.notify_one();
}

// Whether the scanning thread checks its next batch itself: it works alone,
// or the others have two batches each waiting.
bool CCheckPool::CheckHere() {
  const unsigned working = m_working.load(std::memory_order_relaxed);
  if (working <= 1) return true;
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
      PlaceFaults(file->scan, file->Code());
      ApplySuppressions(file->scan, file->Code(), silenced, m_settings.reportUnusedIgnores);
      file->outcome.faultsNotListed = file->scan.faultsLeftOut;
      if (m_settings.baseline) KeepFaultLines(*file);
    } catch (const std::bad_alloc&) {
      worker.Fault(*file);
    }
  }
  if (file && file->outOfMemory) {
    file->outcome.status = FileOutcome::kUnreadable;
    file->outcome.error = InputError();
    file->outcome.error.message = kMsgOutOfMemory.text;
    for (const std::unique_ptr<PoolBatch>& batch : file->batches) m_held.fetch_sub(batch->held);
    file->batches.clear();
  }
  // A file whose statements are to be checked again keeps its text, and
  // its memory counts, until it is written; any other keeps only its
  // structural faults counted.
  size_t released = 0;
  if (file) {
    bool again = false;
    for (const std::unique_ptr<PoolBatch>& batch : file->batches) again = again || batch->compact;
    if (!again) {
      file->text.reset();
      std::vector<uint32_t>().swap(file->scan.lineStarts);
      std::vector<uint32_t>().swap(file->scan.lineMarks);
      std::vector<ColumnShift>().swap(file->scan.blankedShifts);
      std::vector<Suppression>().swap(file->scan.suppressions);
      const size_t kept = std::min(file->memory, file->scan.FaultMemory());
      released = file->memory - kept;
      file->memory = kept;
    }
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    released = MemoryOf(static_cast<size_t>(m_sizes[task]));
  }
  Release(released, true);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished[task] = std::move(file);
    m_ready[task] = true;
  }
  m_wake.notify_all();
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
// and every ready one after it.
void CCheckPool::Emit(std::unique_lock<std::mutex>& lock, CCheckWorker& worker) {
  m_emitting = true;
  while (m_written < m_tasks.size() && Ready(m_written)) {
    const size_t task = m_written;
    std::unique_ptr<PoolFile> file = std::move(m_finished[task]);
    lock.unlock();
    {
      std::lock_guard<std::mutex> output(m_output);
      if (m_progress) m_progress->Clear();
      try {
        WriteFile(worker, m_tasks[task], file.get());
      } catch (const std::bad_alloc&) {
        // Its report is cut short: the run fails, and goes on.
        ++m_summary.inputErrors;
      }
    }
    const size_t memory = file ? file->memory : 0;
    file.reset();
    if (memory > 0) Release(memory, false);
    lock.lock();
    ++m_written;
  }
  m_emitting = false;
  lock.unlock();
  m_wake.notify_all();
  lock.lock();
}

// Writes one file's report with the output held.
void CCheckPool::WriteFile(CCheckWorker& worker, const CheckTask& task, PoolFile* file) {
  FileOutcome outcome;
  if (!task.table) {
    outcome = task.known;
  } else if (file) {
    outcome = std::move(file->outcome);
  } else {
    outcome.status = FileOutcome::kUnreadable;
    outcome.error.message = kMsgOutOfMemory.text;
  }
  outcome.path = task.path;
  ++m_summary.files;
  m_writer.FileBegin(outcome);
  if (outcome.status == FileOutcome::kChecked) {
    try {
      WriteDiagnostics(worker, *file, outcome);
    } catch (const std::bad_alloc&) {
      file->outOfMemory = true;
    }
    // Statements checked again may have found no memory: the report is
    // short of them, and the run fails.
    if (file->outOfMemory) outcome.cutShort = true;
    if (!outcome.Shortfall().IsEmpty()) ++m_summary.inputErrors;
    if (outcome.diagnostics > 0) {
      ++m_summary.filesWithErrors;
      m_summary.errors += static_cast<long long>(outcome.diagnostics);
    }
  } else if (outcome.status == FileOutcome::kNotChecked) {
    ++m_summary.notChecked;
  } else {
    ++m_summary.inputErrors;
  }
  m_writer.FileEnd(outcome);
}

// The structural faults and the batches' diagnostics merged in the order of
// their positions, equal positions in the order the scan met them; written
// in pieces of about 64 KiB.
void CCheckPool::WriteDiagnostics(CCheckWorker& worker, PoolFile& file, FileOutcome& outcome) {
  const std::deque<StructuralFault>& structural = file.scan.structural;
  CBaseline* const baseline = m_settings.baseline;
  const std::string& path = m_tasks[file.task].path;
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
  auto structuralBefore = [&](size_t offset, size_t sequence) {
    while (next < structural.size()) {
      const StructuralFault& s = structural[next];
      if (s.offset > offset || (s.offset == offset && s.sequence > sequence)) break;
      ++next;
      const Diagnostic d = FaultDiagnostic(file.scan, s);
      if (baseline) {
        while (file.faultLines[faultLine] != s.line) ++faultLine;
        key.clear();
        AppendBaselineKey(key, path, d.message, file.FaultLineText(faultLine));
        if (covered(key, 0, key.size())) continue;
      }
      m_writer.FormatDiagnostic(piece, file.filePart, d);
      ++outcome.diagnostics;
      flush(64 * 1024);
    }
  };
  for (const std::unique_ptr<PoolBatch>& batch : file.batches) {
    if (batch->compact) worker.Check(file, *batch, true);
    size_t begin = 0, keyBegin = 0;
    for (const PoolBatch::Entry& entry : batch->entries) {
      structuralBefore(entry.offset, entry.sequence);
      const bool known = covered(batch->keys, keyBegin, entry.keyEnd);
      keyBegin = entry.keyEnd;
      if (!known) piece.append(batch->text, begin, entry.end - begin);
      begin = entry.end;
      if (known) continue;
      ++outcome.diagnostics;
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
  structuralBefore(SIZE_MAX, SIZE_MAX);
  flush(1);
}

void CCheckPool::Release(size_t memory, bool file) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (file) --m_inFlight;
    m_inFlightMemory -= memory;
  }
  m_wake.notify_all();
}

}  // namespace kqscli
