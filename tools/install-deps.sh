#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build and test KQSCheck:
# the native toolchain and test libraries, the 32-bit Windows cross-compiler
# in both thread models (posix for the programs, win32 for the DLL) with wine
# to run its programs, libxml2 for the function table (and its Debian sources,
# which the Windows build cross-compiles for kqscheck.exe), tomlplusplus for
# kqscheck.toml, nlohmann-json for the language server, clang's
# sanitizer and fuzzer runtimes, the font the toolbar images are drawn with,
# vim, whose quickfix list reads kqscheck's output in a test, and for the web
# playground emscripten (with Debian's libxml2 built for it), node's packages
# of the page and Chromium for its tests.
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
# Source packages, for `apt-get source` below.
. /etc/os-release
cat > /etc/apt/sources.list.d/kqs-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME} ${VERSION_CODENAME}-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: ${VERSION_CODENAME}-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev llvm \
  libxml2-dev libxml2-utils libtomlplusplus-dev python3 python3-lxml python3-jsonschema nlohmann-json3-dev \
  g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32 \
  fonts-wqy-zenhei python3-pil valgrind time locales dpkg-dev xz-utils vim \
  groff-base man-db zsh fish >/dev/null
# libxml2's sources, with Debian's patches, where the windows-x86 build
# looks for them (KQS_LIBXML2_SOURCE): /opt/kqs-src/libxml2.
if [ ! -f /opt/kqs-src/libxml2/CMakeLists.txt ]; then
  mkdir -p /opt/kqs-src
  (cd /opt/kqs-src && apt-get source -qq libxml2 >/dev/null 2>&1)
  ln -sfn "$(cd /opt/kqs-src && ls -d libxml2-*/ | sort -V | tail -n 1 | tr -d /)" /opt/kqs-src/libxml2
fi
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

# The web playground: emscripten, Chromium for the browser tests, node and
# npm where the machine has none of its own, and the source package tools
# that fetch libxml2's source to build it for WebAssembly.
apt-get install -y -qq --no-install-recommends emscripten chromium dpkg-dev patch >/dev/null
command -v npm >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
here=$(cd "$(dirname "$0")" && pwd)
[ -f /opt/wasm-libxml2/lib/libxml2.a ] || "$here/build-wasm-libxml2.sh" /opt/wasm-libxml2
(cd "$here/../web" && npm ci --no-audit --no-fund --loglevel=error)
