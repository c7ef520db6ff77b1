// Invariant assertions of the fuzz targets. A broken invariant is a finding
// like a crash: it prints what was expected and aborts, so that libFuzzer
// keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "common/CString.h"

namespace kqsfuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const CString& input) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\ninput (UTF-8): %s\n", file, line, what, input.ToUtf8().c_str());
  std::abort();
}

}  // namespace kqsfuzz

// FUZZ_CHECK(condition, input): input is the CString under test, printed with
// the failure.
#define FUZZ_CHECK(cond, input)                                     \
  do {                                                              \
    if (!(cond)) ::kqsfuzz::Fail(__FILE__, __LINE__, #cond, input); \
  } while (0)
