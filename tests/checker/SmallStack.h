// Runs a test body on a thread with a small stack of a given size, such as a
// host may give the thread that runs a checker.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <pthread.h>
#endif

namespace kqstest {

#if defined(__SANITIZE_ADDRESS__)
#define KQS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQS_TEST_ASAN 1
#endif
#endif

// What a host thread may give a checker: 256 KiB. AddressSanitizer's frames
// are several times larger than real ones, so a sanitized build gets 2 MiB
// for the same depth.
#ifdef KQS_TEST_ASAN
constexpr size_t kSmallStack = 2048 * 1024;
#else
constexpr size_t kSmallStack = 256 * 1024;
#endif

#if defined(__EMSCRIPTEN__)
#elif defined(_WIN32)
inline DWORD WINAPI SmallStackEntry(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}
#else
inline void* SmallStackEntry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
#endif

// Runs body on a new thread with a stack of exactly stackBytes and waits.
// WebAssembly runs one thread: there body runs on the program's own stack,
// which shows its answers though not the bound.
inline void RunOnStack(size_t stackBytes, const std::function<void()>& body) {
#if defined(__EMSCRIPTEN__)
  (void)stackBytes;
  body();
#elif defined(_WIN32)
  void* arg = const_cast<std::function<void()>*>(&body);
  HANDLE thread = CreateThread(nullptr, stackBytes, SmallStackEntry, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  void* arg = const_cast<std::function<void()>*>(&body);
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, SmallStackEntry, arg), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
#endif
}

}  // namespace kqstest
