#!/bin/sh
# Suites at scale: a re-run on the same output folder against a fresh run (1000 cases -j 1,
# 10,000 cases -j 8), and -j 8 against -j 1 on 10,000 cases (wall time, and CPU per case of the
# runner and its children). Trivial paircopy cases, which pass and leave no file; the time of
# `panelsim test` includes what it removes before its cases and after them (it returns when its
# folders are settled). Also what -j cannot divide: the 10,000-case file read and one case run.
# Runs alternate between the builds, medians of RUNS (default 3). With a second build (the
# baseline), its figures are printed beside.
#
#   bench/suite_scale_bench.sh [BUILD_DIR [BASELINE_BUILD_DIR [RUNS]]]   (default build/native)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/native}" && pwd)
baseline=${2:-}
runs=${3:-3}
[ -n "$baseline" ] && baseline=$(cd "$baseline" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/suite_scale_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

make_suite() {  # cases file
  awk -v n="$1" -v project="$here/examples/demo/demo.toml" 'BEGIN {
    printf "project = \"%s\"\n", project
    for (i = 0; i < n; ++i) {
      a = i + 1; b = 2 * i + 3
      printf "\n[[case]]\nname = \"pair %d\"\nrun = { macro = \"paircopy\" }\n", i
      printf "given = { registers = [\"LW:704=%d,%d\"] }\n", a, b
      printf "expect = { result = 0, registers = [\"LW:700=%d,%d,%d,%d\"], requests = { GetMem = 2, SetMem = 4 } }\n", a, b, a, b
    }
  }' > "$2"
}
make_suite 1000 "$work/s1000.toml"
make_suite 10000 "$work/s10000.toml"

# One run: appends "wall cpu" (seconds; CPU of the runner and its children) to FILE. The wall time
# is read to the microsecond (time's own is in hundredths, a tenth of a re-run's margin). More
# arguments go to panelsim test.
measure() {  # build suite jobs output file [option...]
  m_build=$1 m_suite=$2 m_jobs=$3 m_output=$4 m_file=$5
  shift 5
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$work/time" "$m_build/bin/panelsim" test "$m_suite" -j "$m_jobs" \
    --plugin-dir "$m_build/plugins" --output "$m_output" "$@" > "$work/out" 2>&1 ||
    { echo "the suite failed with $m_build:" >&2; tail -5 "$work/out" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.6f %.4f\n", ns / 1e9, $1 + $2 }' "$work/time" >> "$m_file"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }

# Fresh and re-run, alternately: the fresh run's folder is emptied first (not timed).
fresh_and_rerun() {  # tag build suite jobs
  out=$work/out-$1-$4
  rm -rf "$out" 2>/dev/null || rm -rf "$out"; measure "$2" "$3" "$4" "$out" "$work/$1-fresh-$4"
  measure "$2" "$3" "$4" "$out" "$work/$1-rerun-$4"
  rm -rf "$out"
}
tags=this
[ -n "$baseline" ] && tags="this base"
i=0
while [ "$i" -lt "$runs" ]; do
  for tag in $tags; do
    b=$build; [ "$tag" = base ] && b=$baseline
    fresh_and_rerun "$tag" "$b" "$work/s1000.toml" 1
    fresh_and_rerun "$tag" "$b" "$work/s10000.toml" 8
    rm -rf "$work/out-j1"; measure "$b" "$work/s10000.toml" 1 "$work/out-j1" "$work/$tag-j1-10000"; rm -rf "$work/out-j1"
    # What -j does not divide: reading the file and the start, with one case of the 10,000 run.
    measure "$b" "$work/s10000.toml" 1 "$work/out-one" "$work/$tag-one-10000" --filter "pair 0"; rm -rf "$work/out-one"
  done
  i=$((i + 1))
done

label() { [ "$1" = base ] && echo "baseline" || echo "this build"; }
load=$(uptime | sed 's/.*load average: //')
for tag in $tags; do
  l=$(label "$tag")
  for jobs in 1 8; do
    n=1000; [ "$jobs" = 8 ] && n=10000
    f=$(col "$work/$tag-fresh-$jobs" 1); r=$(col "$work/$tag-rerun-$jobs" 1)
    awk -v l="$l" -v n="$n" -v j="$jobs" -v f="$f" -v r="$r" -v load="$load" 'BEGIN {
      printf "figure: re-run vs fresh, %d cases -j%d (%s): %.4f s vs %.4f s (%.2fx; target at most 1.1x; load %s)\n", n, j, l, r, f, r / f, load }'
  done
  w1=$(col "$work/$tag-j1-10000" 1); c1=$(col "$work/$tag-j1-10000" 2)
  w8=$(col "$work/$tag-fresh-8" 1); c8=$(col "$work/$tag-fresh-8" 2)
  awk -v l="$l" -v w1="$w1" -v w8="$w8" -v c1="$c1" -v c8="$c8" -v load="$load" 'BEGIN {
    printf "figure: -j8 vs -j1, 10000 cases (%s): %.4f s vs %.4f s (%.2fx faster; target at least 5x; load %s)\n", l, w8, w1, w1 / w8, load
    printf "figure: CPU per case -j8 vs -j1, 10000 cases (%s): %.1f us vs %.1f us (%.2fx; target at most 1.3x; load %s)\n", l, c8 / 10000 * 1e6, c1 / 10000 * 1e6, c8 / c1, load }'
  w0=$(col "$work/$tag-one-10000" 1)
  awk -v l="$l" -v w0="$w0" -v w1="$w1" -v w8="$w8" -v load="$load" 'BEGIN {
    printf "figure: the 10000-case file read and one case run, which -j does not divide (%s): %.4f s; -j8 vs -j1 without it: %.2fx faster (load %s)\n", l, w0, (w1 - w0) / (w8 - w0), load }'
done
