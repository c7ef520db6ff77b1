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
