#!/bin/sh
# Instruction counts of one chainplot1 run of the demo (with its pathview run, no PNG encoding):
#   bench/callgrind_demo.sh [build dir]        (default build/native)
set -eu
build=${1:-build/native}
for phase in first_run measured_run; do
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$phase" \
    "$build/bench/panelsim_demo_once" >/dev/null 2>&1
  printf '%s: ' "$phase"
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {print $1 " instructions"}'
  rm -f "$out"
done
