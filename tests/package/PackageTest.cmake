# The installed checker and the packages as their users meet them. Run with
# cmake -P and these variables:
#   KQS_MODE         install: cmake --install into a fresh prefix
#                    deb:     the .deb made by cpack, unpacked with dpkg-deb
#                    zip:     the Windows .zip made by cpack
#   KQS_BUILD_DIR    the build tree to install or package
#   KQS_SOURCE_DIR   the source tree (examples, the consumer project)
#   KQS_WORK_DIR     a folder of the test's own, emptied first
#   KQS_VERSION      the project version, KQS_LIBDIR its library folder
#   KQS_CPACK, KQS_DPKG_DEB  cpack and dpkg-deb
#   KQS_CXX, KQS_GENERATOR, KQS_SANITIZE  how the build tree was built
#   KQS_PROGRAM      ON when the build has kqscheck
#   KQS_EMULATOR     what runs a Windows program (zip)
cmake_minimum_required(VERSION 3.20)

function(kqs_fail text)
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; fails with its output unless it exits with `expect`
# (default 0). The output is left in `out`.
function(kqs_run expect)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc STREQUAL expect)
    string(JOIN " " command ${ARGN})
    kqs_fail("${command}\nexited with ${rc}, not ${expect}:\n${output}")
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

# Splits a case "KEY=VALUE" at its first "=" into `key` and `value`.
function(kqs_split_case case)
  string(FIND "${case}" "=" at)
  string(SUBSTRING "${case}" 0 ${at} key)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${case}" ${at} -1 value)
  set(key "${key}" PARENT_SCOPE)
  set(value "${value}" PARENT_SCOPE)
endfunction()

# Compares the files of a tree (relative paths) with those expected under
# base ("" or a folder with its "/"): each expected one must be there, and
# each one there must be expected or match one of the regular expressions in
# `allowed` (each starting with "^").
function(kqs_check_files what files base expected allowed)
  list(TRANSFORM expected PREPEND "${base}")
  list(TRANSFORM allowed REPLACE "^\\^" "^${base}")
  foreach(file ${expected})
    if(NOT file IN_LIST files)
      string(JOIN "\n" held ${files})
      kqs_fail("${what}: ${file} is missing; it holds:\n${held}")
    endif()
  endforeach()
  foreach(file ${files})
    if(file IN_LIST expected)
      continue()
    endif()
    set(matched OFF)
    foreach(pattern ${allowed})
      if(file MATCHES "${pattern}")
        set(matched ON)
      endif()
    endforeach()
    if(NOT matched)
      kqs_fail("${what}: ${file} should not be there")
    endif()
  endforeach()
endfunction()

# The files a Unix install or the .deb holds under its prefix, beside the
# headers and the targets file of the build type.
set(kqs_dev_files
  include/kqscheck/checker/SyntaxChecker.h
  include/kqscheck/script/ScriptCheck.h
  ${KQS_LIBDIR}/libkqschecker.a
  ${KQS_LIBDIR}/libkqsscript.a
  ${KQS_LIBDIR}/cmake/KQSCheck/KQSCheckConfig.cmake
  ${KQS_LIBDIR}/cmake/KQSCheck/KQSCheckConfigVersion.cmake
  ${KQS_LIBDIR}/cmake/KQSCheck/KQSCheckTargets.cmake)
set(kqs_program_files
  bin/kqscheck
  share/kqscheck/kqs-functions.xml
  share/doc/kqscheck/README.md
  share/doc/kqscheck/cli/README.md
  share/doc/kqscheck/copyright
  share/doc/kqscheck/rules/no-begin.txt
  share/doc/kqscheck/rules/missing-prefix.txt
  share/man/man1/kqscheck.1
  share/bash-completion/completions/kqscheck
  share/zsh/vendor-completions/_kqscheck
  share/fish/vendor_completions.d/kqscheck.fish)
set(kqs_unix_allowed
  "^share/doc/kqscheck/rules/[a-z-]+\\.txt$"
  "^include/kqscheck/(checker|common|script)/[A-Za-z]+\\.h$"
  "^include/kqscheck/script/[A-Za-z]+\\.def$"
  "^${KQS_LIBDIR}/cmake/KQSCheck/KQSCheckTargets-[a-z]+\\.cmake$")

# Relative paths of the files under dir.
function(kqs_tree_files dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  set(files "${files}" PARENT_SCOPE)
endfunction()

# Each installed header compiles alone, twice included, with strict warnings:
# none of them leans on one included before it or on a header not installed.
function(kqs_check_headers prefix)
  kqs_tree_files(${prefix}/include/kqscheck)
  # The message tables (.def) are read by the headers, not compiled alone.
  list(FILTER files INCLUDE REGEX "\\.h$")
  foreach(header ${files})
    string(MAKE_C_IDENTIFIER ${header} name)
    set(unit ${KQS_WORK_DIR}/headers/${name}.cc)
    file(WRITE ${unit} "#include \"${header}\"\n#include \"${header}\"\n")
    kqs_run(0 ${KQS_CXX} -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
      -I ${prefix}/include/kqscheck ${unit})
  endforeach()
endfunction()

# An installed kqscheck (the command `program`, run in `dir`, which holds
# the examples' clean/ and errors/) with the installed table: the clean
# examples pass, the faulty ones fail.
function(kqs_check_program dir program table)
  foreach(case "clean=0" "errors=1")
    kqs_split_case("${case}")
    execute_process(COMMAND ${program} -q --table ${table} ${key}
      WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc STREQUAL value)
      kqs_fail("${program} on the examples in ${key}/ exited with ${rc}, not ${value}:\n${out}")
    endif()
  endforeach()
endfunction()

# The installed kqscheck (the command `program`, by an absolute path) run on
# the faulty examples in a folder with no table of its own nor above it,
# without --table: it takes the table that came with it and finds the
# faults.
function(kqs_check_shipped_table program)
  set(dir ${KQS_WORK_DIR}/elsewhere)
  file(REMOVE_RECURSE ${dir})
  file(COPY ${KQS_SOURCE_DIR}/examples/errors DESTINATION ${dir})
  execute_process(COMMAND ${program} -q errors
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc STREQUAL 1)
    kqs_fail("${program} without --table, away from any table, exited with ${rc}, not 1:\n${out}")
  endif()
endfunction()

# A project of someone else's built against the package under prefix: it
# must find this package there, link KQSCheck::checker and give the
# checker's verdicts.
function(kqs_check_consumer prefix)
  set(build ${KQS_WORK_DIR}/consumer)
  set(flags "-Wall -Wextra -Werror")
  set(link_flags "")
  if(KQS_SANITIZE)
    string(APPEND flags " -fsanitize=${KQS_SANITIZE}")
    set(link_flags "-fsanitize=${KQS_SANITIZE}")
  endif()
  kqs_run(0 ${CMAKE_COMMAND} -S ${KQS_SOURCE_DIR}/tests/package/consumer -B ${build}
    -G ${KQS_GENERATOR} -DCMAKE_CXX_COMPILER=${KQS_CXX} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_CXX_FLAGS=${flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^KQSCheck_DIR:")
  file(REAL_PATH ${prefix}/${KQS_LIBDIR}/cmake/KQSCheck wanted)
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH "${found}" found)
  if(NOT found STREQUAL wanted)
    kqs_fail("the consumer found KQSCheck in ${found}, not in ${wanted}")
  endif()
  kqs_run(0 ${CMAKE_COMMAND} --build ${build})
  foreach(case
      "f(1)+2;=accepted"
      "f(1,2)=refused: 函数[f]参数个数不匹配"
      "1++2=refused: 存在++非法运算符")
    kqs_split_case("${case}")
    kqs_run(0 ${build}/kqs_consumer "${key}")
    if(NOT out STREQUAL "${value}\n")
      kqs_fail("kqs_consumer '${key}' printed\n${out}instead of\n${value}")
    endif()
  endforeach()
  # Whole files with the script library: a clean one passes; the faulty one
  # gets the diagnostics kqscheck finds in it, at the same places.
  set(examples ${KQS_SOURCE_DIR}/examples)
  kqs_run(0 ${build}/kqs_script_consumer ${examples}/kqs-functions.xml ${examples}/clean/orders.kqs)
  kqs_run(1 ${build}/kqs_script_consumer ${examples}/kqs-functions.xml ${examples}/errors/structure.kqs)
  foreach(expected "1:1: no-begin: 未找到BEGIN:" "body-unclosed:" "duplicate-function: 存在重复函数名")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      kqs_fail("kqs_script_consumer printed\n${out}without '${expected}'")
    endif()
  endforeach()
endfunction()

# Runs cpack with generator on the build tree into the work folder; leaves
# the one package it made in `package`.
function(kqs_make_package generator pattern)
  kqs_run(0 ${KQS_CPACK} -G ${generator} --config ${KQS_BUILD_DIR}/CPackConfig.cmake -B ${KQS_WORK_DIR}/packages)
  file(GLOB made ${KQS_WORK_DIR}/packages/${pattern})
  list(LENGTH made count)
  if(NOT count EQUAL 1)
    kqs_fail("cpack -G ${generator} made ${count} packages named ${pattern}:\n${out}")
  endif()
  set(package ${made} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${KQS_WORK_DIR})
file(MAKE_DIRECTORY ${KQS_WORK_DIR})

if(KQS_MODE STREQUAL "install")
  set(prefix ${KQS_WORK_DIR}/prefix)
  kqs_run(0 ${CMAKE_COMMAND} --install ${KQS_BUILD_DIR} --prefix ${prefix})
  kqs_tree_files(${prefix})
  kqs_check_files("cmake --install" "${files}" ""
    "${kqs_program_files};${kqs_dev_files};${KQS_LIBDIR}/kqscheck/libKQSCheck.so"
    "${kqs_unix_allowed}")
  kqs_check_headers(${prefix})
  kqs_check_program(${KQS_SOURCE_DIR}/examples ${prefix}/bin/kqscheck ${prefix}/share/kqscheck/kqs-functions.xml)
  kqs_check_shipped_table(${prefix}/bin/kqscheck)
  kqs_check_consumer(${prefix})

elseif(KQS_MODE STREQUAL "deb")
  kqs_make_package(DEB "kqscheck_${KQS_VERSION}_*.deb")
  # Its control fields, each a regular expression.
  foreach(field "Package=^kqscheck$" "Version=^${KQS_VERSION}$" "Maintainer=^.+ <.+@.+>$"
      "Depends=(^|, )libxml2( |,|$)" "Description=.")
    kqs_split_case("${field}")
    kqs_run(0 ${KQS_DPKG_DEB} --field ${package} ${key})
    string(STRIP "${out}" found)
    if(NOT found MATCHES "${value}")
      kqs_fail("the .deb's ${key} is '${found}'")
    endif()
  endforeach()
  # What dpkg would install, then used from where it lies.
  set(root ${KQS_WORK_DIR}/root)
  kqs_run(0 ${KQS_DPKG_DEB} --extract ${package} ${root})
  kqs_tree_files(${root})
  kqs_check_files("the .deb" "${files}" usr/ "${kqs_program_files};${kqs_dev_files}" "${kqs_unix_allowed}")
  kqs_check_program(${KQS_SOURCE_DIR}/examples ${root}/usr/bin/kqscheck ${root}/usr/share/kqscheck/kqs-functions.xml)
  kqs_check_shipped_table(${root}/usr/bin/kqscheck)
  kqs_check_consumer(${root}/usr)

elseif(KQS_MODE STREQUAL "zip")
  kqs_make_package(ZIP "kqscheck-${KQS_VERSION}-win32.zip")
  set(top kqscheck-${KQS_VERSION}-win32)
  set(expected KQSCheck.dll kqs-functions.xml README.md cli/README.md)
  if(KQS_PROGRAM)
    list(APPEND expected kqscheck.exe)
  endif()
  set(unpacked ${KQS_WORK_DIR}/unpacked)
  file(MAKE_DIRECTORY ${unpacked})
  kqs_run(0 ${CMAKE_COMMAND} -E chdir ${unpacked} ${CMAKE_COMMAND} -E tar xf ${package})
  kqs_tree_files(${unpacked})
  kqs_check_files("the .zip" "${files}" ${top}/ "${expected}" "")
  if(KQS_PROGRAM)
    # Run where it was unpacked, with the table beside it.
    file(COPY ${KQS_SOURCE_DIR}/examples/clean ${KQS_SOURCE_DIR}/examples/errors DESTINATION ${unpacked}/${top})
    kqs_check_program(${unpacked}/${top} "${KQS_EMULATOR};./kqscheck.exe" kqs-functions.xml)
    kqs_check_shipped_table("${KQS_EMULATOR};${unpacked}/${top}/kqscheck.exe")
  endif()

else()
  kqs_fail("KQS_MODE must be install, deb or zip, not '${KQS_MODE}'")
endif()
