#include "lsp/Scheduler.h"

#include <algorithm>
#include <cstdio>

#include "lsp/Features.h"
#include "script/Calls.h"

namespace kqslsp {

namespace {

// Whether text (UTF-8) holds a name of names (sorted) as a whole name (a
// run of characters that are no name breaks), or after the "$" that makes
// any name a script function's: a text that calls one does, and more texts
// do than call one, never fewer.
bool HoldsName(const std::string& text, const std::vector<std::u16string>& names) {
  const CString decoded = CString::FromUtf8(text);
  const std::u16string_view code = decoded.View();
  auto named = [&names](std::u16string_view piece) {
    return std::binary_search(names.begin(), names.end(), piece,
                              [](std::u16string_view a, std::u16string_view b) { return a < b; });
  };
  for (size_t i = 0; i < code.size();) {
    if (kqscli::IsNameBreak(code[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < code.size() && !kqscli::IsNameBreak(code[end])) ++end;
    const std::u16string_view piece = code.substr(i, end - i);
    if (named(piece) || (piece.size() > 1 && piece[0] == u'$' && named(piece.substr(1)))) return true;
    i = end;
  }
  return false;
}

}  // namespace

CCheckScheduler::CCheckScheduler(Publish publish, PublishClosed publishClosed, bool fastPath)
    : m_publish(std::move(publish)), m_publishClosed(std::move(publishClosed)), m_checker(fastPath) {}

CCheckScheduler::~CCheckScheduler() { Stop(); }

bool CCheckScheduler::Start() {
  try {
    m_thread = std::thread([this] { Loop(); });
  } catch (const std::system_error& e) {
    fprintf(stderr, "kqscheck lsp: no checking thread (%s): checks run between messages\n", e.what());
    return false;
  }
  return true;
}

void CCheckScheduler::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_cancel = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CCheckScheduler::SetDebounce(std::chrono::milliseconds debounce) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_debounce = debounce;
}

void CCheckScheduler::Submit(CheckJob job, bool immediate) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = m_entries[job.uri];
    const auto now = std::chrono::steady_clock::now();
    // A change after a quiet time is checked at once; one that follows
    // another within the debounce, or comes while one is checked, waits it
    // out, so that a burst costs a check at its start and one at its end.
    const bool quiet = !entry.pending && m_running != job.uri && now - entry.submitted >= m_debounce;
    // A newer version is coming; a closed file's check gives way to any
    // open document's.
    if (m_running == job.uri || m_runningClosed) m_cancel = true;
    entry.pending = true;
    entry.serial = m_nextSerial++;
    entry.submitted = now;
    entry.due = now + (immediate || quiet ? std::chrono::milliseconds(0) : m_debounce);
    entry.job = std::move(job);
  }
  m_wake.notify_all();
}

void CCheckScheduler::Close(const std::string& uri) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running == uri) m_cancel = true;
  m_entries.erase(uri);
}

bool CCheckScheduler::SubmitClosed(CheckJob job, bool published) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken = SubmitClosedLocked(std::move(job), published);
  }
  m_wake.notify_all();
  return taken;
}

// With the lock held.
bool CCheckScheduler::SubmitClosedLocked(CheckJob job, bool published) {
  auto found = m_closed.find(job.uri);
  if (found == m_closed.end()) {
    if (m_closed.size() >= kMaxClosedFiles) return false;
    found = m_closed.emplace(job.uri, ClosedEntry()).first;
  }
  ClosedEntry& entry = found->second;
  if (m_runningClosed && m_running == job.uri) m_cancel = true;  // the newest text wins
  if (entry.pending) m_closedQueue.erase(entry.serial);
  entry.pending = true;
  entry.published = entry.published || published;
  entry.serial = m_nextSerial++;
  entry.job = std::move(job);
  m_closedQueue.emplace(entry.serial, found->first);
  return true;
}

// With the lock held.
void CCheckScheduler::ForgetClosedLocked(std::map<std::string, ClosedEntry>::iterator entry) {
  if (m_runningClosed && m_running == entry->first) m_cancel = true;
  if (entry->second.pending) m_closedQueue.erase(entry->second.serial);
  m_closed.erase(entry);
}

bool CCheckScheduler::ForgetClosed(const std::string& uri) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_closed.find(uri);
  if (found == m_closed.end()) return false;
  const bool published = found->second.published;
  ForgetClosedLocked(found);
  return published;
}

std::vector<std::string> CCheckScheduler::SetClosed(std::vector<CheckJob> jobs, const std::vector<std::string>& names) {
  std::vector<std::string> cleared;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::sort(jobs.begin(), jobs.end(), [](const CheckJob& a, const CheckJob& b) { return a.uri < b.uri; });
    // Both in the order of their URIs: the files not among the jobs go.
    auto job = jobs.begin();
    for (auto entry = m_closed.begin(); entry != m_closed.end();) {
      while (job != jobs.end() && job->uri < entry->first) ++job;
      if (job != jobs.end() && job->uri == entry->first) {
        ++entry;
        continue;
      }
      if (entry->second.published) cleared.push_back(entry->first);
      ForgetClosedLocked(entry++);
    }
    // The names before the jobs, which are checked against them already.
    try {
      RepublishLocked(names, std::string());
    } catch (const std::exception& e) {
      fprintf(stderr, "kqscheck lsp: publishing again: %s\n", e.what());
    }
    for (CheckJob& each : jobs) SubmitClosedLocked(std::move(each), false);
  }
  m_wake.notify_all();
  return cleared;
}

std::shared_ptr<const Analysis> CCheckScheduler::Latest(const std::string& uri) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_entries.find(uri);
  return found == m_entries.end() ? nullptr : found->second.latest;
}

size_t CCheckScheduler::KeptBytes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t bytes = m_checker.KeptBytes();
  for (const auto& entry : m_entries) {
    if (!entry.second.cache) continue;
    for (const auto& run : entry.second.cache->runs) {
      bytes +=
          sizeof(run) + run.first.text.size() * sizeof(char16_t) + run.second.capacity() * sizeof(CRunCache::Fault);
      for (const CRunCache::Fault& f : run.second) bytes += static_cast<size_t>(f.message.GetLength()) * 2;
    }
  }
  return bytes;
}

// The pending open document's job due first, else the closed file's
// submitted first; with waitForDue, waits for one (or a stop). No closed
// file is taken while an open document's check is pending, due or not.
bool CCheckScheduler::TakeDue(std::unique_lock<std::mutex>& lock, bool waitForDue, Taken* taken) {
  for (;;) {
    if (m_stop) return false;
    Entry* first = nullptr;
    for (auto& entry : m_entries) {
      if (entry.second.pending && (!first || entry.second.due < first->due)) first = &entry.second;
    }
    if (!first && !m_changedNames.empty()) {
      taken->job = CheckJob();
      taken->kind = Taken::kNames;
      return true;
    }
    if (!first && !m_closedQueue.empty()) {
      auto next = m_closedQueue.begin();
      ClosedEntry& entry = m_closed.at(next->second);
      m_closedQueue.erase(next);
      entry.pending = false;
      taken->job = entry.job;  // its text stays, for a check again
      taken->serial = entry.serial;
      taken->cache = std::make_unique<CRunCache>();
      taken->kind = Taken::kClosed;
      return true;
    }
    if (!first) {
      if (!waitForDue) return false;
      // Typing comes in bursts: the checker keeps its buffer through one
      // and gives it back once the documents have rested a while.
      if (m_wake.wait_for(lock, kRest) == std::cv_status::timeout) {
        m_checker.ReleaseBuffer();
        m_wake.wait(lock);
      }
      continue;
    }
    if (waitForDue && first->due > std::chrono::steady_clock::now()) {
      m_wake.wait_until(lock, first->due);
      continue;
    }
    first->pending = false;
    taken->job = std::move(first->job);
    first->job = CheckJob();
    taken->serial = first->serial;
    taken->cache = std::move(first->cache);
    if (!taken->cache) taken->cache = std::make_unique<CRunCache>();
    taken->kind = Taken::kOpen;
    return true;
  }
}

// Checks one job without the lock; publishes it, with the lock, unless its
// document was closed or changed again meanwhile.
void CCheckScheduler::RunOne(std::unique_lock<std::mutex>& lock, Taken taken) {
  if (taken.kind == Taken::kNames) {
    FindCallers(lock);
    return;
  }
  const CheckJob& job = taken.job;
  const bool closed = taken.kind == Taken::kClosed;
  m_running = job.uri;
  m_runningClosed = closed;
  m_cancel = false;
  lock.unlock();
  auto analysis = std::make_shared<Analysis>();
  analysis->version = job.version;
  analysis->revision = job.revision;
  const std::function<bool()> cancelled = [this] { return m_cancel.load(std::memory_order_relaxed); };
  bool done = false;
  try {
    done = m_checker.Check(*job.text, job.lines.get(), *job.table, job.encoding, *taken.cache, cancelled,
                           analysis.get(), job.tokens);
    if (done && !closed) analysis->completionItems = ScriptCompletionItems(analysis->functions);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: checking %s: %s\n", job.uri.c_str(), e.what());
    taken.cache = std::make_unique<CRunCache>();
  }
  if (closed) taken.cache.reset();  // a closed file keeps no results
  lock.lock();
  m_running.clear();
  m_runningClosed = false;
  if (closed) {
    PublishClosedLocked(taken, done, *analysis);
    return;
  }
  auto found = m_entries.find(job.uri);
  if (found == m_entries.end()) return;  // closed
  Entry& entry = found->second;
  if (!entry.cache) entry.cache = std::move(taken.cache);
  if (!done || entry.serial != taken.serial) return;  // a newer version follows
  entry.latest = analysis;
  try {
    RepublishLocked(m_publish(job.uri, job.version, *analysis), job.uri);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: publishing %s: %s\n", job.uri.c_str(), e.what());
  }
}

// With the lock held, which it lets go meanwhile: the closed files whose
// text may call a name that came or went since the last time are checked
// again. Given up, to be taken up again, for an open document's check.
void CCheckScheduler::FindCallers(std::unique_lock<std::mutex>& lock) {
  std::vector<std::u16string> names;
  for (const std::string& name : m_changedNames) names.emplace_back(CString::FromUtf8(name).View());
  std::sort(names.begin(), names.end());
  std::set<std::string> searched;
  searched.swap(m_changedNames);
  struct Candidate {
    std::string uri;
    std::shared_ptr<const std::string> text;
    uint64_t serial = 0;
  };
  std::vector<Candidate> candidates;
  // One submitted since the names changed is checked against them.
  for (const auto& [uri, entry] : m_closed) {
    if (!entry.pending && entry.job.text && entry.serial < m_namesSerial)
      candidates.push_back(Candidate{uri, entry.job.text, entry.serial});
  }
  m_runningClosed = true;  // so that an open document's check cancels it
  m_cancel = false;
  lock.unlock();
  std::vector<const Candidate*> callers;
  bool cancelled = false;
  for (const Candidate& candidate : candidates) {
    if ((cancelled = m_cancel.load(std::memory_order_relaxed))) break;
    if (HoldsName(*candidate.text, names)) callers.push_back(&candidate);
  }
  lock.lock();
  m_runningClosed = false;
  if (cancelled) {
    m_changedNames.insert(searched.begin(), searched.end());
    return;
  }
  for (const Candidate* caller : callers) {
    auto found = m_closed.find(caller->uri);
    // One handed a newer text meanwhile is checked anyway.
    if (found == m_closed.end() || found->second.pending || found->second.serial != caller->serial) continue;
    found->second.pending = true;
    found->second.serial = m_nextSerial++;
    m_closedQueue.emplace(found->second.serial, caller->uri);
  }
}

// With the lock held: a closed file's check publishes unless the file was
// forgotten or handed a newer text; one cancelled by an open document's
// check is checked again later.
void CCheckScheduler::PublishClosedLocked(const Taken& taken, bool done, const Analysis& analysis) {
  auto found = m_closed.find(taken.job.uri);
  if (found == m_closed.end() || found->second.serial != taken.serial) return;
  ClosedEntry& entry = found->second;
  if (!done) {
    if (!m_cancel) return;  // it could not be checked: as it is
    entry.pending = true;
    m_closedQueue.emplace(entry.serial, found->first);
    return;
  }
  try {
    entry.published = m_publishClosed(found->first, analysis, entry.published);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: publishing %s: %s\n", found->first.c_str(), e.what());
  }
}

void CCheckScheduler::Republish(const std::vector<std::string>& names, const std::string& except) {
  if (names.empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      RepublishLocked(names, except);
    } catch (const std::exception& e) {
      fprintf(stderr, "kqscheck lsp: publishing again: %s\n", e.what());
    }
  }
  m_wake.notify_all();
}

// With the lock held.
void CCheckScheduler::RepublishLocked(const std::vector<std::string>& names, const std::string& except) {
  if (names.empty()) return;
  for (const auto& [uri, entry] : m_entries) {
    if (uri == except || !entry.latest) continue;
    const std::vector<std::string>& callees = entry.latest->callees;
    const bool touched = std::any_of(callees.begin(), callees.end(), [&names](const std::string& callee) {
      return kqscli::Answered(std::string_view(callee), [&names](std::string_view name) {
        return std::binary_search(names.begin(), names.end(), name);
      });
    });
    if (touched) m_publish(uri, entry.latest->version, *entry.latest);
  }
  // A closed file keeps no results: those whose text may call a name are
  // checked again, found later, at the lowest priority.
  if (m_closed.empty()) return;
  m_changedNames.insert(names.begin(), names.end());
  m_namesSerial = m_nextSerial;
}

void CCheckScheduler::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  Taken taken;
  while (TakeDue(lock, true, &taken)) RunOne(lock, std::move(taken));
}

void CCheckScheduler::RunPending() {
  std::unique_lock<std::mutex> lock(m_mutex);
  Taken taken;
  while (TakeDue(lock, false, &taken)) RunOne(lock, std::move(taken));
}

}  // namespace kqslsp
