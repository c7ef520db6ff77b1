#include "lsp/Scheduler.h"

#include <algorithm>
#include <cstdio>

#include "lsp/Features.h"
#include "script/Calls.h"

namespace kqslsp {

CCheckScheduler::CCheckScheduler(Publish publish, bool fastPath) : m_publish(std::move(publish)), m_checker(fastPath) {}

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
    if (m_running == job.uri) m_cancel = true;  // a newer version is coming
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

// The pending job due first; with waitForDue, waits for it (or a stop).
bool CCheckScheduler::TakeDue(std::unique_lock<std::mutex>& lock, bool waitForDue, CheckJob* job, uint64_t* serial,
                              std::unique_ptr<CRunCache>* cache) {
  for (;;) {
    if (m_stop) return false;
    Entry* first = nullptr;
    for (auto& entry : m_entries) {
      if (entry.second.pending && (!first || entry.second.due < first->due)) first = &entry.second;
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
    *job = std::move(first->job);
    first->job = CheckJob();
    *serial = first->serial;
    *cache = std::move(first->cache);
    if (!*cache) *cache = std::make_unique<CRunCache>();
    return true;
  }
}

// Checks one job without the lock; publishes it, with the lock, unless its
// document was closed or changed again meanwhile.
void CCheckScheduler::RunOne(std::unique_lock<std::mutex>& lock, CheckJob job, uint64_t serial,
                             std::unique_ptr<CRunCache> cache) {
  m_running = job.uri;
  m_cancel = false;
  lock.unlock();
  auto analysis = std::make_shared<Analysis>();
  analysis->version = job.version;
  analysis->revision = job.revision;
  const std::function<bool()> cancelled = [this] { return m_cancel.load(std::memory_order_relaxed); };
  bool done = false;
  try {
    done = m_checker.Check(*job.text, job.lines.get(), *job.table, job.encoding, *cache, cancelled, analysis.get(),
                           job.tokens);
    if (done) analysis->completionItems = ScriptCompletionItems(analysis->functions);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: checking %s: %s\n", job.uri.c_str(), e.what());
    cache = std::make_unique<CRunCache>();
  }
  lock.lock();
  m_running.clear();
  auto found = m_entries.find(job.uri);
  if (found == m_entries.end()) return;  // closed
  Entry& entry = found->second;
  if (!entry.cache) entry.cache = std::move(cache);
  if (!done || entry.serial != serial) return;  // a newer version follows
  entry.latest = analysis;
  try {
    RepublishLocked(m_publish(job.uri, job.version, *analysis), job.uri);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: publishing %s: %s\n", job.uri.c_str(), e.what());
  }
}

void CCheckScheduler::Republish(const std::vector<std::string>& names, const std::string& except) {
  if (names.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    RepublishLocked(names, except);
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: publishing again: %s\n", e.what());
  }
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
}

void CCheckScheduler::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  CheckJob job;
  uint64_t serial = 0;
  std::unique_ptr<CRunCache> cache;
  while (TakeDue(lock, true, &job, &serial, &cache)) RunOne(lock, std::move(job), serial, std::move(cache));
}

void CCheckScheduler::RunPending() {
  std::unique_lock<std::mutex> lock(m_mutex);
  CheckJob job;
  uint64_t serial = 0;
  std::unique_ptr<CRunCache> cache;
  while (TakeDue(lock, false, &job, &serial, &cache)) RunOne(lock, std::move(job), serial, std::move(cache));
}

}  // namespace kqslsp
