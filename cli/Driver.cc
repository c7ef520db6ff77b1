#include "cli/Driver.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/CheckPool.h"
#include "cli/Inputs.h"
#include "cli/Messages.h"

namespace fs = std::filesystem;

namespace kqscli {

namespace {

struct LoadedTable {
  std::string path;
  FunctionTable table;
  bool ok = false;
  int files = 0;  // how many files of the run use it
};

// One file to check, with the table it is checked against.
struct WorkItem {
  InputFile input;
  int table = -1;  // index into the loaded tables; -1: none found
};

bool NoColour() {
  const char* value = getenv("NO_COLOR");
  return value && *value;
}

// Shows "[k/N] file" on a terminal's standard error while a long run goes on.
class CProgress {
 public:
  CProgress(bool enabled, size_t total) : m_enabled(enabled && total > 1), m_total(total) {}

  void Show(size_t done, const std::string& next) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < std::chrono::milliseconds(500)) return;
    CString line = CString::Formatted(kMsgProgress.text, static_cast<long long>(done), static_cast<long long>(m_total),
                                      CString::FromUtf8(next));
    std::string text = "\r\033[K" + line.ToUtf8();
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    m_visible = true;
  }

  void Clear() {
    if (!m_visible) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    m_visible = false;
  }

 private:
  bool m_enabled;
  size_t m_total;
  bool m_visible = false;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The outcomes of the files in their order: workers fill slots in any
// order, the writer takes them in order and frees each once written.
class COutcomeQueue {
 public:
  explicit COutcomeQueue(size_t count) : m_slots(count) {}

  void Put(size_t index, std::unique_ptr<FileOutcome> outcome) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_slots[index] = std::move(outcome);
    }
    m_ready.notify_all();
  }

  // Waits up to timeout for slot index; null when it is not ready yet.
  std::unique_ptr<FileOutcome> Take(size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, timeout, [&] { return m_slots[index] != nullptr; });
    return std::move(m_slots[index]);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::unique_ptr<FileOutcome>> m_slots;
};

// The outcome of a file that cannot be checked at all: its path could not
// be used, or it has no usable table. Null when it can be checked.
std::unique_ptr<FileOutcome> NotCheckable(const WorkItem& item, const std::vector<LoadedTable>& tables) {
  if (!item.input.unreadable && item.table >= 0 && tables[item.table].ok) return nullptr;
  auto outcome = std::make_unique<FileOutcome>();
  outcome->path = item.input.path;
  if (item.input.unreadable) {
    outcome->status = FileOutcome::kUnreadable;
    outcome->error.message = item.input.error;
    return outcome;
  }
  outcome->status = FileOutcome::kNotChecked;
  outcome->error.message =
      item.table < 0 ? CString(kMsgNoTable.text)
                     : CString::Formatted(u"%s: %s", CString::FromUtf8(tables[item.table].path),
                                          CString::Formatted(kMsgTableRefused.text, tables[item.table].files));
  return outcome;
}

}  // namespace

int RunChecks(const Options& options) {
  std::vector<InputFile> inputs;
  ExpandPaths(options.paths, &inputs);

  std::string stdinBytes;
  for (InputFile& input : inputs) {
    if (input.isStdin && !ReadWholeStream(stdin, stdinBytes, &input.error)) input.unreadable = true;
  }

  // Tables: the one given, or each file's own; each loaded once.
  const char* fromEnvironment = getenv(kTableVariable);
  CTableFinder finder(fromEnvironment ? fromEnvironment : "");
  std::vector<LoadedTable> tables;
  std::map<std::string, int> tableIndex;
  std::vector<RunProblem> problems;
  std::vector<WorkItem> items;
  long long withoutTable = 0;
  items.reserve(inputs.size());
  for (InputFile& input : inputs) {
    WorkItem item;
    item.input = std::move(input);
    if (!item.input.unreadable) {
      std::string path = options.table;
      if (path.empty()) {
        fs::path folder = item.input.isStdin ? fs::path(".") : fs::path(item.input.path).parent_path();
        path = finder.ForFolder(folder.empty() ? fs::path(".") : folder);
      }
      if (path.empty()) {
        ++withoutTable;
      } else {
        std::error_code ec;
        const std::string key = fs::weakly_canonical(path, ec).string();
        auto known = tableIndex.find(ec ? path : key);
        if (known != tableIndex.end()) {
          item.table = known->second;
        } else {
          LoadedTable loaded;
          loaded.path = path;
          std::string bytes;
          CString error;
          RunProblem problem;
          problem.path = path;
          if (!ReadWholeFile(path, bytes, &error)) {
            problem.message = error;
            problems.push_back(problem);
          } else {
            TableFault fault;
            loaded.ok = LoadTable(bytes, &loaded.table, &fault);
            if (!loaded.ok) {
              problem.line = fault.line;
              problem.message = fault.message;
              problems.push_back(problem);
            }
          }
          item.table = static_cast<int>(tables.size());
          tableIndex[ec ? path : key] = item.table;
          tables.push_back(std::move(loaded));
        }
        ++tables[item.table].files;
      }
    }
    items.push_back(std::move(item));
  }
  if (withoutTable > 0) {
    RunProblem problem;
    problem.message = kMsgNoTable.text;
    problems.push_back(problem);
  }

  const bool ttyOut = isatty(STDOUT_FILENO), ttyErr = isatty(STDERR_FILENO);
  ReportStyle style;
  style.quiet = options.quiet;
  const bool allowColour = options.colour != ColourMode::kNever && !NoColour();
  style.colourOut = allowColour && (options.colour == ColourMode::kAlways || ttyOut);
  style.colourErr = allowColour && (options.colour == ColourMode::kAlways || ttyErr);
  std::unique_ptr<IReportWriter> writer = MakeReportWriter(options.format, style, stdout, stderr);
  writer->Begin(problems);

  // The files that can be checked go to the pool's threads; the others'
  // outcomes are known now.
  unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : std::thread::hardware_concurrency();
  jobs = std::max(1u, jobs);
#ifdef __GLIBC__
  // A file's buffers are allocated by one thread and freed by another, and
  // glibc would raise its mmap threshold to their size on the first free and
  // then keep such blocks in every thread's arena: memory would grow with the
  // number of threads. Large blocks are mapped and unmapped instead. One
  // thread has one arena, which reuses what it frees without mapping fresh
  // pages (a tenth of the page faults).
  if (jobs > 1) mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  COutcomeQueue queue(items.size());
  std::vector<CheckTask> tasks;
  for (size_t i = 0; i < items.size(); ++i) {
    if (std::unique_ptr<FileOutcome> outcome = NotCheckable(items[i], tables)) {
      queue.Put(i, std::move(outcome));
      continue;
    }
    CheckTask task;
    task.slot = i;
    task.path = items[i].input.path;
    if (items[i].input.isStdin) task.bytes = &stdinBytes;
    task.table = &tables[items[i].table].table;
    tasks.push_back(std::move(task));
  }
  CCheckPool pool(std::move(tasks), options.encoding, jobs,
                  [&queue](size_t slot, std::unique_ptr<FileOutcome> outcome) { queue.Put(slot, std::move(outcome)); });

  RunSummary summary;
  CProgress progress(ttyErr && !options.quiet, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::unique_ptr<FileOutcome> outcome;
    while (!(outcome = queue.Take(i, std::chrono::milliseconds(100)))) progress.Show(i, items[i].input.path);
    progress.Clear();
    ++summary.files;
    if (outcome->status != FileOutcome::kChecked) {
      ++summary.inputErrors;
    } else if (!outcome->diagnostics.empty()) {
      ++summary.filesWithErrors;
      summary.errors += static_cast<long long>(outcome->diagnostics.size());
    }
    writer->File(*outcome);
  }
  pool.Join();
  progress.Clear();
  writer->End(summary);

  // A report that could not be written (a full disk, a closed pipe or
  // standard output) is no report: say so, and fail.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    const int code = errno;
    fprintf(stderr, "kqscheck: error: %s\n",
            CString::Formatted(kMsgCannotWriteReport.text, CString::FromUtf8(strerror(code))).ToUtf8().c_str());
    return 2;
  }
  if (summary.inputErrors > 0 || !problems.empty()) return 2;
  return summary.errors > 0 ? 1 : 0;
}

}  // namespace kqscli
