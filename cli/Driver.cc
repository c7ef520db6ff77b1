#include "cli/Driver.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <unordered_set>

#include "cli/CheckPool.h"
#include "cli/Cpus.h"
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

// The folder of a path as given: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::string folder = Utf8FromPath(PathFromUtf8(path).parent_path());
  return folder.empty() ? "." : folder;
}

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

// The files of the run in their order. Standard input and streams are read
// when their turn comes, like files.
std::vector<InputFile> ExpandInputs(const Options& options, CConfigSet& configs, WalkNotes* notes) {
  std::vector<InputFile> inputs;
  WalkSettings settings;
  settings.honourIgnoreFiles = !options.noIgnore;
  settings.stdinName = options.stdinFilename;
  ExpandPaths(options.paths, settings, configs, &inputs, notes);
  return inputs;
}

// The encoding of a file without a byte order mark: -e, else what its
// config says for it, else UTF-8.
Encoding FallbackOf(const Options& options, const InputFile& input) {
  if (options.encodingGiven || !input.config) return options.encoding;
  const Config& config = *input.config;
  std::optional<Encoding> encoding =
      input.HasPath() ? config.EncodingFor(RelativeTo(config.folder, input.path)) : config.encoding;
  return encoding.value_or(options.encoding);
}

// The rules reported of a file: those of its settings file, then those of
// the command line, then the settings' overrides whose globs match it.
CRuleSelection SelectionOf(const Options& options, const InputFile& input) {
  CRuleSelection selection;
  if (input.config) input.config->rules.ApplyTo(&selection);
  std::string unknown;  // the ids were checked when the options were read
  if (options.select) selection.Select(*options.select, &unknown);
  selection.Ignore(options.ignore, &unknown);
  if (input.config && input.HasPath())
    input.config->OverridesFor(RelativeTo(input.config->folder, input.path), &selection);
  return selection;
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
  const std::string shipped = ShippedTable();
  CTableFinder finder(fromEnvironment, shipped);
  RunTables run;
  std::map<std::string, int> known;
  long long withoutTable = 0;
  std::string firstWithout;  // the folder of the first script without one
  run.items.reserve(inputs.size());
  for (InputFile& input : inputs) {
    WorkItem item;
    item.input = std::move(input);
    if (!item.input.unreadable) {
      std::string path = options.table;
      if (path.empty() && item.input.config) path = item.input.config->table;
      fs::path folder = item.input.HasPath() ? PathFromUtf8(item.input.path).parent_path() : fs::path(".");
      if (folder.empty()) folder = ".";
      if (path.empty()) path = finder.ForFolder(folder);
      if (path.empty()) {
        if (withoutTable == 0) {
          std::error_code ec;
          fs::path absolute = fs::absolute(folder, ec).lexically_normal();
          if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
          firstWithout = Utf8FromPath(ec ? folder : absolute);
        }
        ++withoutTable;
      } else {
        item.table = LoadOrFind(run, known, path);
      }
    }
    run.items.push_back(std::move(item));
  }
  if (withoutTable > 0) {
    RunProblem problem;
    const CString where = CString::FromUtf8(firstWithout);
    problem.message = shipped.empty() ? CString::Formatted(kMsgNoTableLookedNotShipped.text, kMsgNoTable.text, where)
                                      : CString::Formatted(kMsgNoTableLooked.text, kMsgNoTable.text, where,
                                                           CString::FromUtf8(shipped));
    run.problems.push_back(problem);
  }
  return run;
}

std::unique_ptr<IReportWriter> MakeWriter(const Options& options, FILE* out) {
  ReportStyle style;
  style.quiet = options.quiet;
  style.columnUnit = ColumnUnitOf(options);
  style.colourOut = Colour(options.colour, out);
  style.colourErr = Colour(options.colour, stderr);
  style.statistics = options.statistics;
  style.verbose = options.verbose;
  return MakeReportWriter(options.format, style, out, stderr);
}

// The folder a baseline's paths are relative to, the project's root: that
// of the settings file (--config, else the nearest kqscheck.toml from the
// baseline's folder up), else the baseline's own folder.
std::string BaselineRoot(const Options& options) {
  const std::string& file = options.baseline.empty() ? options.writeBaseline : options.baseline;
  std::string config = options.config;
  if (config.empty() && !options.noConfig) config = FindConfig(FolderOf(file));
  return FolderOf(config.empty() ? file : config);
}

// The path a file's baseline entries are keyed on: relative to root, with
// '/' between folders, whatever spelling named it; a file outside root by
// its absolute path, standard input and streams by their names.
std::string RootedPath(const std::string& root, const InputFile& input) {
  if (!input.HasPath()) return input.path;
  const std::string relative = RelativeTo(root, input.path);
  if (!relative.empty()) return relative;
  std::error_code ec;
  const fs::path absolute = fs::absolute(PathFromUtf8(input.path), ec).lexically_normal();
  return ec ? input.path : Utf8FromPath(absolute);
}

// One task per file, in order: those that cannot be checked come with
// their outcome (their path could not be used, or no usable table). With
// a baseline root, each keyed on its path from there.
std::vector<CheckTask> MakeTasks(const Options& options, const RunTables& run, const std::string& baselineRoot) {
  std::vector<CheckTask> tasks(run.items.size());
  for (size_t i = 0; i < run.items.size(); ++i) {
    const WorkItem& item = run.items[i];
    CheckTask& task = tasks[i];
    task.path = item.input.path;
    if (!baselineRoot.empty()) task.baselinePath = RootedPath(baselineRoot, item.input);
    task.fallback = FallbackOf(options, item.input);
    task.selection = SelectionOf(options, item.input);
    if (item.input.isStdin) task.stream = CheckTask::kStdin;
    if (item.input.isStream) task.stream = CheckTask::kNamedStream;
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
      // The run's problem says how to give one and where it was looked for.
      task.known.error.message = kMsgNoTableForFile.text;
    } else {
      task.known.error.message = CString::Formatted(
          table->readable ? kMsgTableRefusedFor.text : kMsgTableUnreadableFor.text, CString::FromUtf8(table->path));
    }
  }
  return tasks;
}

// The threads of the run: -j, else the processors the process may run on
// (its affinity and CPU quota), and never more than those: a thread beyond
// them only takes its share of the hand-over and of memory (the pool may
// start fewer still for a small tree).
unsigned JobCount(const Options& options) {
  const unsigned cores = UsableCpus();
  unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : cores;
  if (cores > 0) jobs = std::min(jobs, cores);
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
  const std::string text = ShownName(where) + ": " + severity + ": " + Shown(message.ToUtf8()) + "\n";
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

// The stream of a baseline being written: a buffer in front of the file
// that takes the baseline's name once complete. The first failure to write
// is kept and ends the stream.
class CBaselineBuffer : public std::streambuf {
 public:
  explicit CBaselineBuffer(CReplacingFile& file) : m_file(file) { setp(m_buffer, m_buffer + sizeof m_buffer); }
  int error() const { return m_error; }

 protected:
  int_type overflow(int_type c) override {
    if (Drain() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return Drain(); }

 private:
  int Drain() {
    if (m_error == 0 && pptr() > pbase()) m_file.Write(std::string_view(pbase(), pptr() - pbase()), &m_error);
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return m_error == 0 ? 0 : -1;
  }

  CReplacingFile& m_file;
  int m_error = 0;
  char m_buffer[64 * 1024];
};

// The baseline given with --baseline, read; or the one --write-baseline
// makes, opened as a fresh file beside it. False when it cannot be, told.
bool OpenBaseline(const Options& options, CBaseline& baseline, CReplacingFile& file, std::ostream& out) {
  if (!options.baseline.empty()) {
    std::string bytes;
    CString error;
    int line = 0;
    if (!ReadWholeFile(options.baseline, bytes, &error)) return BaselineFault(options.baseline, 0, error), false;
    // A baseline of the first version holds the paths as typed, from the
    // folder it was written in, which the old format made this one.
    const std::string root = BaselineRoot(options);
    auto rooted = [&](const std::string& typed) {
      InputFile input;
      input.path = typed;
      input.isStdin = typed == kStdinName;
      return RootedPath(root, input);
    };
    if (!baseline.Read(bytes, rooted, &line, &error)) return BaselineFault(options.baseline, line, error), false;
  }
  // The file that takes the baseline's place: the one written, or the one
  // read when it is to be pruned, opened now so that a run that overtook
  // this one is told.
  const std::string& target = options.pruneBaseline ? options.baseline : options.writeBaseline;
  if (!target.empty()) {
    int error = 0;
    if (!file.Open(target, &error)) {
      BaselineFault(target, 0, CString::Formatted(kMsgCannotWriteBaseline.text, CString::FromUtf8(ErrorText(error))));
      return false;
    }
  }
  if (!options.writeBaseline.empty()) baseline.WriteTo(out);
  return true;
}

// Writes the rest of the baseline, flushes it to disk and gives it its
// name; a run that another one overtook says so and keeps the other's.
bool FinishBaseline(const std::string& path, CReplacingFile& file, CBaselineBuffer& buffer) {
  int error = buffer.pubsync() == 0 ? 0 : buffer.error();
  bool lostRace = false;
  if (error == 0 && file.Commit(&lostRace, &error)) return true;
  file.Abandon();
  const CString why = lostRace ? CString(kMsgBaselineLostRace.text)
                               : CString::Formatted(kMsgCannotWriteBaseline.text, CString::FromUtf8(ErrorText(error)));
  BaselineFault(path, 0, why);
  return false;
}

// After a run with --baseline: tells how many entries of the files checked
// matched nothing, or with --prune-baseline writes the baseline without
// them. Only a run that checked every file for every rule can tell. False when the
// baseline could not be written, told.
bool StaleEntries(const Options& options, const CBaseline& baseline, const std::unordered_set<std::string>& runPaths,
                  bool allChecked, bool allRules, CReplacingFile& file, CBaselineBuffer& buffer, std::ostream& out) {
  const long long stale = allChecked && allRules ? baseline.Stale(runPaths) : 0;
  if (options.pruneBaseline && !allChecked) BaselineFault(options.baseline, 0, kMsgBaselineNotPruned.text);
  if (options.pruneBaseline && allChecked && !allRules)
    BaselineFault(options.baseline, 0, kMsgBaselineNotPrunedSelection.text);
  if (!options.pruneBaseline || stale == 0) {
    file.Abandon();
    if (stale > 0 && !options.quiet) {
      Tell(
          options.baseline, "note",
          CString::Formatted(kMsgBaselineFault.text,
                             CString::Formatted(stale == 1 ? kMsgBaselineStale1.text : kMsgBaselineStale.text, stale)));
    }
    return true;
  }
  baseline.WriteUsed(out, runPaths);
  if (!FinishBaseline(options.baseline, file, buffer)) return false;
  Tell(options.baseline, "note",
       CString::Formatted(kMsgBaselineFault.text,
                          CString::Formatted(stale == 1 ? kMsgBaselinePruned1.text : kMsgBaselinePruned.text, stale)));
  return true;
}

// Tells that the report could not be written to path; the run's status.
int CannotWriteOutput(const std::string& path, int error) {
  Tell(path, "error", CString::Formatted(kMsgCannotWriteOutput.text, CString::FromUtf8(ErrorText(error))));
  return 2;
}

// Gives the report gathered in spool the name path: a fresh file beside
// it, written, flushed to disk and renamed over it. False when it could
// not be, told.
bool PutReportInPlace(FILE* spool, const std::string& path) {
  int error = 0;
  if (fflush(spool) != 0 || ferror(spool) || fseek(spool, 0, SEEK_SET) != 0)
    return CannotWriteOutput(path, errno), false;
  CReplacingFile file;
  if (!file.Open(path, &error)) return CannotWriteOutput(path, error), false;
  std::string chunk(64 * 1024, '\0');
  while (size_t n = fread(chunk.data(), 1, chunk.size(), spool)) {
    if (!file.Write(std::string_view(chunk.data(), n), &error)) return CannotWriteOutput(path, error), false;
  }
  if (ferror(spool)) return CannotWriteOutput(path, errno), false;
  bool lostRace = false;
  if (file.Commit(&lostRace, &error)) return true;
  if (lostRace) Tell(path, "error", kMsgOutputLostRace.text);
  if (!lostRace) CannotWriteOutput(path, error);
  return false;
}

// A part of the report, made whole before it is written: tried once more
// when memory ran out while it was made, so that a passing shortage does
// not cost the report its head or its end.
template <class Write>
void TwiceIfShort(const Write& write) {
  try {
    write();
  } catch (const std::bad_alloc&) {
    write();
  }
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
  for (const std::string& link : notes.linkLoops) Tell(link, "warning", kMsgLinkLoop.text);
  for (const auto& [path, pattern] : notes.unusedExcludes)
    Tell(path, "warning", CString::Formatted(kMsgExcludeMatchesNothing.text, CString::FromUtf8(pattern)));
  if (inputs.empty() && !options.allowEmpty) {
    Tell("kqscheck", "error", CString::Formatted(kMsgNoScripts.text, PathList(options.paths)));
    return 2;
  }
  if (runConfig && runConfig->format && !options.formatGiven) options.format = *runConfig->format;
  if (runConfig && runConfig->columnUnit && !options.columnUnitGiven) options.columnUnit = *runConfig->columnUnit;
  CBaseline baseline;
  CReplacingFile baselineFile;
  CBaselineBuffer baselineBuffer(baselineFile);
  std::ostream baselineOut(&baselineBuffer);
  if (!OpenBaseline(options, baseline, baselineFile, baselineOut)) return 2;
  const bool writingBaseline = !options.writeBaseline.empty();
  const bool useBaseline = !options.baseline.empty() || writingBaseline;
  RunTables run = FindTables(options, std::move(inputs));
  // --fix and --diff make or show the fixes first; after --fix the report
  // tells the faults that remain.
  FixSummary fixes;
  if (options.fix || options.diff) {
    std::vector<CheckTask> fixTasks = MakeTasks(options, run, std::string());
    // Standard input, or a pipe named as a path, is read here whole: its
    // fixed text is printed.
    std::vector<LargeBytes> streams;
    for (CheckTask& task : fixTasks) {
      if (task.stream == CheckTask::kNoStream) continue;
      LargeBytes& read = streams.emplace_back();
      CString error;
      const bool ok = task.stream == CheckTask::kStdin ? ReadWholeStream(stdin, read, &error)
                                                       : ReadWholeFile(task.path, read, &error, true);
      if (!ok) {
        Tell(task.path, "error", error);
        return 2;
      }
      task.given = true;
      task.bytes = std::string_view(read);
    }
    const bool fromStdin = !streams.empty() && !options.diff;
    if (fromStdin && fixTasks.size() > 1) {
      Tell("kqscheck", "error", kMsgFixStdinAlone.text);
      return 2;
    }
    FixSettings fixSettings;
    fixSettings.diff = options.diff;
    fixSettings.fastPath = options.fastPath;
    fixSettings.inlineIgnore = options.inlineIgnore;
    fixes = FixFiles(fixTasks, fixSettings);
    if (options.diff || fromStdin) {
      if (!options.diff && !options.quiet) TellFixes(fixes);
      for (const RunProblem& problem : run.problems) Tell(problem.path, "error", problem.message);
      if (!FlushText(stdout) || fixes.failures > 0 || !run.problems.empty()) return 2;
      if (options.exitZero) return 0;
      return (options.diff ? fixes.fixes : fixes.remaining) > 0 ? 1 : 0;
    }
  }
  // With --output-file the report is gathered in a file of its own and
  // put in place whole once the run is done, so that a reader never sees
  // half a report under that name.
  std::unique_ptr<FILE, int (*)(FILE*)> spool(nullptr, fclose);
  if (!options.outputFile.empty()) {
    spool.reset(std::tmpfile());
    if (!spool) return CannotWriteOutput(options.outputFile, errno);
  }
  FILE* const out = spool ? spool.get() : stdout;
  std::unique_ptr<IReportWriter> writer = MakeWriter(options, out);
  std::vector<CheckTask> tasks = MakeTasks(options, run, useBaseline ? BaselineRoot(options) : std::string());
  std::unordered_set<std::string> runPaths;  // of the baseline's entries, for those left over
  bool allRules = true;                      // every rule reported of every file
  if (!options.baseline.empty()) {
    for (const CheckTask& task : tasks) {
      runPaths.insert(BaselinePathField(task.baselinePath));
      allRules = allRules && task.selection.All();
    }
  }
  TwiceIfShort([&] { writer->Begin(run.problems); });
  const RunSummary summary = CheckAll(options, std::move(tasks), *writer, useBaseline ? &baseline : nullptr);
  TwiceIfShort([&] { writer->End(summary); });
  // The counts of each rule: in the text report after its files; beside a
  // report that has no place for them, on standard error. JSON holds them.
  if (options.statistics && options.format != ReportFormat::kJson) {
    WriteText(options.format == ReportFormat::kText ? out : stderr, StatisticsText(summary));
  }
  if (writingBaseline && !FinishBaseline(options.writeBaseline, baselineFile, baselineBuffer)) return 2;
  if (options.fix && !options.quiet) TellFixes(fixes);
  const bool allChecked = summary.inputErrors == 0 && summary.notChecked == 0 && run.problems.empty();
  if (!options.baseline.empty() &&
      !StaleEntries(options, baseline, runPaths, allChecked, allRules, baselineFile, baselineBuffer, baselineOut))
    return 2;

  if (spool && !PutReportInPlace(spool.get(), options.outputFile)) return 2;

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
