# Cross toolchain for the product itself: a 32-bit Windows DLL, built with
# Debian's MinGW-w64 (posix thread model) and run under wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KQS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KQS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KQS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KQS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KQS_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KQS_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KQS_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Headers and libraries come from the target's sysroot only; programs
# (python3, objdump, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KQS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++, winpthread) is linked into
# every module, so that KQSCheck.dll needs nothing but Maridon.dll and the
# system DLLs on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows looks for a program's DLLs next to the program: programs and DLLs
# of the build share one folder.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

# Test programs run under wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
