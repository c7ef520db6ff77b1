// The one path every file of kqscheck takes: read, decoded, scanned, its
// statements checked, its diagnostics formatted and written in the files'
// order. The program runs it on N threads; the library face
// (CCheckWorker::CheckBytes) runs the same path on the calling thread.
//
// Parallelism is across statements, not files: a file is read, decoded and
// scanned once by one thread, and its statements are checked by all threads
// in batches, so that one big file keeps every core busy. Each batch's
// diagnostics are formatted by the thread that finds them. The thread that
// finishes the file whose turn it is writes it, and every ready file after
// it, while the others go on. A file that calls script functions that none
// of its own functions answers is ready once the names of every file of
// the run are known; when the files waiting behind it hold the budget, the
// names of the files not taken in yet are read ahead (each read, decoded
// and scanned for them alone), so that the run never waits on itself.
//
// Memory is bounded whatever the number of diagnostics and however slowly
// the output is read. A file is counted at four times its size: three while
// it is decoded (its bytes and its UTF-16 text), then its text and its
// structural faults, which hold at most as much as the text. It is taken in
// when none is in flight, or when the files in flight and it fit in 24 MiB
// plus four times the largest file met; once checked, only its structural
// faults count until it is written. Formatted diagnostics waiting for their
// turn are held up to 8 MiB in all; beyond that a batch keeps only its
// refused statements (a few bytes each), which are checked again when their
// turn comes. While the held diagnostics fill the budget no new file is
// taken in. A stream, whose size is known only once read, is taken in
// alone; so is a file taken again after it ran short of memory beside
// others. The pool's sums of memory are in 64 bits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "cli/Baseline.h"
#include "cli/Report.h"
#include "script/Decoding.h"
#include "script/Diagnostic.h"
#include "script/FileScanner.h"
#include "script/LargeMemory.h"
#include "script/ScriptCheck.h"
#include "script/Selection.h"
#include "script/StatementCheck.h"
#include "script/TableLoader.h"

namespace kqscli {

// One file of a run, in report order. A file that cannot be checked (its
// path unusable, no usable table) has no table; known says why.
struct CheckTask {
  std::string path;
  std::string baselinePath;  // the path its baseline entries are keyed on
  bool given = false;        // bytes given (the library face); else read from path
  std::string_view bytes;
  // Read as a stream when taken in: standard input, or a pipe or device
  // named as a path. Its size is known only once read, so it is taken in
  // alone and nothing else while it is in flight.
  enum Stream { kNoStream, kStdin, kNamedStream } stream = kNoStream;
  const FunctionTable* table = nullptr;
  size_t tableId = 0;                   // the same for every file of the run with that table
  Encoding fallback = Encoding::kUtf8;  // for a file without a byte order mark
  CRuleSelection selection;             // the rules reported of it
  FileOutcome known;
};

struct PoolSettings {
  unsigned threads = 1;  // started by Start
  bool fastPath = true;  // CSyntaxChecker::m_bFastPath of every checker
  ColumnUnit columnUnit = ColumnUnit::kChar;
  bool inlineIgnore = true;          // "/* kqscheck: ignore */" silences a line
  bool reportUnusedIgnores = false;  // and one that silences nothing is a fault
  // Covers diagnostics found before, or records them; asked in report order.
  CBaseline* baseline = nullptr;
};

// Shown while a long run goes on; called with the output held, so that it
// never comes between the lines of a file's report.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Show(size_t reported, const std::string& next) = 0;
  virtual void Clear() = 0;
};

struct PoolFile;
struct PoolBatch;
class CCheckPool;

// Small files taken in at once by one thread, at most, and files written at
// once by the thread whose turn it is.
constexpr size_t kPoolGroupFiles = 32;

// What one thread keeps for a run: a decoder, a scanner, and one syntax
// checker per table of the run that it has met. A worker of the library
// face is made for one table, which must outlive it.
class CCheckWorker : private IStatementSink {
 public:
  explicit CCheckWorker(bool fastPath = true);
  explicit CCheckWorker(const FunctionTable& table, bool fastPath = true);
  ~CCheckWorker() override;
  CCheckWorker(const CCheckWorker&) = delete;
  CCheckWorker& operator=(const CCheckWorker&) = delete;

  // Decodes bytes (a byte order mark decides, else fallback) and checks the
  // text as one script file against the worker's table, on this thread, the
  // way kqscheck's threads check a file. The worker serves many calls, with
  // the checker it has made for its table.
  void CheckBytes(std::string_view bytes, Encoding fallback, FileReport* report);

 private:
  friend class CCheckPool;
  struct TableChecks;

  void BeginRun(CCheckPool& pool);
  void Take(size_t task, size_t size);
  bool Decode(PoolFile& file);
  void Statements(StatementBatch& statements, size_t first) override;
  void Check(PoolFile& file, PoolBatch& batch, const StatementBatch& statements, bool again);
  bool ReadNames(size_t task, CNameSet* names, std::unique_ptr<LargeBytes>* kept);
  void Fault(PoolFile& file);
  CStatementCheck& ChecksFor(const CheckTask& task);

  const bool m_fastPath;
  const FunctionTable* const m_table = nullptr;  // of the library face
  CCheckPool* m_pool = nullptr;
  CScriptDecoder m_decoder;
  CFileScanner m_scanner;
  PoolFile* m_file = nullptr;  // being scanned
  // While it takes in a group of small files: those finished, told to the
  // pool at once when the group is done.
  struct Finished {
    size_t task;
    PoolFile* file;
    uint64_t released;
  };
  bool m_grouped = false;
  Finished m_done[kPoolGroupFiles];
  size_t m_doneCount = 0;
  std::vector<WarnedCall> m_warned;  // of the statement being checked
  // By the table id of the run: a pool's worker serves one run, a worker of
  // the library face its one table (id 0).
  std::unordered_map<size_t, std::unique_ptr<TableChecks>> m_checks;
};

class CCheckPool {
 public:
  // The memory of the files in flight beyond four times the largest one.
  static constexpr size_t kBaseBudget = 24u << 20;
  // Formatted diagnostics held before their turn to be written.
  static constexpr size_t kHeldBudget = 8u << 20;
  // Files finished before their turn, at most.
  static constexpr size_t kMaxAhead = 1024;
  // A file smaller than this is checked whole by the thread that scans it:
  // handing its batch to another costs more than checking it. It is also
  // the least input that keeps one more thread busy: a tree smaller than
  // this per thread asked for gets fewer threads.
  static constexpr size_t kBytesPerThread = 64 * 1024;
  // What a file of size bytes is counted for while it is in flight. In 64
  // bits: four times a file near the largest read overflows a 32-bit size_t.
  static uint64_t MemoryOf(uint64_t size) { return 4 * size + CFileScanner::kFaultSlack; }
  // Whether a file of size bytes fits beside the memory counted for the
  // files in flight, when the largest file taken in so far had largest bytes.
  static bool Fits(uint64_t inFlight, uint64_t largest, uint64_t size) {
    return inFlight + MemoryOf(size) <= kBaseBudget + 4 * std::max(largest, size);
  }

  // writer gets every file of tasks in their order; progress may be null.
  CCheckPool(std::vector<CheckTask> tasks, const PoolSettings& settings, IReportWriter& writer, IProgress* progress);
  ~CCheckPool();
  CCheckPool(const CCheckPool&) = delete;
  CCheckPool& operator=(const CCheckPool&) = delete;

  // Starts the pool's threads and returns how many started: no more than
  // the tree has work for, and a thread the system cannot start means one
  // fewer. With none, the caller must Work.
  unsigned Start();
  // Works on the calling thread until every file is written.
  void Work(CCheckWorker& worker);
  // Waits up to timeout; true once every file is written. Shows progress.
  bool Wait(std::chrono::milliseconds timeout);
  void Join();

  const RunSummary& Summary() const { return m_summary; }

 private:
  friend class CCheckWorker;

  bool TakeFile(std::unique_lock<std::mutex>& lock, CCheckWorker& worker);
  bool NextToTake(size_t* task, bool more);
  size_t SizeOf(size_t task);
  void CountStream(PoolFile& file, size_t size);
  bool Ready(size_t task) const;
  void Push(PoolBatch* batch);
  bool CheckHere(const PoolFile& file);
  unsigned UsefulThreads();
  bool Hold(size_t bytes);
  bool TryAgainLater(size_t task);
  void Finish(CCheckWorker& worker, PoolFile* file, size_t task);
  void Emit(std::unique_lock<std::mutex>& lock, CCheckWorker& worker);
  void KeepFaultLines(PoolFile& file);
  void WriteFile(CCheckWorker& worker, const CheckTask& task, PoolFile* file);
  void WriteKnown(const FileOutcome& known);
  void WriteOutOfMemory(const CheckTask& task);
  void WriteOutcome(const std::string& path, FileOutcome& outcome);
  void WriteDiagnostics(CCheckWorker& worker, PoolFile& file, FileOutcome& outcome);
  void Release(uint64_t memory, bool file);
  void Publish(size_t task, PoolFile* file, uint64_t released);
  void SettleCalls(PoolFile& file, std::vector<uint32_t>& silenced);
  template <class Add>
  void KnowNames(size_t task, bool lost, const Add& add);
  bool ReadNamesAhead(std::unique_lock<std::mutex>& lock, CCheckWorker& worker);
  std::unique_ptr<LargeBytes> TakeReadAhead(size_t task);
  void WakeOne();

  // What a task has met, by task.
  enum : unsigned char {
    kTakenAlone = 1,    // taken in when nothing else held memory
    kRetryWaiting = 2,  // ran short while others held memory: to be taken again
    kRetried = 4,       // taken again; a second shortage is its own
  };

  const std::vector<CheckTask> m_tasks;
  const PoolSettings m_settings;
  IReportWriter& m_writer;
  IProgress* const m_progress;
  // Made before any fault, so that telling one needs no memory.
  const CString m_outOfMemory;

  std::mutex m_mutex;
  std::condition_variable m_wake;                     // for the pool's threads
  std::condition_variable m_done;                     // for Wait: every file written
  size_t m_waiting = 0;                               // threads waiting for m_wake
  std::deque<PoolBatch*> m_batches;                   // owned by their files
  std::vector<long long> m_sizes;                     // of the tasks' files; -1 not yet known
  std::vector<std::unique_ptr<PoolFile>> m_finished;  // by task, until written
  std::vector<bool> m_ready;                          // by task: finished
  std::vector<unsigned char> m_met;                   // by task: kTakenAlone, kRetryWaiting, kRetried
  std::vector<size_t> m_takenAt;                      // by task: m_taken when it was taken in
  size_t m_next = 0;                                  // the next task to take in
  size_t m_taken = 0;                                 // files taken in so far, again ones too
  size_t m_retries = 0;                               // tasks waiting with kRetryWaiting
  bool m_exclusive = false;                           // a file that must be alone is in flight
  size_t m_inFlight = 0;                              // files taken in and not yet finished
  std::atomic<size_t> m_queued{0};                    // of them, taken with another, not yet begun
  uint64_t m_inFlightMemory = 0;                      // as counted for them
  uint64_t m_largest = 0;                             // the size of the largest file taken in
  size_t m_written = 0;                               // files written
  bool m_emitting = false;                            // a thread is writing
  std::atomic<unsigned> m_working{1};                 // threads that work
  std::atomic<size_t> m_held{0};                      // bytes of formatted diagnostics held
  // The names of every file's functions, for the calls of script functions
  // that a file's own do not answer: known by task once its file is
  // finished or its names were read ahead; lost when memory ran out.
  // Complete, they are only read.
  CNameSet m_names;
  std::vector<bool> m_waits;       // by task: finished, and waits for every file's names
  std::vector<bool> m_namesKnown;  // by task
  size_t m_namesPending = 0;       // tasks with a table whose names are not known
  size_t m_namesNext = 0;          // the next task whose names may be read ahead
  bool m_namesLost = false;
  std::vector<std::unique_ptr<LargeBytes>> m_readAhead;  // by task: a stream's bytes, read for its names

  std::mutex m_output;  // the writer and the progress line
  RunSummary m_summary;

  // The started threads' workers, made on the starting thread so that a
  // thread, once started, needs no memory before it works.
  std::vector<std::unique_ptr<CCheckWorker>> m_threadWorkers;
  std::vector<std::thread> m_workers;
};

}  // namespace kqscli
