#!/bin/sh
# Builds the packages and prints their paths: the .deb (kqscheck_VERSION_ARCH.deb)
# from a native Release build and the .zip (kqscheck-VERSION-win32.zip) from
# the 32-bit Windows build. Each is built in a tree of its own without the
# tests (build/package-native, build/package-windows-x86), so that the
# development trees are left as they are; the packages go to build/packages/.
#
# KQS_JOBS sets the parallel build jobs (default 4).
set -eu
cd "$(dirname "$0")/.."
out=build/packages
rm -rf "$out"
mkdir -p "$out"

# package PRESET GENERATOR: configure, build and pack one tree.
package() {
  tree=build/package-$1
  [ "$1" = default ] && tree=build/package-native
  printf '\n==== %s package from the %s preset ====\n' "$2" "$1"
  cmake --preset "$1" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DKQS_BUILD_TESTS=OFF
  cmake --build "$tree" -j "${KQS_JOBS:-4}"
  cpack --config "$tree/CPackConfig.cmake" -G "$2" -B "$out"
}

package default DEB
package windows-x86 ZIP

printf '\n==== packages ====\n'
rm -rf "$out/_CPack_Packages"
ls -d "$PWD/$out"/*.deb "$PWD/$out"/*.zip
