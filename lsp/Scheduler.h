// Runs the checks of open documents off the thread that reads messages.
// A change after a quiet time is checked at once; one that follows another
// within a short time (the debounce) waits that out before it is checked,
// so a burst of keystrokes costs a check at its start and one at its end;
// a newer version of a document cancels the check of an older one between
// two runs of statements. Each document keeps the results of its function runs, so
// that a check re-checks only what changed.
//
// The workspace's scripts that are not open (closed files) are checked too,
// at the lowest priority: only while no open document's check is pending,
// one at a time, and cancelled by any submission of an open document's
// check (then checked again later). A closed file has one pending check at
// most, of the newest text submitted, and keeps no results of its check
// once its diagnostics are published: only its text (shared with the
// workspace index), for a check again when the names it may call change,
// and whether it has diagnostics published, so that they can be cleared.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lsp/Analysis.h"

namespace kqslsp {

struct CheckJob {
  std::string uri;
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::vector<uint32_t>> lines;  // its line starts
  int64_t version = 0;
  uint64_t revision = 0;  // of the document's text
  std::shared_ptr<const LoadedTable> table;
  PositionEncoding encoding = PositionEncoding::kUtf16;
  bool tokens = false;  // the semantic tokens too
};

class CCheckScheduler {
 public:
  // How long the documents rest before the checker gives back its buffer.
  static constexpr std::chrono::milliseconds kRest{1000};

  // Called with each finished check, on the checking thread, in the order
  // of the documents' versions; never after Close of its document. It
  // answers the names of script functions that came or went with it
  // (sorted): the other documents whose diagnostics call one are published
  // again.
  using Publish =
      std::function<std::vector<std::string>(const std::string& uri, int64_t version, const Analysis& analysis)>;

  // Called with each finished check of a closed file (on the checking
  // thread), published says whether the file has diagnostics published
  // now; it answers whether it has after this publish. Never after the
  // file was forgotten or handed a newer text.
  using PublishClosed = std::function<bool(const std::string& uri, const Analysis& analysis, bool published)>;

  // Most closed files checked: those past it are not.
  static constexpr size_t kMaxClosedFiles = 5000;

  CCheckScheduler(Publish publish, PublishClosed publishClosed, bool fastPath);
  ~CCheckScheduler();
  CCheckScheduler(const CCheckScheduler&) = delete;
  CCheckScheduler& operator=(const CCheckScheduler&) = delete;

  // Starts the checking thread; false when the system cannot start one (the
  // checks then wait for RunPending).
  bool Start();
  void Stop();
  void SetDebounce(std::chrono::milliseconds debounce);

  // Asks for a check of the job's version; immediate skips the debounce.
  void Submit(CheckJob job, bool immediate);
  // Forgets the document; its pending or running check is dropped.
  void Close(const std::string& uri);
  // The last finished check of the document, or null.
  std::shared_ptr<const Analysis> Latest(const std::string& uri);
  // Publishes again the last check of every document other than except
  // whose diagnostics call a script function of names (sorted): they came
  // or went.
  void Republish(const std::vector<std::string>& names, const std::string& except = std::string());

  // Asks for a check of a closed file's text (job.version is not used);
  // published says it has diagnostics published already (those of the
  // document that was open), which an empty result then clears. A new file
  // past kMaxClosedFiles is not checked (false answered).
  bool SubmitClosed(CheckJob job, bool published = false);
  // Forgets a closed file (opened, gone, no script any more); answers
  // whether it had diagnostics published, which the caller clears.
  bool ForgetClosed(const std::string& uri);
  // The closed files are jobs' now, each checked again: the others are
  // forgotten, and those of them that had diagnostics published answered.
  // names came or went with them, as for Republish.
  std::vector<std::string> SetClosed(std::vector<CheckJob> jobs, const std::vector<std::string>& names = {});

  // Without a checking thread: runs every pending check now.
  void RunPending();

  // Memory kept for checks: the checker's buffer and the runs' results.
  size_t KeptBytes();

 private:
  struct Entry {
    bool pending = false;
    CheckJob job;
    uint64_t serial = 0;  // of the last submission
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point submitted;  // of the last submission
    std::unique_ptr<CRunCache> cache = std::make_unique<CRunCache>();
    std::shared_ptr<const Analysis> latest;
  };

  struct ClosedEntry {
    CheckJob job;  // the newest text submitted
    bool pending = false;
    bool published = false;  // diagnostics of it are published
    uint64_t serial = 0;     // of the last submission
  };
  // A check taken to run: an open document's, or a closed file's,
  // or the search for the closed files that may call names that changed.
  struct Taken {
    enum Kind { kOpen, kClosed, kNames };
    CheckJob job;
    uint64_t serial = 0;
    std::unique_ptr<CRunCache> cache;
    Kind kind = kOpen;
  };

  void Loop();
  bool TakeDue(std::unique_lock<std::mutex>& lock, bool waitForDue, Taken* taken);
  void RunOne(std::unique_lock<std::mutex>& lock, Taken taken);
  void PublishClosedLocked(const Taken& taken, bool done, const Analysis& analysis);
  void FindCallers(std::unique_lock<std::mutex>& lock);
  void RepublishLocked(const std::vector<std::string>& names, const std::string& except);
  bool SubmitClosedLocked(CheckJob job, bool published);
  void ForgetClosedLocked(std::map<std::string, ClosedEntry>::iterator entry);

  Publish m_publish;
  PublishClosed m_publishClosed;
  CDocumentChecker m_checker;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<std::string, Entry> m_entries;
  uint64_t m_nextSerial = 1;
  std::chrono::milliseconds m_debounce{10};
  std::map<std::string, ClosedEntry> m_closed;    // by URI
  std::map<uint64_t, std::string> m_closedQueue;  // the pending closed files, by serial
  std::set<std::string> m_changedNames;           // of script functions, since the closed files were searched
  uint64_t m_namesSerial = 0;                     // the first serial given after the last of them changed
  std::string m_running;                          // the document being checked
  bool m_runningClosed = false;                   // it is a closed file
  std::atomic<bool> m_cancel{false};
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace kqslsp
