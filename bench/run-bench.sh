#!/usr/bin/env bash
# Times kqscheck against the physical limit, one pass over the text, on one
# generated tree of scripts, and prints a markdown table.
#
#   bench/run-bench.sh [--size-mb N] [--runs N] [--seed N] [--build DIR] [--corpus DIR]
#                      [--kqscheck FILE] [--baseline FILE] [--short] [--shape S] [--refused-share F]
#
# Rows: a plain read of every file with a byte count (bench/plain_read.cc),
# wc -l over the same files, kqscheck -j 1 with the rules alone
# (--no-fast-path), and kqscheck with -j 1, -j 2, -j 4 and -j of all cores.
# --short writes a tree of 20 to 60 character statements instead; --shape
# realistic, groups or calls one of bench/gen_corpus.py's other shapes, and
# --refused-share its share of refused statements (0.25: the error-heavy
# tree). Each figure is the median of --runs runs, after one run that warms
# the page cache. "vs read" is the row's time over the plain read's; the
# speed-up is -j 1's time over the row's. Peak memory is the maximum
# resident set (GNU time). The tree is written once per size and seed and
# kept; its counts come from corpus.json, and every kqscheck run must report
# exactly the refused statements the generator wrote. --kqscheck times that
# program instead of the one of the build (to compare two builds on one tree).
# --baseline FILE times that program with -j 1 in the same runs, each time
# right after this build's -j 1, so that both see the same load; it gets a
# row and a line with how many times as fast this build's -j 1 is.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=110
runs=5
seed=1
build="$root/build/release"
corpus=""
kqscheck=""
baseline=""
short=""
shape=mixed
share=0.05

while [ $# -gt 0 ]; do
  case "$1" in
    --size-mb) size_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --kqscheck) kqscheck=$2; shift 2 ;;
    --short) short=--short; shift ;;
    --shape) shape=$2; shift 2 ;;
    --refused-share) share=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "run-bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$corpus" ] || corpus="$root/build/bench-corpus-${size_mb}mb-s$seed${short:+-short}-$shape-$share"

if [ ! -x /usr/bin/time ]; then
  echo "run-bench.sh: GNU time is needed for peak memory (apt-get install time)" >&2
  exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
  if [ "$build" = "$root/build/release" ]; then
    (cd "$root" && cmake --preset release >/dev/null)
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQS_BUILD_BENCH=ON >/dev/null
  fi
fi
if [ -n "$kqscheck" ]; then
  ninja -C "$build" plain_read >/dev/null
else
  ninja -C "$build" kqscheck plain_read >/dev/null
  kqscheck="$build/cli/kqscheck"
fi
plain_read="$build/bench/plain_read"

stamp="size=$size_mb seed=$seed $short shape=$shape share=$share gen=$(md5sum "$here/gen_corpus.py" | cut -c1-12)"
if [ ! -f "$corpus/corpus.json" ] || [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "Writing the corpus to $corpus ..." >&2
  python3 "$here/gen_corpus.py" --out "$corpus" --size-mb "$size_mb" --seed "$seed" $short --shape "$shape" \
    --refused-share "$share" >&2
  echo "$stamp" >"$corpus/.stamp"
fi

field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$corpus/corpus.json" "$1"; }
bytes=$(field bytes)
files=$(field files)
statements=$(field statements)
refused=$(field refused)
largest=$(field largest)
cores=$(nproc)

mapfile -d '' scripts < <(find "$corpus" -name '*.kqs' -print0 | sort -z)
cat "${scripts[@]}" >/dev/null  # warm the page cache

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run NAME CMD...: appends "seconds kib" of each run to $tmp/NAME.
run() {
  local name=$1
  shift
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err" || true
  end=$EPOCHREALTIME
  echo "$(echo "$end - $start" | bc -l) $(tail -1 "$tmp/rss")" >>"$tmp/$name"
}

check_kqscheck() {
  local got
  got=$(grep -o 'kqscheck: [0-9]* error' "$tmp/err" | grep -o '[0-9]*' || true)
  if [ "$got" != "$refused" ]; then
    echo "run-bench.sh: kqscheck reported ${got:-no} errors, the corpus holds $refused refused statements" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
}

check_plain() {
  local got
  got=$(cut -d' ' -f2 "$tmp/out")
  if [ "$got" != "$bytes" ]; then
    echo "run-bench.sh: plain_read counted $got bytes, the corpus holds $bytes" >&2
    exit 1
  fi
}

jobs_list="1 2"
[ "$cores" -gt 4 ] && jobs_list="$jobs_list 4"
[ "$cores" -gt 2 ] && jobs_list="$jobs_list $cores"
for ((r = 0; r < runs; r++)); do
  run plain "$plain_read" "$corpus"
  check_plain
  run wc wc -l "${scripts[@]}"
  run rules "$kqscheck" --color=never --no-fast-path -j 1 "$corpus"
  check_kqscheck
  for j in $jobs_list; do
    run "j$j" "$kqscheck" --color=never -j "$j" "$corpus"
    check_kqscheck
    if [ "$j" = 1 ] && [ -n "$baseline" ]; then
      run base "$baseline" --color=never -j 1 "$corpus"
      check_kqscheck
    fi
  done
done

# median FILE COLUMN
median() { cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

t_plain=$(median "$tmp/plain" 1)
t_j1=$(median "$tmp/j1" 1)
mb=$(echo "$bytes / 1000000" | bc -l)

echo
printf 'Corpus: %d files, %.1f MB, %d statements (%d refused), largest file %.1f MiB; %d cores (%s); median of %d runs.\n\n' \
  "$files" "$mb" "$statements" "$refused" "$(echo "$largest / 1048576" | bc -l)" "$cores" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" "$runs"
echo '| Run | Time (s) | MB/s | Statements/s | vs read | Speed-up | Peak memory (MiB) |'
echo '|---|---:|---:|---:|---:|---:|---:|'
row() {
  local label=$1 name=$2 checks=$3
  local t kib
  t=$(median "$tmp/$name" 1)
  kib=$(median "$tmp/$name" 2)
  local sps="" speedup=""
  if [ "$checks" = yes ]; then
    sps=$(printf '%.2fM' "$(echo "$statements / $t / 1000000" | bc -l)")
    speedup=$(printf '%.2f×' "$(echo "$t_j1 / $t" | bc -l)")
  fi
  printf '| %s | %.3f | %.0f | %s | %.1f× | %s | %.1f |\n' "$label" "$t" "$(echo "$mb / $t" | bc -l)" "$sps" \
    "$(echo "$t / $t_plain" | bc -l)" "$speedup" "$(echo "$kib / 1024" | bc -l)"
}
row "plain read (plain_read)" plain no
row "wc -l" wc no
row "kqscheck -j 1, rules alone (--no-fast-path)" rules yes
for j in $jobs_list; do row "kqscheck -j $j" "j$j" yes; done
[ -z "$baseline" ] || row "baseline -j 1 ($baseline)" base yes
echo
if [ -n "$baseline" ]; then
  printf 'kqscheck -j 1 is %.2f times as fast as the baseline -j 1 (medians of the same runs).\n' \
    "$(echo "$(median "$tmp/base" 1) / $t_j1" | bc -l)"
fi
printf 'Memory limit for this tree: 64 MiB + 4 × largest file = %.1f MiB.\n' "$(echo "64 + 4 * $largest / 1048576" | bc -l)"
