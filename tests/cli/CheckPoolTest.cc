// kqscheck's check pool when memory runs out: the Nth allocation of a run
// fails, for N = 1, 2, 3, ... until a run meets no failure, on one thread
// over a small tree and at N drawn from a seeded generator over a larger
// tree on several threads. Every run must end with every file reported once,
// in order: as the run without the failure reported it, or as out of memory
// (or cut short), and counted among the files that could not be read then.
// The pool's memory sums are checked where a size_t has 32 bits too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "cli/CheckPool.h"
#include "cli/Messages.h"
#include "workspace/Inputs.h"

// --- the failing allocation ----------------------------------------------

namespace {

// Allocations left before the one that fails; below zero, none fails.
std::atomic<long long> g_countdown{-1};
std::atomic<long long> g_allocations{0};  // made while not paused
std::atomic<bool> g_failed{false};        // the failure was injected
std::atomic<bool> g_inWriter{false};      // and it fell in a writer's call
thread_local int t_paused = 0;            // the test's own bookkeeping
thread_local bool t_writing = false;      // in a call of the report writer

bool FailHere() {
  if (t_paused > 0) return false;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  long long left = g_countdown.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left != 0) return false;
      g_failed = true;
      if (t_writing) g_inWriter = true;
      return true;
    }
  }
  return false;
}

void* Allocate(size_t size) {
  if (FailHere()) throw std::bad_alloc();
  void* memory = std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void* AllocateNoThrow(size_t size) noexcept {
  if (FailHere()) return nullptr;
  return std::malloc(size ? size : 1);
}

// Arms the failure for the allocation after the next n - 1 ones.
void FailAllocation(long long n) {
  g_failed = false;
  g_inWriter = false;
  g_countdown = n - 1;
}

void Disarm() { g_countdown = -1; }

struct Paused {
  Paused() { ++t_paused; }
  ~Paused() { --t_paused; }
};

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace kqscli {
namespace {

namespace fs = std::filesystem;

const char kTable[] = R"(<kqs>
  <ext name="SetValue" paramcount="2" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_const_member"/>
    <param mode="ParamExpression" nodetype="e_const_string|e_const_integer|e_const_member"/>
  </ext>
</kqs>)";

const char kClean[] = "BEGIN: f\n${\n  SetValue(order.total, ?order.price*order.qty)\n}\n";
const char kFaulty[] = "BEGIN: f\n${\n  SetValue(order.total, order.price*)\n  x.a;\n}\n";
const char kStructural[] = "BEGIN: f\n${\n  )\n  SetValue(order.a, 1) /* kqscheck: ignore */\n  (\n";

// What the report said of one file.
struct FileRecord {
  int begun = 0, ended = 0;
  FileOutcome::Status status = FileOutcome::kChecked;
  std::string message;      // of an unchecked file
  std::string diagnostics;  // as written
  bool shortOfDiagnostics = false;
  size_t count = 0;

  bool operator==(const FileRecord& o) const {
    return begun == o.begun && ended == o.ended && status == o.status && message == o.message &&
           diagnostics == o.diagnostics && shortOfDiagnostics == o.shortOfDiagnostics && count == o.count;
  }
};

// Passes every call to a real report writer and records what each file got,
// with the failing allocation paused for its own records.
class CRecordingWriter : public IReportWriter {
 public:
  CRecordingWriter(IReportWriter& inner, size_t files) : m_inner(inner) {
    Paused paused;
    m_files.resize(files);
  }

  void Begin(const std::vector<RunProblem>& problems) override { m_inner.Begin(problems); }
  std::string FilePart(const std::string& path) const override { return m_inner.FilePart(path); }
  void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const override {
    m_inner.FormatDiagnostic(out, filePart, d);
  }

  void FileBegin(const FileOutcome& file) override {
    Writing writing;
    m_inner.FileBegin(file);
    Paused paused;
    m_current = Find(file.path);
    ASSERT_LT(m_current, m_files.size()) << file.path;
    ASSERT_EQ(m_current, m_order) << "out of order: " << file.path;
    FileRecord& record = m_files[m_current];
    ++record.begun;
    record.status = file.status;
    record.message = file.error.message.ToUtf8();
  }

  void Diagnostics(std::string_view formatted) override {
    Writing writing;
    m_inner.Diagnostics(formatted);
    Paused paused;
    m_files[m_current].diagnostics += formatted;
  }

  void FileEnd(const FileOutcome& file) override {
    Writing writing;
    m_inner.FileEnd(file);
    Paused paused;
    FileRecord& record = m_files[m_current];
    ++record.ended;
    record.shortOfDiagnostics = file.cutShort;
    record.count = file.diagnostics;
    ++m_order;
  }

  void End(const RunSummary& summary) override { m_inner.End(summary); }

  std::vector<std::string> paths;
  const std::vector<FileRecord>& Files() const { return m_files; }

 private:
  struct Writing {
    Writing() { t_writing = true; }
    ~Writing() { t_writing = false; }
  };
  size_t Find(const std::string& path) const {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == path) return i;
    }
    return paths.size();
  }

  IReportWriter& m_inner;
  std::vector<FileRecord> m_files;
  size_t m_current = 0;
  size_t m_order = 0;
};

struct RunResult {
  std::vector<FileRecord> files;
  RunSummary summary;
};

class CheckPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TableFault fault;
    ASSERT_TRUE(LoadTable(kTable, &m_table, &fault)) << fault.message.ToUtf8();
    m_folder = fs::temp_directory_path() / ("kqs-pool-" + std::to_string(std::random_device()()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_folder);
    m_sink = std::fopen((m_folder / "report.txt").string().c_str(), "wb");
    ASSERT_TRUE(m_sink);
  }
  void TearDown() override {
    Disarm();
    if (m_sink) std::fclose(m_sink);
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }

  // A file of the tree, or a task without a table when text is null.
  void Add(const std::string& name, const std::string* text, bool table = true) {
    const std::string path = (m_folder / name).string();
    if (text) std::ofstream(path, std::ios::binary) << *text;
    CheckTask task;
    task.path = path;
    if (table) {
      task.table = &m_table;
    } else {
      task.known.path = path;
      task.known.status = FileOutcome::kNotChecked;
      task.known.error.message = kMsgNoTable.text;
    }
    m_tasks.push_back(task);
  }
  void Add(const std::string& name, const std::string& text) { Add(name, &text); }

  // Runs the tree through a pool of threads (none: on this thread) with
  // the Nth allocation failing (0: none), with a baseline when given.
  RunResult Run(unsigned threads, long long n, ReportFormat format = ReportFormat::kText, bool baseline = false) {
    std::unique_ptr<IReportWriter> inner = MakeReportWriter(format, ReportStyle(), m_sink, m_sink);
    CRecordingWriter writer(*inner, m_tasks.size());
    for (const CheckTask& task : m_tasks) writer.paths.push_back(task.path);
    CBaseline keys;
    PoolSettings settings;
    settings.threads = threads;
    settings.baseline = baseline ? &keys : nullptr;
    RunResult result;
    {
      CCheckPool pool(m_tasks, settings, writer, nullptr);
      CCheckWorker worker;
      // From here on every allocation may be the one that fails.
      g_allocations = 0;
      g_failed = false;
      if (n > 0) FailAllocation(n);
      if (threads == 0 || pool.Start() == 0) pool.Work(worker);
      while (!pool.Wait(std::chrono::milliseconds(100))) {
      }
      pool.Join();
      Disarm();
      result.summary = pool.Summary();
    }
    result.files = writer.Files();
    return result;
  }

  // Every file reported once, as the clean run reported it or as one that
  // could not be read whole; the summary counts the latter as such.
  void ExpectWhole(const RunResult& clean, const RunResult& run, long long n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + (g_inWriter ? ", in the writer" : ""));
    ASSERT_EQ(run.files.size(), clean.files.size());
    long long failed = 0, notChecked = 0;
    for (size_t i = 0; i < run.files.size(); ++i) {
      const FileRecord& got = run.files[i];
      SCOPED_TRACE(m_tasks[i].path);
      EXPECT_EQ(got.begun, 1);
      EXPECT_EQ(got.ended, 1);
      if (got == clean.files[i]) continue;
      // A file that could not be read anyway may now lack memory instead.
      const FileRecord& was = clean.files[i];
      if (was.status == FileOutcome::kUnreadable) {
        EXPECT_EQ(got.status, FileOutcome::kUnreadable);
      } else {
        ++failed;
        notChecked += was.status == FileOutcome::kNotChecked;
      }
      if (got.status == FileOutcome::kChecked) {
        EXPECT_TRUE(got.shortOfDiagnostics) << got.diagnostics;
      } else {
        EXPECT_EQ(got.status, FileOutcome::kUnreadable);
        EXPECT_EQ(got.message, CString(kMsgOutOfMemory.text).ToUtf8());
      }
    }
    EXPECT_EQ(run.summary.files, clean.summary.files);
    EXPECT_EQ(run.summary.inputErrors, clean.summary.inputErrors + failed);
    EXPECT_EQ(run.summary.notChecked, clean.summary.notChecked - notChecked);
    if (failed == 0) {
      EXPECT_EQ(run.summary.errors, clean.summary.errors);
      EXPECT_EQ(run.summary.filesWithErrors, clean.summary.filesWithErrors);
      EXPECT_EQ(run.summary.warnings, clean.summary.warnings);
    }
  }

  // The run without failures, then one for each N until a run meets none.
  void EveryAllocation(unsigned threads, ReportFormat format, bool baseline) {
    const RunResult clean = Run(threads, 0, format, baseline);
    ASSERT_FALSE(g_failed);
    long long n = 1;
    for (;; ++n) {
      const RunResult run = Run(threads, n, format, baseline);
      if (!g_failed) break;
      ExpectWhole(clean, run, n);
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 10);
    EXPECT_EQ(Run(threads, n, format, baseline).files, clean.files);
  }

  void SmallTree() {
    Add("a.kqs", kClean);
    Add("b.kqs", kFaulty);
    Add("c.kqs", kStructural);
    Add("d.kqs", std::string("BEGIN: f\n${\n  x.\xFF\xFE;\n}\n"));
    Add("missing.kqs", nullptr);
    const std::string clean = kClean;
    Add("untabled.kqs", &clean, false);
  }

  FunctionTable m_table;
  fs::path m_folder;
  FILE* m_sink = nullptr;
  std::vector<CheckTask> m_tasks;
};

TEST_F(CheckPoolTest, EveryAllocationThatFailsLeavesAWholeReport) {
  SmallTree();
  const struct {
    ReportFormat format;
    bool baseline;
  } kRuns[] = {{ReportFormat::kText, false}, {ReportFormat::kJson, true}, {ReportFormat::kSarif, false}};
  for (const auto& r : kRuns) {
    SCOPED_TRACE(static_cast<int>(r.format));
    EveryAllocation(0, r.format, r.baseline);
  }
}

// Calls of script functions that a later file declares, and of one that
// none does: the first file waits for every file's names, and a file that
// runs short while it waits is taken again. Memory that runs out where a
// file's names are read leaves the warnings it would decide unsaid, and
// that file's report short.
TEST_F(CheckPoolTest, EveryAllocationThatFailsLeavesWholeReportsOfCalls) {
  Add("calls.kqs",
      "BEGIN: f\n${\n  SetValue(order.a, ?合计(order.b))\n  SetValue(order.a, ?无处(order.b))\n"
      "  SetValue(order.a, ?Unknown(order.b))\n}\n");
  Add("faulty.kqs", kFaulty);
  Add("declares.kqs", "BEGIN: 合计\n${\n  SetValue(order.a, ?无处(order.b))\n}\n");
  for (bool baseline : {false, true}) {
    SCOPED_TRACE(baseline);
    EveryAllocation(0, ReportFormat::kText, baseline);
  }
  const RunResult clean = Run(0, 0);
  EXPECT_EQ(clean.summary.warnings, 3);
}

// Seeded: the same N each time, in a larger tree, on four threads, where
// which thread meets the failure varies.
TEST_F(CheckPoolTest, AllocationsThatFailAcrossThreadsLeaveWholeReports) {
  std::string big = "BEGIN: big\n${\n";
  for (int i = 0; i < 4000; ++i) big += i % 7 ? "  SetValue(order.a, 1)\n" : "  x.a;\n  )\n";
  big += "}\n";
  for (int i = 0; i < 24; ++i) {
    const std::string name = "t" + std::to_string(i) + ".kqs";
    if (i % 8 == 3) {
      Add(name, big);
    } else {
      Add(name, i % 3 ? kFaulty : kStructural);
    }
  }
  const RunResult clean = Run(4, 0);
  // How many allocations a run makes, to draw N from.
  const long long total = g_allocations;
  ASSERT_GT(total, 100);
  std::mt19937_64 random(25);
  for (int k = 0; k < 150 && !HasFailure(); ++k) {
    const long long n = 1 + static_cast<long long>(random() % static_cast<unsigned long long>(total));
    const RunResult run = Run(4, n);
    if (g_failed) ExpectWhole(clean, run, n);
  }
}

// A small file that runs short while a big one is in flight is taken again
// once the big one is done, and then checked: only a shortage in the
// writing of its report is its own.
TEST_F(CheckPoolTest, FileShortOfMemoryAcrossThreadsIsTakenAgain) {
  Add("big.kqs", "BEGIN: big\n${\n" + std::string(1 << 20, '\n') + "  x.a;\n}\n");
  Add("small.kqs", kFaulty);
  const RunResult clean = Run(2, 0);
  for (long long n = 1;; ++n) {
    const RunResult run = Run(2, n);
    if (!g_failed) break;
    ExpectWhole(clean, run, n);
    if (!g_inWriter) {
      EXPECT_EQ(run.files[1].status, FileOutcome::kChecked) << "allocation " << n;
    }
    if (HasFailure()) return;
  }
}

// Four times a file near the largest read, and the budget beside it, do
// not wrap around where a size_t has 32 bits.
TEST(CheckPoolMemoryTest, SumsOfLargeFilesDoNotWrap) {
  const uint64_t largest = kMaxInputBytes;
  EXPECT_EQ(CCheckPool::MemoryOf(largest), 4 * largest + CFileScanner::kFaultSlack);
  const size_t small = 1000;
  // Beside a file of the largest size in flight, one more of that size
  // does not fit, and a small one does.
  EXPECT_FALSE(CCheckPool::Fits(CCheckPool::MemoryOf(largest), largest, largest));
  EXPECT_TRUE(CCheckPool::Fits(CCheckPool::MemoryOf(largest), largest, small));
  EXPECT_FALSE(CCheckPool::Fits(CCheckPool::MemoryOf(largest - 1) * 2, largest - 1, small));
}

}  // namespace
}  // namespace kqscli
