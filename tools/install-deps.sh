#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build and test KQSCheck:
# the native toolchain and test libraries, the 32-bit Windows cross-compiler
# in both thread models (posix for the programs, win32 for the DLL) with wine
# to run its programs, libxml2 for the function table, nlohmann-json for the
# language server, tomlplusplus for kqscheck.toml, clang's sanitizer and fuzzer
# runtimes, the font the toolbar images are drawn with, and vim, whose
# quickfix list reads kqscheck's output in a test.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo "$0" "$@"
  fi
  echo "install-deps.sh: run as root" >&2
  exit 2
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev llvm \
  libxml2-dev libxml2-utils libtomlplusplus-dev python3 python3-lxml python3-jsonschema nlohmann-json3-dev \
  g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32 \
  fonts-wqy-zenhei python3-pil valgrind time locales vim >/dev/null
# Editors: Neovim for its end-to-end test, unzip to look into the VS Code package.
apt-get install -y -qq --no-install-recommends neovim unzip >/dev/null
# A non-C locale, so that the tests show number text does not depend on it.
grep -q '^de_DE.UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
locale-gen >/dev/null
# The VS Code extension's tools (esbuild, vsce, the language client) and the
# grammar test's tokenizer, at the versions of the committed lock file. vsce
# needs Node.js 20 or later; Debian's own nodejs is older, and without a newer
# one the extension is not built and its tests are skipped.
command -v npm >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
(cd "$(dirname "$0")/../editors/vscode" && npm ci --no-audit --no-fund --loglevel=error)
# The official SARIF 2.1.0 schema that kqscheck's SARIF output is validated
# against, from the npm package that ships it (tests/sarif/package-lock.json).
(cd "$(dirname "$0")/../tests/sarif" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
