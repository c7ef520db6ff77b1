// A module that uses, on whatever thread calls it, what the runtime keeps per
// thread: thread-local variables with an initial image and with a large
// alignment, and the exception globals of a throw caught inside. (A
// thread_local with a destructor is left out: the C runtime then keeps the
// module loaded until the thread ends, so no unload could be measured.)
#include <cstdint>
#include <stdexcept>

// The calling thread's count of earlier calls plus 100, or -1 when a
// thread-local variable is misplaced or the exception is not caught.
extern "C" __declspec(dllexport) int useThreadLocals() {
  thread_local int calls = 100;
  alignas(64) thread_local char aligned[3];
  if (reinterpret_cast<std::uintptr_t>(aligned) % 64 != 0 || aligned[0] != 0) return -1;
  try {
    throw std::runtime_error("thrown in the module");
  } catch (const std::runtime_error&) {
    return calls++;
  }
  return -1;
}
