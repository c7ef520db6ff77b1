// The threads of a run and the work they share. Parallelism is across
// statements, not files: a file is read, decoded and scanned once by one
// thread, and its statements are checked by all threads in batches, so that
// one big file keeps every core busy. Memory is bounded by the files in
// flight (read but not yet finished), a few at a time whatever the number
// of threads. A file holds three times its size while it is decoded (its
// bytes and its UTF-16 text), twice its size after; it is taken in when
// none is in flight, or when the files in flight and it fit in 24 MiB plus
// four times the largest file met, so that two big files can overlap (one
// read and scanned while the other's last statements are checked).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Decoding.h"
#include "cli/Report.h"
#include "cli/TableLoader.h"

namespace kqscli {

// One file to check: read from path, or bytes already read (standard
// input), against table.
struct CheckTask {
  size_t slot = 0;  // its place in the report
  std::string path;
  const std::string* bytes = nullptr;
  const FunctionTable* table = nullptr;
};

class CCheckPool {
 public:
  // The memory of the files in flight beyond four times the largest one.
  static constexpr size_t kBaseBudget = 24u << 20;

  using Done = std::function<void(size_t slot, std::unique_ptr<FileOutcome> outcome)>;

  // done is called once per task, from any of the threads, in any order.
  CCheckPool(std::vector<CheckTask> tasks, Encoding fallback, unsigned threads, Done done);
  ~CCheckPool();
  CCheckPool(const CCheckPool&) = delete;
  CCheckPool& operator=(const CCheckPool&) = delete;

  // Waits until every task is done.
  void Join();

 private:
  struct File;
  struct Batch;
  class CWorker;

  void Work();
  bool CanTakeFile();
  size_t SizeOf(size_t task);
  void Push(Batch* batch);
  void Finish(File* file);
  void Decoded(File& file);
  void Release(size_t memory);

  const std::vector<CheckTask> m_tasks;
  const Encoding m_fallback;
  const unsigned m_threads;
  const Done m_done;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Batch*> m_batches;    // owned by their files
  std::vector<long long> m_sizes;  // of the tasks' files; -1 not yet known
  size_t m_next = 0;               // the next task to take in
  size_t m_inFlight = 0;
  size_t m_inFlightMemory = 0;  // as counted for the files in flight
  size_t m_largest = 0;         // the size of the largest file taken in

  std::vector<std::thread> m_workers;
};

}  // namespace kqscli
