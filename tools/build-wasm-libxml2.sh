#!/bin/sh
# Builds Debian's own libxml2 (the same release and patches as the native
# libxml2-dev, so the same messages) for WebAssembly with emscripten, as a
# static library under PREFIX (default /opt/wasm-libxml2), for the wasm
# preset. Needs deb-src lines for Debian's archive and network for the
# source package: run by tools/install-deps.sh, never by a build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:-/opt/wasm-libxml2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq libxml2 >/dev/null 2>&1
src=$(find . -maxdepth 1 -type d -name 'libxml2-*' | head -n 1)
# emscripten's iconv reads GBK and GB18030 but does not write them, and
# libxml2 takes an encoding only both ways: let it read them.
patch -s -d "$src" -p1 < "$here/wasm-libxml2-read-only-encodings.patch"
# Only the parser, its encodings (iconv from emscripten's libc) and the tree
# it frees. pthread.h exists there, but the build is single-threaded.
emcmake cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DHAVE_PTHREAD_H= \
  -DLIBXML2_WITH_THREADS=OFF -DLIBXML2_WITH_ICONV=ON \
  -DLIBXML2_WITH_C14N=OFF -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_DEBUG=OFF \
  -DLIBXML2_WITH_DOCB=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_HTML=OFF \
  -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_MODULES=OFF \
  -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_SCHEMAS=OFF \
  -DLIBXML2_WITH_SCHEMATRON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_XINCLUDE=OFF \
  -DLIBXML2_WITH_XPATH=OFF -DLIBXML2_WITH_XPTR=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_READER=OFF -DLIBXML2_WITH_WRITER=OFF -DLIBXML2_WITH_PATTERN=OFF \
  -DLIBXML2_WITH_LEGACY=OFF >/dev/null
cmake --build build -j 4 >/dev/null
cmake --install build >/dev/null
