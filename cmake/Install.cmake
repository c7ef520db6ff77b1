# What `cmake --install` puts where, in three CPack components:
#   program      kqscheck, the example function table and the READMEs
#   module       the plug-in module (KQSCheck.dll; libKQSCheck.so natively)
#   development  the checker and the script library as static libraries,
#                their public headers and the CMake package
#                (find_package(KQSCheck) gives KQSCheck::checker and
#                KQSCheck::script)
# Natively the layout is the usual Unix one (GNUInstallDirs). On Windows the
# program, the module and its documents lie side by side at the top of the
# prefix, as a Windows user unpacking a zip expects.

# The module's own build (for the Windows programs build) installs nothing:
# the build that made it installs its module.
if(KQS_MARIDON_IMPLIB)
  return()
endif()

include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake)

# --- program ---------------------------------------------------------------
if(TARGET kqscheck)
  install(TARGETS kqscheck RUNTIME DESTINATION ${KQS_INSTALL_PROGRAMDIR} COMPONENT program)
endif()
install(FILES examples/kqs-functions.xml DESTINATION ${KQS_INSTALL_TABLEDIR} COMPONENT program)
install(FILES README.md DESTINATION ${KQS_INSTALL_DOCDIR} COMPONENT program)
# Beside README.md as in the sources, so that its link to it holds.
install(FILES cli/README.md DESTINATION ${KQS_INSTALL_DOCDIR}/cli COMPONENT program)
if(NOT WIN32)
  # The manual page, the shells' completions, and the copyright file that a
  # Debian package carries.
  configure_file(cli/kqscheck.1.in ${PROJECT_BINARY_DIR}/kqscheck.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kqscheck.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES cli/completions/kqscheck.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME kqscheck COMPONENT program)
  install(FILES cli/completions/_kqscheck DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions
    COMPONENT program)
  install(FILES cli/completions/kqscheck.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d
    COMPONENT program)
  install(FILES cmake/debian/copyright DESTINATION ${KQS_INSTALL_DOCDIR} COMPONENT program)
  # Each rule's explanation, a page of its own (cli/CMakeLists.txt writes them).
  if(TARGET kqs_rule_pages)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/rules/ DESTINATION ${KQS_INSTALL_DOCDIR}/rules COMPONENT program)
  endif()
endif()

# --- module ----------------------------------------------------------------
if(TARGET KQSCheck)
  get_target_property(kqs_module_imported KQSCheck IMPORTED)
  if(kqs_module_imported)
    # Made by the module's own build (shell/CMakeLists.txt).
    install(IMPORTED_RUNTIME_ARTIFACTS KQSCheck
      RUNTIME DESTINATION ${KQS_INSTALL_MODULEDIR} COMPONENT module
      LIBRARY DESTINATION ${KQS_INSTALL_MODULEDIR} COMPONENT module)
  else()
    install(TARGETS KQSCheck
      RUNTIME DESTINATION ${KQS_INSTALL_MODULEDIR} COMPONENT module
      LIBRARY DESTINATION ${KQS_INSTALL_MODULEDIR} COMPONENT module)
  endif()
endif()

# --- development -----------------------------------------------------------
# The checker for other programs, as one archive of the checker and the
# libraries it links (the string type, the utility library's stand-in), so
# that a user links one file and no library of ours behind it.
add_library(kqs_checker_dist STATIC
  $<TARGET_OBJECTS:kqs_checker>
  $<TARGET_OBJECTS:kqs_common>
  $<TARGET_OBJECTS:trelvo>)
add_library(KQSCheck::checker ALIAS kqs_checker_dist)
set_target_properties(kqs_checker_dist PROPERTIES OUTPUT_NAME kqschecker EXPORT_NAME checker)
target_include_directories(kqs_checker_dist INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${KQS_INSTALL_INCLUDEDIR}>)
target_compile_features(kqs_checker_dist INTERFACE cxx_std_17)

# The script library for other programs: loading a function table and
# checking a whole file's bytes (script/ScriptCheck.h), on the checker's
# archive. It reads tables with libxml2, which the package finds for its
# users. (The Windows build installs no development files of it.)
if(TARGET kqs_script AND NOT WIN32)
  find_package(LibXml2 REQUIRED)
  add_library(kqs_script_dist STATIC $<TARGET_OBJECTS:kqs_script>)
  add_library(KQSCheck::script ALIAS kqs_script_dist)
  set_target_properties(kqs_script_dist PROPERTIES OUTPUT_NAME kqsscript EXPORT_NAME script)
  target_link_libraries(kqs_script_dist INTERFACE kqs_checker_dist LibXml2::LibXml2)
  set(KQS_PACKAGE_HAS_SCRIPT ON)
else()
  set(KQS_PACKAGE_HAS_SCRIPT OFF)
endif()

# The public headers: checker/SyntaxChecker.h, script/ScriptCheck.h and
# every header of ours they include, directly or not, found by following
# their #include "..." lines. Nothing else is installed, and the package
# test compiles each alone.
set(kqs_public_headers)
set(kqs_header_queue checker/SyntaxChecker.h)
if(KQS_PACKAGE_HAS_SCRIPT)
  list(APPEND kqs_header_queue script/ScriptCheck.h)
endif()
while(kqs_header_queue)
  list(POP_FRONT kqs_header_queue kqs_header)
  if(kqs_header IN_LIST kqs_public_headers)
    continue()
  endif()
  list(APPEND kqs_public_headers ${kqs_header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${kqs_header})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${kqs_header} kqs_include_lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(kqs_line ${kqs_include_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" kqs_included "${kqs_line}")
    list(APPEND kqs_header_queue ${kqs_included})
  endforeach()
endwhile()
foreach(kqs_header ${kqs_public_headers})
  get_filename_component(kqs_header_dir ${kqs_header} DIRECTORY)
  install(FILES ${kqs_header} DESTINATION ${KQS_INSTALL_INCLUDEDIR}/${kqs_header_dir} COMPONENT development)
endforeach()

install(TARGETS kqs_checker_dist EXPORT KQSCheckTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(KQS_PACKAGE_HAS_SCRIPT)
  install(TARGETS kqs_script_dist EXPORT KQSCheckTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
install(EXPORT KQSCheckTargets NAMESPACE KQSCheck::
  DESTINATION ${KQS_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(cmake/KQSCheckConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KQSCheckConfig.cmake
  INSTALL_DESTINATION ${KQS_INSTALL_CMAKEDIR})
# The interface changes only with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KQSCheckConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KQSCheckConfig.cmake
  ${PROJECT_BINARY_DIR}/KQSCheckConfigVersion.cmake
  DESTINATION ${KQS_INSTALL_CMAKEDIR} COMPONENT development)
include(cmake/Packaging.cmake)
