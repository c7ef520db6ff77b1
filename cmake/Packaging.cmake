# Packages made with CPack from the install rules (cmake/Install.cmake):
#   natively       a .deb, kqscheck: the program, the example table, the
#                  READMEs and the checker's library, headers and CMake package
#   Windows build  a .zip: kqscheck.exe, KQSCheck.dll, the example table and
#                  the READMEs, side by side in one folder
# tools/package.sh builds both. The native module is not packaged: no Linux
# host loads it, and it needs the host's Maridon library, which no Debian
# package provides.

set(KQS_PACKAGE_CONTACT "KQSCheck maintainers <maintainers@kqscheck.example>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME kqscheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KQS_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Syntax checker for KQS scripts")
set(CPACK_PACKAGE_DESCRIPTION
  "kqscheck checks KQS script files, and whole trees of them, for syntax errors\n\
against a table of system functions, with diagnostics for editors and CI (gcc\n\
style, JSON, SARIF, GitHub and GitLab). The package also holds the checker and\n\
the script library as C++ libraries with a CMake package: find_package(KQSCheck)\n\
gives the targets KQSCheck::checker and KQSCheck::script.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL program module)
  # The .zip unpacks into a folder of its own, kqscheck-VERSION-win32.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL program development)
endif()

# One package of the components above.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The run-time dependencies (libxml2, the C++ runtime) as the binaries need them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
