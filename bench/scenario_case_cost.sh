#!/bin/sh
# CPU and wall time per case of `panelsim test -j 1` on a suite of 1000 paircopy cases (the
# suite of scenario_bench), for two panelsim binaries run alternately, so that both see the same
# machine; with --load, also under a busy loop on every core. CPU is the runner's and its
# children's (user + system, /usr/bin/time). Prints the medians per case.
#
#   bench/scenario_case_cost.sh BEFORE_PANELSIM AFTER_PANELSIM PLUGIN_DIR [RUNS] [--load]
set -eu
before=$1 after=$2 plugins=$3 runs=${4:-5} load=${5:-}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scenario_case_cost.XXXXXX")
loaders=""
cleanup() {
  for pid in $loaders; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

suite=$work/paircopy.scenarios.toml
awk -v project="$here/examples/demo/demo.toml" 'BEGIN {
  printf "project = \"%s\"\n", project
  for (i = 0; i < 1000; ++i) {
    a = i + 1; b = 2 * i + 3
    printf "\n[[case]]\nname = \"pair %d\"\nrun = { macro = \"paircopy\" }\n", i
    printf "given = { registers = [\"LW:704=%d,%d\"] }\n", a, b
    printf "expect = { result = 0, registers = [\"LW:700=%d,%d,%d,%d\"], requests = { GetMem = 2, SetMem = 4 } }\n", a, b, a, b
  }
}' > "$suite"

# One run: "wall cpu" in seconds.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$1" test "$suite" -j 1 --plugin-dir "$plugins" \
    --output "$work/cases-$2" > "$work/out" 2>&1 || { echo "the suite failed with $1:" >&2; tail -5 "$work/out" >&2; exit 1; }
  awk '{ printf "%s %.4f\n", $1, $2 + $3 }' "$work/time"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
  label=$1
  for which in before after; do
    wall=$(awk '{ print $1 }' "$work/$which" | median)
    cpu=$(awk '{ print $2 }' "$work/$which" | median)
    awk -v l="$label" -v w="$which" -v wall="$wall" -v cpu="$cpu" 'BEGIN {
      printf "%-10s %-6s  CPU %.3f ms per case, wall %.3f ms per case, wall/CPU %.2f\n", l, w, cpu, wall, wall / cpu }'
  done
}

run_pairs() {
  : > "$work/before"; : > "$work/after"
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$before" before >> "$work/before"
    measure "$after" after >> "$work/after"
    i=$((i + 1))
  done
}

run_pairs
report "as is"
if [ "$load" = "--load" ]; then
  n=$(nproc)
  while [ "$n" -gt 0 ]; do
    sh -c 'while :; do :; done' &
    loaders="$loaders $!"
    n=$((n - 1))
  done
  run_pairs
  report "loaded"
fi
