#!/bin/sh
# The three figures of where users wait, for two builds in one run, side by side: the demo run
# with frames against one without (CPU), `panelsim --help` against /bin/true (wall, minimum), and
# the CPU per case of a 1000-case suite with `-j 1` (bench/scenario_case_cost.sh).
#
#   bench/waiting_figures.sh BEFORE_TREE AFTER_TREE [RUNS]
#
# A tree is a checkout with its native build (TREE/build/native); each build runs its own
# tree's demo project, so that an older build reads the project file it knows.
set -eu
before=$(cd "$1" && pwd) after=$(cd "$2" && pwd) runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/waiting_figures.XXXXXX")
trap 'rm -rf "$out"' EXIT INT TERM

for side in before after; do
  eval tree=\$$side
  bin=$tree/build/native/bin/panelsim
  plugins=$tree/build/native/plugins
  demo="run $tree/examples/demo/demo.toml chainplot1 --plugin-dir $plugins --output $out/$side"
  echo "== $side: $tree"
  echo "-- the demo with frames / without (CPU)"
  # shellcheck disable=SC2086
  python3 "$here/paired_timing.py" -n 60 --cpu -- $bin $demo --no-frames -- $bin $demo | tail -n 3
  echo "-- panelsim --help / /bin/true (wall)"
  python3 "$here/paired_timing.py" -n 400 -- /bin/true -- "$bin" --help | tail -n 3
done
echo "-- CPU per case, 1000 cases, -j 1"
# The suite is the before tree's demo project, which both builds read.
mkdir -p "$out/cost/bench"
cp "$here/scenario_case_cost.sh" "$out/cost/bench/"
ln -s "$before/examples" "$out/cost/examples"
sh "$out/cost/bench/scenario_case_cost.sh" "$before/build/native/bin/panelsim" \
  "$after/build/native/bin/panelsim" "$before/build/native/plugins" "$runs"
