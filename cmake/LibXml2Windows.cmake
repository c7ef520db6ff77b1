# libxml2 for the Windows programs, cross-compiled from Debian's source
# package (tools/install-deps.sh fetches it with `apt-get source libxml2`),
# so that kqscheck.exe reads the function table with the same parser
# as on Linux. A static library with only what the table reader needs: no
# iconv, zlib, lzma, ICU, Python, HTTP or FTP, no programs or tests.
#
# Defines the imported target LibXml2::LibXml2 and sets LibXml2_FOUND; when
# the sources are missing it says so and leaves LibXml2_FOUND false.
set(KQS_LIBXML2_SOURCE /opt/kqs-src/libxml2 CACHE PATH
    "libxml2 sources for the Windows build (apt-get source libxml2)")
set(LibXml2_FOUND FALSE)
if(NOT EXISTS ${KQS_LIBXML2_SOURCE}/CMakeLists.txt)
  message(STATUS "kqscheck: no libxml2 sources at ${KQS_LIBXML2_SOURCE} "
                 "(tools/install-deps.sh fetches them; or set KQS_LIBXML2_SOURCE), not built")
  return()
endif()

include(ExternalProject)
set(prefix ${CMAKE_BINARY_DIR}/libxml2)
set(library ${prefix}/lib/libxml2.a)
set(options)
foreach(feature C14N CATALOG DEBUG DOCB FTP HTML HTTP ICONV ICU LZMA MODULES PROGRAMS PYTHON SCHEMAS SCHEMATRON
        TESTS XINCLUDE XPTR ZLIB LEGACY)
  list(APPEND options -DLIBXML2_WITH_${feature}=OFF)
endforeach()
ExternalProject_Add(kqs_libxml2_build
  SOURCE_DIR ${KQS_LIBXML2_SOURCE}
  BINARY_DIR ${prefix}-build
  INSTALL_DIR ${prefix}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF
    ${options}
  BUILD_BYPRODUCTS ${library})
file(MAKE_DIRECTORY ${prefix}/include/libxml2)

add_library(LibXml2::LibXml2 STATIC IMPORTED GLOBAL)
set_target_properties(LibXml2::LibXml2 PROPERTIES
  IMPORTED_LOCATION ${library}
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include/libxml2
  INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
  INTERFACE_LINK_LIBRARIES ws2_32)
add_dependencies(LibXml2::LibXml2 kqs_libxml2_build)
set(LibXml2_FOUND TRUE)
