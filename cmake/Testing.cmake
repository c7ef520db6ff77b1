# GoogleTest: the system package natively; built from Debian's googletest
# sources for a cross target, so that the tests run as target programs.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # WebAssembly runs the tests on one thread.
  if(EMSCRIPTEN)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  else()
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # googletest 1.11 and later name these aliases themselves.
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# kqs_add_test(name SOURCES a.cc b.cc LIBS lib...): one test program, run by
# CTest (through CMAKE_CROSSCOMPILING_EMULATOR when cross-built).
function(kqs_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(EMSCRIPTEN)
    # Run by node: the module read from disk at start, not fetched.
    target_link_options(${name} PRIVATE -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1)
  elseif(CMAKE_CROSSCOMPILING)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(EMSCRIPTEN)
    # WebAssembly runs one thread: the tests that start threads stay native.
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*AcrossThreads*)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()
