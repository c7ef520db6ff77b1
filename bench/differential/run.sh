#!/usr/bin/env bash
# Compares the answers of two builds of the checker, statement by statement.
#
#   bench/differential/run.sh OLD_TREE NEW_TREE [COUNT] [SEED] [MAX_NESTING]
#
# Each tree must have its release preset built (cmake --workflow or
# cmake --preset release && cmake --build --preset release). The statements
# are generated (bench/gen_corpus.py's forms, the expression fuzz corpus, the
# examples, mutations and nestings of them); every one goes through the public
# operations of both builds with two function tables (the fuzz table and
# examples/kqs-functions.xml), and every answer, m_strError and
# m_strStringArgs are compared. Differences are counted by kind: a-prefix-count
# (the words put in front of a replayed refusal), b-nesting (a statement that
# one build refused for its depth), c-nul-minus (a "-" after a NUL, which
# 3554d0d took for binary where its brackets balance) and other, which is
# printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$1 new=$2 count=${3:-100000} seed=${4:-1} nesting=${5:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in old new; do
  tree=${!side}
  b=$tree/build/release
  # The table loader stands in the script library (in the command line's
  # library in older trees).
  loader=$b/script/libkqs_script.a
  [ -f "$loader" ] || loader=$b/cli/libkqs_cli_core.a
  g++ -std=c++17 -O2 -I"$tree" "$here/answers.cc" "$tree/fuzz/FuzzTable.cc" "$loader" \
    "$b/checker/libkqs_checker.a" "$b/common/libkqs_common.a" "$b/standins/trelvo/libtrelvo.a" -lxml2 \
    -o "$work/$side"
done
python3 "$here/statements.py" "$count" "$seed" "$nesting" >"$work/statements.txt"
table="$here/../../examples/kqs-functions.xml"
"$work/old" "$work/statements.txt" "$table" >"$work/old.out" &
"$work/new" "$work/statements.txt" "$table" >"$work/new.out"
wait
python3 "$here/compare.py" "$work/old.out" "$work/new.out" "$work/statements.txt"
