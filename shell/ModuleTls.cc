// Thread-local variables of the Windows module, kept so that unloading the
// module gives back everything they took.
//
// GCC emulates thread-local storage on Windows: each such variable (ours, and
// the C++ runtime's own, such as the exception globals every throw uses) is
// an __emutls_object that compiled code hands to __emutls_get_address for the
// calling thread's copy. The runtime's version of that function takes a
// thread-local storage slot on first use and never gives it back, so every
// load of the module in which an exception was thrown kept one of the
// process's 1088 slots and its copies. This one keeps every thread's copies
// under one slot and, when the module unloads, frees the copies of all
// threads and the slot. A thread that ends while the module is loaded frees
// its own copies, as with the runtime's version.
#if defined(_WIN32) && defined(__GNUC__)
#include <malloc.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
using Word = unsigned int __attribute__((mode(word)));
}  // namespace

extern "C" {

// What the compiler emits for each thread-local variable: its size,
// alignment and initial image (null: all zero), and the variable's index
// among the module's, given out on first use (0: none yet).
struct __emutls_object {
  Word size;
  Word align;
  union {
    std::uintptr_t offset;
    void* ptr;
  } loc;
  void* templ;
};

// Declared by the compiler itself, with untyped objects.
void* __emutls_get_address(void* control);
void __emutls_register_common(void* control, unsigned size, unsigned align, void* templ);

// The C runtime's hook that calls dtor with a slot's value on each thread
// that ends with one (the runtime's own emulation uses it too).
int __mingwthr_key_dtor(DWORD key, void (*dtor)(void*));
int __mingwthr_remove_key_dtor(DWORD key);
}

namespace {

// One thread's copies, indexed by variable index - 1; linked into the list
// of all threads' copies, which the unload frees.
struct ThreadCopies {
  ThreadCopies* prev;
  ThreadCopies* next;
  std::uintptr_t count;
  void** copies;
};

SRWLOCK g_lock = SRWLOCK_INIT;
// The slot, or TLS_OUT_OF_INDEXES before the first variable is used.
DWORD g_slot = TLS_OUT_OF_INDEXES;
// Indexes given out so far (under g_lock).
std::uintptr_t g_variables = 0;
ThreadCopies* g_threads = nullptr;

// Frees one thread's copies and unlinks them; under g_lock.
void FreeCopiesLocked(ThreadCopies* thread) {
  for (std::uintptr_t i = 0; i < thread->count; ++i) _aligned_free(thread->copies[i]);
  std::free(thread->copies);
  if (thread->prev) thread->prev->next = thread->next;
  if (thread->next) thread->next->prev = thread->prev;
  if (g_threads == thread) g_threads = thread->next;
  std::free(thread);
}

// Called by the C runtime on a thread that ends (or on the unloading thread)
// with copies: frees them, and leaves the slot empty in case the thread asks
// again before it is gone.
void FreeThreadCopies(void* value) {
  AcquireSRWLockExclusive(&g_lock);
  if (g_slot != TLS_OUT_OF_INDEXES) {
    FreeCopiesLocked(static_cast<ThreadCopies*>(value));
    TlsSetValue(g_slot, nullptr);
  }
  ReleaseSRWLockExclusive(&g_lock);
}

// The slot, taken on first use, and object's index, given out on first use.
// Without a slot no thread-local variable can work: the process aborts, as
// it does with the runtime's version. (A variable used after the release at
// unload, by a static destructor that throws, takes a slot anew that stays.)
std::uintptr_t Prepare(__emutls_object* object, DWORD* slot) {
  AcquireSRWLockExclusive(&g_lock);
  if (g_slot == TLS_OUT_OF_INDEXES) {
    const DWORD taken = TlsAlloc();
    if (taken == TLS_OUT_OF_INDEXES || __mingwthr_key_dtor(taken, FreeThreadCopies) != 0) std::abort();
    __atomic_store_n(&g_slot, taken, __ATOMIC_RELEASE);
  }
  *slot = g_slot;
  std::uintptr_t offset = object->loc.offset;
  if (offset == 0) {
    offset = ++g_variables;
    __atomic_store_n(&object->loc.offset, offset, __ATOMIC_RELEASE);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return offset;
}

// The calling thread's copies, made room for index offset.
ThreadCopies* Grow(ThreadCopies* thread, std::uintptr_t offset, DWORD slot) {
  AcquireSRWLockExclusive(&g_lock);
  // Room for every variable known now, so that most threads grow once.
  std::uintptr_t count = g_variables > offset ? g_variables : offset;
  if (!thread) {
    thread = static_cast<ThreadCopies*>(std::calloc(1, sizeof(ThreadCopies)));
    if (!thread) std::abort();
    thread->next = g_threads;
    if (g_threads) g_threads->prev = thread;
    g_threads = thread;
    TlsSetValue(slot, thread);
  }
  void** copies = static_cast<void**>(std::realloc(thread->copies, count * sizeof(void*)));
  if (!copies) std::abort();
  std::memset(copies + thread->count, 0, (count - thread->count) * sizeof(void*));
  thread->copies = copies;
  thread->count = count;
  ReleaseSRWLockExclusive(&g_lock);
  return thread;
}

// A new copy of object, from its initial image.
void* NewCopy(const __emutls_object* object) {
  const std::size_t align = object->align > sizeof(void*) ? object->align : sizeof(void*);
  void* copy = _aligned_malloc(object->size ? object->size : 1, align);
  if (!copy) std::abort();
  if (object->templ)
    std::memcpy(copy, object->templ, object->size);
  else
    std::memset(copy, 0, object->size);
  return copy;
}

// Frees the copies of all threads and the slot, after every other static
// of the module is gone (the lowest priority is destroyed last).
struct ThreadLocalRelease {
  ~ThreadLocalRelease() {
    AcquireSRWLockExclusive(&g_lock);
    if (g_slot != TLS_OUT_OF_INDEXES) {
      __mingwthr_remove_key_dtor(g_slot);
      while (g_threads) FreeCopiesLocked(g_threads);
      TlsFree(g_slot);
      __atomic_store_n(&g_slot, TLS_OUT_OF_INDEXES, __ATOMIC_RELEASE);
    }
    ReleaseSRWLockExclusive(&g_lock);
  }
};
__attribute__((init_priority(101))) ThreadLocalRelease g_threadLocalRelease;

}  // namespace

// The calling thread's copy of object. Reading the slot resets the thread's
// last error, which must survive: code may read a thread-local variable
// between a failing call and its GetLastError.
void* __emutls_get_address(void* control) {
  auto* object = static_cast<__emutls_object*>(control);
  DWORD slot = __atomic_load_n(&g_slot, __ATOMIC_ACQUIRE);
  std::uintptr_t offset = __atomic_load_n(&object->loc.offset, __ATOMIC_ACQUIRE);
  if (offset == 0 || slot == TLS_OUT_OF_INDEXES) offset = Prepare(object, &slot);
  const DWORD error = GetLastError();
  auto* thread = static_cast<ThreadCopies*>(TlsGetValue(slot));
  if (!thread || thread->count < offset) thread = Grow(thread, offset, slot);
  void*& copy = thread->copies[offset - 1];
  if (!copy) copy = NewCopy(object);
  SetLastError(error);
  return copy;
}

// A common (uninitialised, possibly multiply defined) variable: the largest
// size and alignment win, and its image only goes with the size it was made
// for.
void __emutls_register_common(void* control, unsigned size, unsigned align, void* templ) {
  auto* object = static_cast<__emutls_object*>(control);
  if (object->size < size) {
    object->size = size;
    object->templ = nullptr;
  }
  if (object->align < align) object->align = align;
  if (templ && size == object->size) object->templ = templ;
}
#endif
