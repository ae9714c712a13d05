#!/bin/sh
# two_at_once.sh PANELSIM SCENARIOS PLUGIN_DIR WORK_DIR
#
# Runs `PANELSIM test SCENARIOS` twice at the same time, as two builds testing at once do, and
# checks that both pass: scenarios that take fixed loopback ports must not meet on them.
set -eu
panelsim=$1 scenarios=$2 plugins=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
for run in 1 2; do
  "$panelsim" test "$scenarios" -j 2 --plugin-dir "$plugins" --output "$work/cases$run" \
    >"$work/run$run.log" 2>&1 &
  eval "pid$run=\$!"
done
status=0
for run in 1 2; do
  eval "pid=\$pid$run"
  if ! wait "$pid"; then
    echo "run $run failed:"
    cat "$work/run$run.log"
    status=1
  fi
done
# What the panel-like environment said of itself, if anything (a run without it skips).
grep -h "^panel-env:" "$work/run1.log" "$work/run2.log" | head -n 1 || true
exit $status
