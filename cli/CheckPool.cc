#include "cli/CheckPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "cli/FileScanner.h"
#include "cli/Inputs.h"
#include "cli/LargeMemory.h"
#include "cli/StatementCheck.h"

namespace kqscli {

// A file in flight: its text, which the threads checking its statements
// read, and what its scan and their checks found.
struct CCheckPool::File {
  const CheckTask* task = nullptr;
  size_t size = 0;    // of its bytes
  size_t memory = 0;  // as counted against the budget
  Encoding encoding = Encoding::kUtf8;
  // Not a string: it need not be filled with zeros before it is decoded into.
  LargeText text;
  size_t length = 0;
  std::u16string_view Code() const { return {text.get(), length}; }
  ScannedFile scan;
  // Appended by the scanning thread only; read when nothing is pending.
  std::vector<std::unique_ptr<Batch>> batches;
  // The scan itself, and each batch not yet checked.
  std::atomic<size_t> pending{1};
};

struct CCheckPool::Batch {
  File* file = nullptr;
  size_t first = 0;  // index of its first statement in the file
  std::vector<ScannedStatement> statements;
  std::vector<SequencedDiagnostic> faults;
};

// What one thread keeps for the whole run: a decoder, a scanner, and one
// syntax checker per table it has met.
class CCheckPool::CWorker : private IStatementSink {
 public:
  explicit CWorker(CCheckPool& pool) : m_pool(pool) {}

  void Take(const CheckTask& task, size_t size, size_t memory) {
    std::unique_ptr<File> file = std::make_unique<File>();
    file->task = &task;
    file->size = size;
    file->memory = memory;
    if (!Decode(*file)) return;
    m_pool.Decoded(*file);
    m_file = file.get();
    m_scanner.Scan(file->text.get(), file->length, file->scan, *this);
    m_file = nullptr;
    File* scanned = file.release();
    if (scanned->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_pool.Finish(scanned);
  }

  void Check(Batch& batch) {
    File* file = batch.file;
    ChecksFor(file->task->table).CheckBatch(file->Code(), batch.statements, batch.first, batch.faults);
    std::vector<ScannedStatement>().swap(batch.statements);
    if (file->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_pool.Finish(file);
  }

 private:
  struct TableChecks {
    explicit TableChecks(const FunctionTable& table) : statements(checker) { table.FillChecker(checker); }
    CSyntaxChecker checker;
    CStatementCheck statements;
  };

  // Reads and decodes the file's bytes, which are dropped as soon as the
  // text stands. An unreadable file is done here.
  bool Decode(File& file) {
    const CheckTask& task = *file.task;
    LargeBytes read;
    auto outcome = std::make_unique<FileOutcome>();
    outcome->path = task.path;
    outcome->status = FileOutcome::kUnreadable;
    if (!task.bytes && !ReadWholeFile(task.path, read, &outcome->error.message)) {
      m_pool.Release(file.memory);
      m_pool.m_done(task.slot, std::move(outcome));
      return false;
    }
    const std::string_view bytes = task.bytes ? std::string_view(*task.bytes) : std::string_view(read);
    DecodeFault fault;
    file.text = AllocateText(CScriptDecoder::Capacity(bytes));
    const bool decoded =
        m_decoder.Decode(bytes, m_pool.m_fallback, file.text.get(), &file.length, &file.encoding, &fault);
    if (decoded) return true;
    outcome->encoding = file.encoding;
    outcome->error.message = fault.message;
    outcome->error.hasByteOffset = true;
    outcome->error.byteOffset = fault.byteOffset;
    // The text decoded so far ends where the bad byte stands.
    TextPosition(file.Code(), file.length, &outcome->error.line, &outcome->error.column);
    m_pool.Release(file.memory);
    m_pool.m_done(task.slot, std::move(outcome));
    return false;
  }

  // A batch of the file being scanned goes to all threads.
  void Statements(std::vector<ScannedStatement>& statements, size_t first) override {
    auto batch = std::make_unique<Batch>();
    batch->file = m_file;
    batch->first = first;
    batch->statements.swap(statements);
    m_file->pending.fetch_add(1, std::memory_order_relaxed);
    m_file->batches.push_back(std::move(batch));
    m_pool.Push(m_file->batches.back().get());
  }

  CStatementCheck& ChecksFor(const FunctionTable* table) {
    std::unique_ptr<TableChecks>& checks = m_checks[table];
    if (!checks) checks = std::make_unique<TableChecks>(*table);
    return checks->statements;
  }

  CCheckPool& m_pool;
  CScriptDecoder m_decoder;
  CFileScanner m_scanner;
  File* m_file = nullptr;  // being scanned
  std::unordered_map<const FunctionTable*, std::unique_ptr<TableChecks>> m_checks;
};

CCheckPool::CCheckPool(std::vector<CheckTask> tasks, Encoding fallback, unsigned threads, Done done)
    : m_tasks(std::move(tasks)),
      m_fallback(fallback),
      m_threads(threads > 0 ? threads : 1),
      m_done(std::move(done)),
      m_sizes(m_tasks.size(), -1) {
  for (unsigned t = 0; t < m_threads; ++t) m_workers.emplace_back([this] { Work(); });
}

CCheckPool::~CCheckPool() { Join(); }

void CCheckPool::Join() {
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

// Threads take in the next file whenever the budget allows, else check the
// oldest batch waiting, else wait. A single thread has nothing to overlap:
// it finishes one file before it takes in the next.
void CCheckPool::Work() {
  CWorker worker(*this);
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    if ((m_threads > 1 || m_batches.empty()) && CanTakeFile()) {
      const size_t task = m_next++;
      const size_t size = SizeOf(task);
      ++m_inFlight;
      m_inFlightMemory += 3 * size;
      m_largest = std::max(m_largest, size);
      lock.unlock();
      worker.Take(m_tasks[task], size, 3 * size);
      lock.lock();
      continue;
    }
    if (!m_batches.empty()) {
      Batch* batch = m_batches.front();
      m_batches.pop_front();
      lock.unlock();
      worker.Check(*batch);
      lock.lock();
      continue;
    }
    if (m_next == m_tasks.size() && m_inFlight == 0) break;
    m_wake.wait(lock);
  }
  lock.unlock();
  m_wake.notify_all();
}

// With the lock held.
bool CCheckPool::CanTakeFile() {
  if (m_next == m_tasks.size()) return false;
  if (m_inFlight == 0) return true;
  const size_t size = SizeOf(m_next);
  return m_inFlight <= m_threads && m_inFlightMemory + 3 * size <= kBaseBudget + 4 * std::max(m_largest, size);
}

// With the lock held. The size at the time it is asked; a file that grows
// or vanishes later is read as it is then.
size_t CCheckPool::SizeOf(size_t task) {
  if (m_sizes[task] < 0) {
    const CheckTask& t = m_tasks[task];
    struct stat info;
    if (t.bytes) {
      m_sizes[task] = static_cast<long long>(t.bytes->size());
    } else {
      m_sizes[task] = stat(t.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    }
  }
  return static_cast<size_t>(m_sizes[task]);
}

void CCheckPool::Push(Batch* batch) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batches.push_back(batch);
  }
  m_wake.notify_one();
}

// The file's last batch is checked: its diagnostics in order, its memory
// given back, its outcome reported.
void CCheckPool::Finish(File* done) {
  std::unique_ptr<File> file(done);
  std::vector<SequencedDiagnostic> all = std::move(file->scan.structural);
  for (const std::unique_ptr<Batch>& batch : file->batches) {
    all.insert(all.end(), std::make_move_iterator(batch->faults.begin()), std::make_move_iterator(batch->faults.end()));
  }
  auto outcome = std::make_unique<FileOutcome>();
  outcome->path = file->task->path;
  outcome->encoding = file->encoding;
  PlaceDiagnostics(file->scan, file->Code(), all, outcome->diagnostics);
  const CheckTask& task = *file->task;
  const size_t memory = file->memory;
  file.reset();
  Release(memory);
  m_done(task.slot, std::move(outcome));
}

// The bytes are gone, the text stays.
void CCheckPool::Decoded(File& file) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlightMemory -= file.size;
    file.memory -= file.size;
  }
  m_wake.notify_one();
}

void CCheckPool::Release(size_t memory) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_inFlight;
    m_inFlightMemory -= memory;
  }
  m_wake.notify_all();
}

}  // namespace kqscli
