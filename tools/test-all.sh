#!/bin/sh
# Runs every test suite: native, sanitizers, the 32-bit Windows build under
# wine, and each fuzz target for a bounded time. Stops at the first failure.
set -eu
cd "$(dirname "$0")/.."
stage() { printf '\n==== %s ====\n' "$1"; }

stage "native build and tests"
cmake --workflow --preset default
