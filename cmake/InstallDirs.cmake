# Where `cmake --install` puts each kind of file (cmake/Install.cmake), and
# where the program looks for the function table it ships: read by the
# program's build too, so the layout is told once.
include(GNUInstallDirs)

if(WIN32)
  set(KQS_INSTALL_PROGRAMDIR .)
  set(KQS_INSTALL_MODULEDIR .)
  set(KQS_INSTALL_DOCDIR .)
  set(KQS_INSTALL_TABLEDIR .)
else()
  set(KQS_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_BINDIR})
  # A module the host loads by path, not a library to link: a folder of its
  # own, off the linker's search path.
  set(KQS_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/kqscheck)
  set(KQS_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kqscheck)
  set(KQS_INSTALL_TABLEDIR ${CMAKE_INSTALL_DATAROOTDIR}/kqscheck)
endif()
set(KQS_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kqscheck)
set(KQS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KQSCheck)

# The folder of the shipped table, relative to the program's.
file(RELATIVE_PATH KQS_SHIPPED_TABLE_FROM_PROGRAM /${KQS_INSTALL_PROGRAMDIR} /${KQS_INSTALL_TABLEDIR})
if(KQS_SHIPPED_TABLE_FROM_PROGRAM STREQUAL "")
  set(KQS_SHIPPED_TABLE_FROM_PROGRAM .)
endif()

# The folder of the rules' pages (share/doc/kqscheck/rules), relative to the
# program's, where the language server links each diagnostic to its rule.
file(RELATIVE_PATH KQS_RULE_PAGES_FROM_PROGRAM /${KQS_INSTALL_PROGRAMDIR} /${KQS_INSTALL_DOCDIR}/rules)
