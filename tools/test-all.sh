#!/bin/sh
# Runs every test suite: native, WebAssembly (the web playground), the
# sanitizer builds, the 32-bit Windows
# build under wine, and each fuzz target for a bounded time. Stops at the
# first failure.
#
# KQS_FUZZ_SECONDS sets the run time of each fuzz target (default 60).
set -eu
cd "$(dirname "$0")/.."
stage() { printf '\n==== %s ====\n' "$1"; }

# Every suite here runs in full: a test that would be skipped for want of a
# tool (the editors', the browser's, vim's quickfix, the SARIF schema) makes
# the run fail here instead, naming what tools/install-deps.sh left out.
missing=""
for tool in nvim vim unzip script chromium node emcmake wine groff zsh fish; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
for folder in editors/vscode web tests/sarif; do
  [ -d "$folder/node_modules" ] || missing="$missing $folder/node_modules"
done
if command -v node >/dev/null 2>&1 && [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  missing="$missing Node.js-20-or-later"
fi
if [ -n "$missing" ]; then
  echo "test-all.sh: missing:$missing (run tools/install-deps.sh)" >&2
  exit 2
fi

stage "native build and tests"
cmake --workflow --preset default

stage "WebAssembly: number tests under node, the playground in headless Chromium"
cmake --workflow --preset wasm

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

stage "ThreadSanitizer"
cmake --workflow --preset tsan

stage "32-bit Windows DLL, kqscheck.exe and tests under wine"
cmake --workflow --preset windows-x86

stage "fuzz targets, ${KQS_FUZZ_SECONDS:-60} s each"
fuzz/run-all.sh "${KQS_FUZZ_SECONDS:-60}"
