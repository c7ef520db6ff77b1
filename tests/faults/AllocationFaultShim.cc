// A preloaded library (LD_PRELOAD) whose operator new fails once: the Nth
// allocation of the program, counted from the start of main (what static
// objects allocate before it no program can answer), throws std::bad_alloc
// (a nothrow form returns null). So that a test can tell when N lies past
// the program's last allocation, the shim says on standard error, as the
// program exits, whether it failed one:
//   KQS_FAIL_ALLOCATION  N, from 1; unset or 0: none fails
// prints "kqs-allocation-fault: failed N" when it did.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<long long> g_left{-1};  // allocations before the one that fails
std::atomic<bool> g_failed{false};
long long g_n = 0;

// Told from a destructor of a static object: after main returns.
struct Report {
  ~Report() {
    if (!g_failed) return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "kqs-allocation-fault: failed %lld\n", g_n);
    if (length > 0) (void)!write(2, line, static_cast<size_t>(length));
  }
} g_report;

bool FailHere() {
  long long left = g_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left != 0) return false;
      g_failed = true;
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

using Main = int (*)(int, char**, char**);
Main g_main = nullptr;

// main, with the count started.
int CountedMain(int argc, char** argv, char** env) {
  const char* n = std::getenv("KQS_FAIL_ALLOCATION");
  g_n = n ? std::atoll(n) : 0;
  if (g_n > 0) g_left = g_n - 1;
  return g_main(argc, argv, env);
}

}  // namespace

// glibc calls main through this: main is swapped for CountedMain.
extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                                 void* stack) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  g_main = main;
  const Start start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  return start(CountedMain, argc, argv, init, fini, rtldFini, stack);
}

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
