// The smallest C++ module built like KQSCheck.dll (the same toolchain, the
// same statically linked runtime and its release at unload). What loading and
// unloading it leaves behind belongs to the toolchain's runtime, not to our
// code, and is the reload test's allowance.
#include <string>

#ifdef _WIN32
#define KQS_BASELINE_EXPORT __declspec(dllexport)
#else
#define KQS_BASELINE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KQS_BASELINE_EXPORT int baselineWork(int n) {
  std::string text(static_cast<size_t>(n > 0 ? n : 1), 'x');
  return static_cast<int>(text.size());
}
