# Cross toolchain for the 32-bit Windows build, with Debian's MinGW-w64, run
# under wine for the tests. Programs (tests, the host stand-in, kqscheck) use
# the posix thread model, which has std::thread; KQSCheck.dll itself is built
# with the win32 one (mingw-i686-win32.cmake, which sets
# KQS_MINGW_THREAD_MODEL), whose statically linked runtime keeps nothing once
# the module unloads. The posix runtime's thread library takes a
# thread-local storage slot at every load of a module and never gives it back,
# so that a host reloading the module runs out of slots after about a
# thousand loads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

if(NOT KQS_MINGW_THREAD_MODEL)
  set(KQS_MINGW_THREAD_MODEL posix)
  # The build of programs has the module built by a build of its own.
  set(KQS_MODULE_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/mingw-i686-win32.cmake)
endif()

set(KQS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KQS_MINGW_TRIPLE}-gcc-${KQS_MINGW_THREAD_MODEL})
set(CMAKE_CXX_COMPILER ${KQS_MINGW_TRIPLE}-g++-${KQS_MINGW_THREAD_MODEL})
set(CMAKE_RC_COMPILER ${KQS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KQS_MINGW_TRIPLE}-gcc-ar-${KQS_MINGW_THREAD_MODEL} CACHE FILEPATH "")
set(CMAKE_RANLIB ${KQS_MINGW_TRIPLE}-gcc-ranlib-${KQS_MINGW_THREAD_MODEL} CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KQS_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Headers and libraries come from the target's sysroot only; programs
# (python3, objdump, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KQS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++ and, in the posix thread
# model, winpthread) is linked into every module, so that KQSCheck.dll needs
# nothing but Maridon.dll and the system DLLs on a bare Windows.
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
