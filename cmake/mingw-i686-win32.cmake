# The toolchain of KQSCheck.dll: MinGW-w64 with the win32 thread model, whose
# runtime needs no thread library. Loading and unloading a module built with
# it any number of times leaves no thread-local storage slot and no memory
# behind. The module's build is made by the build of the windows-x86 preset.
set(KQS_MINGW_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
