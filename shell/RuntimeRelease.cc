// Part of every module built for Windows with the statically linked C++
// runtime.
#include <cstddef>  // defines __GLIBCXX__ for libstdc++

#if defined(_WIN32) && defined(__GLIBCXX__)
// The Windows module carries its own copy of the C++ runtime, whose
// emergency exception pool is not returned when the module unloads: free it
// last, so that loading and unloading the module leaves no memory behind.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx
namespace {
struct RuntimePoolRelease {
  ~RuntimePoolRelease() { __gnu_cxx::__freeres(); }
};
__attribute__((init_priority(101))) RuntimePoolRelease g_runtimePoolRelease;
}  // namespace
#endif
