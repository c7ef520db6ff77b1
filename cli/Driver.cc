#include "cli/Driver.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "cli/CheckPool.h"
#include "cli/FixCommand.h"
#include "cli/Messages.h"
#include "workspace/Config.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

namespace fs = std::filesystem;

namespace kqscli {

namespace {

struct LoadedTable {
  std::string path;
  FunctionTable table;
  bool readable = false;
  bool ok = false;
};

// One file to check, with the table it is checked against.
struct WorkItem {
  InputFile input;
  int table = -1;  // index into the loaded tables; -1: none found
};

bool Set(const char* variable) {
  std::string value;
  return GetEnvironment(variable, &value) && !value.empty();
}

// Whether a stream gets colour: --color always or never decides; with
// auto, NO_COLOR set turns it off, FORCE_COLOR set turns it on (but "0" or
// "false", as the tools that read it agree, turn it off), TERM=dumb turns
// it off, and otherwise a terminal gets it.
bool Colour(ColourMode mode, FILE* stream) {
  if (mode != ColourMode::kAuto) return mode == ColourMode::kAlways;
  if (Set("NO_COLOR")) return false;
  std::string force;
  if (GetEnvironment("FORCE_COLOR", &force) && !force.empty()) return force != "0" && force != "false";
  std::string term;
  if (GetEnvironment("TERM", &term) && term == "dumb") return false;
  return IsTerminal(stream);
}

// SARIF has no columns in bytes: it gets code points.
ColumnUnit ColumnUnitOf(const Options& options) {
  if (options.format == ReportFormat::kSarif && options.columnUnit == ColumnUnit::kByte) return ColumnUnit::kChar;
  return options.columnUnit;
}

// Shows "[k/N] file" on a terminal's standard error while a long run goes on.
class CProgress : public IProgress {
 public:
  CProgress(bool enabled, size_t total) : m_enabled(enabled && total > 1), m_total(total) {}

  void Show(size_t done, const std::string& next) override {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < std::chrono::milliseconds(500)) return;
    CString line = CString::Formatted(kMsgProgress.text, static_cast<long long>(done), static_cast<long long>(m_total),
                                      CString::FromUtf8(next));
    std::string text = "\r\033[K" + Shown(line.ToUtf8());
    WriteText(stderr, text);
    fflush(stderr);
    m_visible = true;
  }

  void Clear() override {
    if (!m_visible) return;
    WriteText(stderr, "\r\033[K");
    fflush(stderr);
    m_visible = false;
  }

 private:
  bool m_enabled;
  size_t m_total;
  bool m_visible = false;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The files of the run in their order, standard input and streams read.
std::vector<InputFile> ExpandInputs(const Options& options, CConfigSet& configs, WalkNotes* notes) {
  std::vector<InputFile> inputs;
  WalkSettings settings;
  settings.honourIgnoreFiles = !options.noIgnore;
  ExpandPaths(options.paths, settings, configs, &inputs, notes);
  for (InputFile& input : inputs) {
    bool read = true;
    if (input.isStdin) read = ReadWholeStream(stdin, input.bytes, &input.error);
    if (input.isStream) read = ReadWholeFile(input.path, input.bytes, &input.error, true);
    if (!read) input.unreadable = true;
  }
  return inputs;
}

// The encoding of a file without a byte order mark: -e, else what its
// config says for it, else UTF-8.
Encoding FallbackOf(const Options& options, const InputFile& input) {
  if (options.encodingGiven || !input.config) return options.encoding;
  const Config& config = *input.config;
  std::optional<Encoding> encoding =
      input.isStdin || input.isStream ? config.encoding : config.EncodingFor(RelativeTo(config.folder, input.path));
  return encoding.value_or(options.encoding);
}

// The table of each file: the one given, or each file's own; each loaded
// once. A table that cannot be read or is refused, and files without one,
// are the run's problems.
struct RunTables {
  std::vector<LoadedTable> tables;
  std::vector<WorkItem> items;
  std::vector<RunProblem> problems;
};

int LoadOrFind(RunTables& run, std::map<std::string, int>& known, const std::string& path) {
  std::error_code ec;
  const std::string canonical = Utf8FromPath(fs::weakly_canonical(PathFromUtf8(path), ec));
  const std::string key = ec ? path : canonical;
  auto found = known.find(key);
  if (found != known.end()) return found->second;
  LoadedTable loaded;
  loaded.path = path;
  std::string bytes;
  CString error;
  RunProblem problem;
  problem.path = path;
  if (!ReadWholeFile(path, bytes, &error)) {
    problem.message = CString::Formatted(kMsgTableUnreadable.text, error);
    run.problems.push_back(problem);
  } else {
    loaded.readable = true;
    TableFault fault;
    loaded.ok = LoadTable(bytes, &loaded.table, &fault);
    if (!loaded.ok) {
      problem.line = fault.line;
      problem.message = CString::Formatted(kMsgTableRefused.text, fault.message);
      run.problems.push_back(problem);
    }
  }
  const int index = static_cast<int>(run.tables.size());
  known[key] = index;
  run.tables.push_back(std::move(loaded));
  return index;
}

RunTables FindTables(const Options& options, std::vector<InputFile> inputs) {
  std::string fromEnvironment;
  GetEnvironment(kTableVariable, &fromEnvironment);
  CTableFinder finder(fromEnvironment);
  RunTables run;
  std::map<std::string, int> known;
  long long withoutTable = 0;
  run.items.reserve(inputs.size());
  for (InputFile& input : inputs) {
    WorkItem item;
    item.input = std::move(input);
    if (!item.input.unreadable) {
      std::string path = options.table;
      if (path.empty() && item.input.config) path = item.input.config->table;
      if (path.empty()) {
        fs::path folder =
            item.input.isStdin || item.input.isStream ? fs::path(".") : PathFromUtf8(item.input.path).parent_path();
        path = finder.ForFolder(folder.empty() ? fs::path(".") : folder);
      }
      if (path.empty()) {
        ++withoutTable;
      } else {
        item.table = LoadOrFind(run, known, path);
      }
    }
    run.items.push_back(std::move(item));
  }
  if (withoutTable > 0) {
    RunProblem problem;
    problem.message = kMsgNoTable.text;
    run.problems.push_back(problem);
  }
  return run;
}

std::unique_ptr<IReportWriter> MakeWriter(const Options& options) {
  ReportStyle style;
  style.quiet = options.quiet;
  style.columnUnit = ColumnUnitOf(options);
  style.colourOut = Colour(options.colour, stdout);
  style.colourErr = Colour(options.colour, stderr);
  return MakeReportWriter(options.format, style, stdout, stderr);
}

// One task per file, in order: those that cannot be checked come with
// their outcome (their path could not be used, or no usable table).
std::vector<CheckTask> MakeTasks(const Options& options, const RunTables& run) {
  std::vector<CheckTask> tasks(run.items.size());
  for (size_t i = 0; i < run.items.size(); ++i) {
    const WorkItem& item = run.items[i];
    CheckTask& task = tasks[i];
    task.path = item.input.path;
    task.fallback = FallbackOf(options, item.input);
    if (item.input.isStdin || item.input.isStream) task.given = true, task.bytes = item.input.bytes;
    if (!item.input.unreadable && item.table >= 0 && run.tables[item.table].ok) {
      task.table = &run.tables[item.table].table;
      task.tableId = static_cast<size_t>(item.table);
      continue;
    }
    task.known.path = item.input.path;
    if (item.input.unreadable) {
      task.known.status = FileOutcome::kUnreadable;
      task.known.error.message = item.input.error;
      continue;
    }
    const LoadedTable* table = item.table < 0 ? nullptr : &run.tables[item.table];
    task.known.status = FileOutcome::kNotChecked;
    if (!table) {
      task.known.error.message = kMsgNoTable.text;
    } else {
      task.known.error.message = CString::Formatted(
          table->readable ? kMsgTableRefusedFor.text : kMsgTableUnreadableFor.text, CString::FromUtf8(table->path));
    }
  }
  return tasks;
}

unsigned JobCount(const Options& options) {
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
  return jobs;
}

// Checks and writes every file; the pool's threads do the work, or this
// one when none can be started.
RunSummary CheckAll(const Options& options, std::vector<CheckTask> tasks, IReportWriter& writer, CBaseline* baseline) {
  PoolSettings settings;
  settings.baseline = baseline;
  settings.threads = JobCount(options);
  settings.fastPath = options.fastPath;
  settings.columnUnit = ColumnUnitOf(options);
  settings.inlineIgnore = options.inlineIgnore;
  settings.reportUnusedIgnores = options.reportUnusedIgnores;
  CProgress progress(IsTerminal(stderr) && !options.quiet, tasks.size());
  CCheckPool pool(std::move(tasks), settings, writer, &progress);
  if (pool.Start() == 0) {
    CCheckWorker worker(settings.fastPath);
    pool.Work(worker);
  }
  while (!pool.Wait(std::chrono::milliseconds(100))) {
  }
  pool.Join();
  progress.Clear();
  return pool.Summary();
}

// Prints a program message to standard error in the text form.
void Tell(const std::string& where, const char* severity, const CString& message) {
  const std::string text = Shown(where) + ": " + severity + ": " + Shown(message.ToUtf8()) + "\n";
  WriteText(stderr, text);
}

// Tells on standard error how many fixes --fix applied.
void TellFixes(const FixSummary& fixes) {
  const ProgramMessage& applied = fixes.fixes == 1 ? kMsgFixesApplied1 : kMsgFixesApplied;
  WriteText(stderr, "kqscheck: " + CString::Formatted(applied.text, static_cast<int>(fixes.fixes)).ToUtf8() + "\n");
}

// The paths of the command line as one text: "a, b".
CString PathList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += (list.empty() ? "" : ", ") + path;
  return CString::FromUtf8(list);
}

// The config whose run-wide settings (the output format) apply: the one of
// the first path named.
const Config* RunConfig(const Options& options, CConfigSet& configs) {
  if (options.paths.empty()) return nullptr;
  const std::string& first = options.paths.front();
  PathStatus status;
  int error = 0;
  if (first == "-") return configs.ForFolder(".");
  if (StatPath(first, true, &status, &error) && status.kind == PathKind::kDirectory) return configs.ForFolder(first);
  const std::string folder = Utf8FromPath(PathFromUtf8(first).parent_path());
  return configs.ForFolder(folder.empty() ? "." : folder);
}

// Prints a fault of the baseline file: "FILE[:LINE]: error: baseline: WHY".
void BaselineFault(const std::string& path, int line, const CString& why) {
  Tell(line > 0 ? path + ":" + std::to_string(line) : path, "error", CString::Formatted(kMsgBaselineFault.text, why));
}

// The baseline given with --baseline, read; or the one --write-baseline
// makes, opened as a file beside it that takes its name once complete.
// False when it cannot be, told.
bool OpenBaseline(const Options& options, CBaseline& baseline, std::ofstream& out, std::string* partPath) {
  if (!options.baseline.empty()) {
    std::string bytes;
    CString error;
    int line = 0;
    if (!ReadWholeFile(options.baseline, bytes, &error)) return BaselineFault(options.baseline, 0, error), false;
    if (!baseline.Read(bytes, &line, &error)) return BaselineFault(options.baseline, line, error), false;
  }
  if (!options.writeBaseline.empty()) {
    *partPath = options.writeBaseline + ".part";
    out.open(PathFromUtf8(*partPath), std::ios::binary | std::ios::trunc);
    if (!out) {
      BaselineFault(options.writeBaseline, 0,
                    CString::Formatted(kMsgCannotWriteBaseline.text, CString::FromUtf8(ErrorText(errno))));
      return false;
    }
    baseline.WriteTo(out);
  }
  return true;
}

// Closes the baseline being written and gives it its name.
bool FinishBaseline(const Options& options, std::ofstream& out, const std::string& partPath) {
  out.close();
  std::error_code ec;
  if (!out.fail()) {
    fs::rename(PathFromUtf8(partPath), PathFromUtf8(options.writeBaseline), ec);
    if (!ec) return true;
  }
  const std::string why = ec ? ec.message() : ErrorText(errno);
  BaselineFault(options.writeBaseline, 0, CString::Formatted(kMsgCannotWriteBaseline.text, CString::FromUtf8(why)));
  fs::remove(PathFromUtf8(partPath), ec);
  return false;
}

}  // namespace

int RunChecks(const Options& given) {
  Options options = given;
  CConfigSet configs(!options.noConfig, options.config);
  WalkNotes notes;
  const Config* runConfig = RunConfig(options, configs);
  std::vector<InputFile> inputs = ExpandInputs(options, configs, &notes);
  // A config that was refused stops the run before anything is checked.
  if (!configs.Errors().empty()) {
    for (const ConfigError& error : configs.Errors()) {
      Tell(error.line > 0 ? error.path + ":" + std::to_string(error.line) : error.path, "error", error.message);
    }
    return 2;
  }
  for (const std::string& link : notes.danglingLinks) Tell(link, "warning", kMsgDanglingLink.text);
  if (inputs.empty() && !options.allowEmpty) {
    Tell("kqscheck", "error", CString::Formatted(kMsgNoScripts.text, PathList(options.paths)));
    return 2;
  }
  if (runConfig && runConfig->format && !options.formatGiven) options.format = *runConfig->format;
  if (runConfig && runConfig->columnUnit && !options.columnUnitGiven) options.columnUnit = *runConfig->columnUnit;
  CBaseline baseline;
  std::ofstream baselineOut;
  std::string baselinePart;
  if (!OpenBaseline(options, baseline, baselineOut, &baselinePart)) return 2;
  const bool writingBaseline = !options.writeBaseline.empty();
  const bool useBaseline = !options.baseline.empty() || writingBaseline;
  RunTables run = FindTables(options, std::move(inputs));
  // --fix and --diff make or show the fixes first; after --fix the report
  // tells the faults that remain.
  FixSummary fixes;
  if (options.fix || options.diff) {
    // Standard input, or a pipe named as a path: its fixed text is printed.
    std::vector<CheckTask> tasks = MakeTasks(options, run);
    const bool fromStdin =
        std::any_of(tasks.begin(), tasks.end(), [](const CheckTask& task) { return task.given; }) && !options.diff;
    if (fromStdin && tasks.size() > 1) {
      Tell("kqscheck", "error", kMsgFixStdinAlone.text);
      return 2;
    }
    FixSettings fixSettings;
    fixSettings.diff = options.diff;
    fixSettings.fastPath = options.fastPath;
    fixSettings.inlineIgnore = options.inlineIgnore;
    fixes = FixFiles(tasks, fixSettings);
    if (options.diff || fromStdin) {
      if (!options.diff && !options.quiet) TellFixes(fixes);
      for (const RunProblem& problem : run.problems) Tell(problem.path, "error", problem.message);
      if (!FlushText(stdout) || fixes.failures > 0 || !run.problems.empty()) return 2;
      if (options.exitZero) return 0;
      return (options.diff ? fixes.fixes : fixes.remaining) > 0 ? 1 : 0;
    }
  }
  std::unique_ptr<IReportWriter> writer = MakeWriter(options);
  writer->Begin(run.problems);
  const RunSummary summary = CheckAll(options, MakeTasks(options, run), *writer, useBaseline ? &baseline : nullptr);
  writer->End(summary);
  if (writingBaseline && !FinishBaseline(options, baselineOut, baselinePart)) return 2;
  if (options.fix && !options.quiet) TellFixes(fixes);

  // A report that could not be written (a full disk, a closed pipe or
  // standard output) is no report: say so, and fail.
  if (!FlushText(stdout) || ferror(stdout)) {
    const int code = ReportWriteError() ? ReportWriteError() : errno;
    WriteText(stderr, "kqscheck: error: " +
                          CString::Formatted(kMsgCannotWriteReport.text, CString::FromUtf8(ErrorText(code))).ToUtf8() +
                          "\n");
    return 2;
  }
  if (summary.inputErrors > 0 || summary.notChecked > 0 || !run.problems.empty() || fixes.failures > 0) return 2;
  // A baseline just written accepts every error found; --exit-zero reports
  // them without failing (a run that could not check fails all the same).
  if (writingBaseline || options.exitZero) return 0;
  return summary.errors > 0 ? 1 : 0;
}

}  // namespace kqscli
