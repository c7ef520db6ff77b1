// Loading and unloading the plug-in module many times in one process, the
// way a host that reloads its bundles does. Every load must run the
// registrations anew and give correct objects, and every unload must release
// the registry and its factories, so that nothing is left behind: the live
// framework objects return to zero and the heap does not grow. On Windows the
// process's thread-local storage slots (1088 in all) must not run down
// either: a module that kept one per load would bring its host down after
// about a thousand loads. (LeakSanitizer in the sanitizer build, and valgrind
// where it is installed, check the same path for leaks at exit.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "shell/KQSCheck.h"
#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/Action.h"
#include "standins/maridon/MaridonTesting.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KQS_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KQS_SANITIZER_HEAP 1
#endif

#if defined(KQS_SANITIZER_HEAP)
// The sanitizers' allocator interface (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32) || defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using sof::framework::IObject;
using sof::framework::XChar;

// Bytes of heap in use, or -1 where the platform cannot tell. On Windows,
// the busy blocks of every heap of the process: the C runtime's and the
// loader's alike.
long long HeapInUse() {
#if defined(KQS_SANITIZER_HEAP)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  if (count == 0 || count > 256) return -1;
  long long used = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) return -1;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += static_cast<long long>(entry.cbData);
    const bool complete = GetLastError() == ERROR_NO_MORE_ITEMS;
    HeapUnlock(heaps[i]);
    if (!complete) return -1;
  }
  return used;
#elif defined(__GLIBC__)
  return static_cast<long long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

#ifdef _WIN32
// Thread-local storage slots the process has left: taken one by one until
// none is left, then all given back.
int FreeTlsSlots() {
  DWORD taken[TLS_MINIMUM_AVAILABLE + 1088];
  int count = 0;
  while (count < static_cast<int>(sizeof taken / sizeof taken[0])) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    taken[count++] = slot;
  }
  for (int i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}
#endif

// The module, loaded for the lifetime of this object.
class LoadedModule {
 public:
  LoadedModule() {
#ifdef _WIN32
    // Programs and DLLs of the build share one folder, where Windows looks
    // first.
    m_handle = LoadLibraryW(L"KQSCheck.dll");
    if (!m_handle) m_error = "LoadLibrary failed: " + std::to_string(GetLastError());
    if (m_handle)
      m_create =
          reinterpret_cast<CreateObjectFunction>(reinterpret_cast<void*>(GetProcAddress(m_handle, "createObject")));
#else
    m_handle = dlopen(KQS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) m_error = dlerror();
    if (m_handle) m_create = reinterpret_cast<CreateObjectFunction>(dlsym(m_handle, "createObject"));
#endif
  }
  ~LoadedModule() { Unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Unload() {
    if (!m_handle) return true;
#ifdef _WIN32
    bool ok = FreeLibrary(m_handle) != 0;
#else
    bool ok = dlclose(m_handle) == 0;
#endif
    m_handle = nullptr;
    m_create = nullptr;
    return ok;
  }

  CreateObjectFunction create() const { return m_create; }
  const std::string& error() const { return m_error; }

 private:
#ifdef _WIN32
  HMODULE m_handle = nullptr;
#else
  void* m_handle = nullptr;
#endif
  CreateObjectFunction m_create = nullptr;
  std::string m_error;
};

const XChar* Key(const char16_t* key) { return reinterpret_cast<const XChar*>(key); }

long CountLines(const char16_t* text) {
  long count = 0;
  for (const auto& line : maridon::testing::LoggedLines())
    if (line.text == text) ++count;
  return count;
}

// One load, use and unload; a failed expectation names the round.
void LoadUseUnload(int round) {
  SCOPED_TRACE("load " + std::to_string(round));
  const long liveBefore = maridon::testing::LiveObjects();
  maridon::testing::ClearLoggedLines();
  {
    LoadedModule module;
    ASSERT_NE(module.create(), nullptr) << module.error();
    // A fresh registry per load: the registrations ran again.
    EXPECT_EQ(CountLines(u"[ObjectCreator#getInstanceMap] Instance ObjectFactoryMap is NULL, create it."), 1)
        << "the module was not really unloaded before this load";

    IObject* activator = module.create()(Key(u"rcp::core::app::KQSCheck"));
    IObject* add = module.create()(Key(u"maridon.rcp.actions.addFolderAction"));
    IObject* del = module.create()(Key(u"maridon.rcp.actions.DelFolderAction"));
    EXPECT_NE(dynamic_cast<rcp::core::AbstractUIPlugin*>(activator), nullptr);
    EXPECT_NE(dynamic_cast<rcp::application::Action*>(add), nullptr);
    EXPECT_NE(dynamic_cast<rcp::application::Action*>(del), nullptr);
    EXPECT_NE(add, del);
    EXPECT_EQ(module.create()(Key(u"maridon.rcp.actions.AddFolderAction")), nullptr);
    EXPECT_EQ(module.create()(Key(u"")), nullptr);
    EXPECT_EQ(module.create()(nullptr), nullptr);
    // The objects' code lives in the module: they go before it does.
    delete activator;
    delete add;
    delete del;
    EXPECT_TRUE(module.Unload());
  }
  // The registry and its three factories are framework objects too.
  EXPECT_EQ(maridon::testing::LiveObjects(), liveBefore) << "the unload left objects behind";
  maridon::testing::ClearLoggedLines();
}

int Rounds() {
  // Fewer under valgrind, which runs this test too.
  const char* rounds = std::getenv("KQS_MODULE_RELOADS");
  if (rounds) return std::atoi(rounds);
#ifdef _WIN32
  // Well past the process's thread-local storage slots.
  return 10000;
#else
  return 1000;
#endif
}

// Runs loadUseUnload(round) for rounds rounds and fails if they leave
// anything behind: heap beyond the loader's noise or, on Windows, a
// thread-local storage slot. Both are measured after the warm-up rounds.
template <class LoadUseUnloadFunction>
void ExpectNothingLeftBehind(int rounds, LoadUseUnloadFunction loadUseUnload) {
  const int warmUp = rounds < 20 ? 1 : 10;
  long long heapAfterWarmUp = -1;
#ifdef _WIN32
  int slotsAfterWarmUp = -1;
#endif
  int done = 0;
  while (done < rounds) {
    loadUseUnload(++done);
    if (::testing::Test::HasFatalFailure()) return;
    if (done == warmUp) heapAfterWarmUp = HeapInUse();
#ifdef _WIN32
    // Checked now and then, so that a module that keeps slots fails here,
    // long before the process has none left and the loader aborts it; the
    // heap is still measured over the loads made.
    if (done == warmUp) slotsAfterWarmUp = FreeTlsSlots();
    if (done > warmUp && (done % 500 == 0 || done == rounds)) {
      const int kept = slotsAfterWarmUp - FreeTlsSlots();
      if (kept != 0) {
        ADD_FAILURE() << kept << " thread-local storage slots kept over " << done - warmUp << " loads";
        break;
      }
    }
#endif
  }
  const long long heapAtEnd = HeapInUse();
  if (heapAfterWarmUp < 0 || heapAtEnd < 0) GTEST_SKIP() << "this platform cannot tell the heap in use";
  const long long growth = heapAtEnd - heapAfterWarmUp;
  std::cout << "heap growth over " << done - warmUp << " loads: " << growth << " bytes ("
            << static_cast<double>(growth) / (done - warmUp) << " a load)\n";
  // A leak of even the smallest registry entry per load would add up to
  // tens of kilobytes over the rounds; allow only the loader's own noise.
  // AddressSanitizer adds an exit handler of its own at every registration
  // of a static destructor, which unloading never frees (about 65 bytes a
  // load in glibc's exit list); leaks there are LeakSanitizer's to find.
  long long allowed = 8 * 1024;
#if defined(KQS_SANITIZER_HEAP)
  allowed += 128LL * (done - warmUp);
#endif
  EXPECT_LE(growth, allowed) << "heap grew over " << done - warmUp << " loads";
}

TEST(ModuleReload, ManyLoadsGiveCorrectObjectsAndLeaveNothingBehind) {
  ExpectNothingLeftBehind(Rounds(), LoadUseUnload);
}

#ifdef KQS_THREAD_LOCAL_MODULE
using UseThreadLocalsFunction = int (*)();

// One load of the test module built like ours, whose function throws and
// keeps thread-local variables on each thread that calls it: each load
// starts every thread's variables afresh, a thread that ends frees its
// copies, and the unload frees those of threads still running, and the
// slot that holds them.
void LoadUseThreadLocalsUnload(int round) {
  SCOPED_TRACE("load " + std::to_string(round));
  HMODULE module = LoadLibraryA(KQS_THREAD_LOCAL_MODULE);
  ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
  auto use =
      reinterpret_cast<UseThreadLocalsFunction>(reinterpret_cast<void*>(GetProcAddress(module, "useThreadLocals")));
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use(), 100);
  EXPECT_EQ(use(), 101);
  int onEndedThread = 0;
  std::thread([&] { onEndedThread = use(); }).join();
  EXPECT_EQ(onEndedThread, 100);
  // A thread that has copies and still runs when the module goes.
  HANDLE used = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE unloaded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(used && unloaded);
  int onRunningThread = 0;
  std::thread running([&] {
    onRunningThread = use();
    SetEvent(used);
    WaitForSingleObject(unloaded, INFINITE);
  });
  WaitForSingleObject(used, INFINITE);
  EXPECT_TRUE(FreeLibrary(module));
  SetEvent(unloaded);
  running.join();
  EXPECT_EQ(onRunningThread, 100);
  CloseHandle(used);
  CloseHandle(unloaded);
}

TEST(ModuleReload, ThreadLocalsOfAModuleBuiltLikeOursLeaveNothingBehind) {
  // Past the process's thread-local storage slots.
  ExpectNothingLeftBehind(1500, LoadUseThreadLocalsUnload);
}

// While the module stays loaded, each thread that ends frees its copies:
// the heap does not grow with the number of threads that used them.
TEST(ModuleReload, ThreadsThatEndFreeTheirThreadLocals) {
  HMODULE module = LoadLibraryA(KQS_THREAD_LOCAL_MODULE);
  ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
  auto use =
      reinterpret_cast<UseThreadLocalsFunction>(reinterpret_cast<void*>(GetProcAddress(module, "useThreadLocals")));
  ASSERT_NE(use, nullptr);
  const auto runThreads = [use](int count) {
    for (int i = 0; i < count; ++i) {
      int result = 0;
      std::thread([&] { result = use() + use(); }).join();
      EXPECT_EQ(result, 201) << "thread " << i;
    }
  };
  runThreads(10);
  const long long before = HeapInUse();
  runThreads(1000);
  const long long after = HeapInUse();
  FreeLibrary(module);
  ASSERT_GE(before, 0);
  ASSERT_GE(after, 0);
  EXPECT_LE(after - before, 8 * 1024) << "heap grew over 1000 threads";
}
#endif

}  // namespace
