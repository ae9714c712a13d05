#!/bin/sh
# Runs every benchmark of bench/ on a build and writes docs/figures.md: the machine, the load, the
# date, the build, and each `figure: LABEL: TEXT` line the benchmarks print, each measured against
# its baseline in the same run. A benchmark that is not built is named with a note.
#
#   bench/figures.sh [BUILD_DIR] [OUTPUT]     (defaults: build/native, docs/figures.md)
#
# The coverage figures come from build/coverage (the coverage preset) when it is built.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/native}
output=${2:-$here/docs/figures.md}
coverage_build=$here/build/coverage
work=$(mktemp -d "${TMPDIR:-/tmp}/figures.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# name, then the command that runs it from the build tree ("%" stands for the build folder).
benchmarks="
panelsim_bench|%/bench/panelsim_bench
scenario_bench|%/bench/scenario_bench
trigger_bench|%/bench/trigger_bench
run_wait_bench|%/bench/run_wait_bench
modbus_bench|%/bench/modbus_bench
suite_scale_bench|$here/bench/suite_scale_bench.sh %
record_size|$here/bench/record_size.sh %
replay_bench|$here/bench/replay_bench.sh %
trace_cost_bench|%/bench/trace_cost_bench
frames_bench|$here/bench/frames_bench.py %
coverage_bench|$coverage_build/bench/coverage_bench
mutate_bench|$here/bench/mutate_bench.sh $coverage_build
"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: > "$work/rows"
: > "$work/notes"
printf '%s\n' "$benchmarks" | while IFS= read -r entry; do
  [ -n "$entry" ] || continue
  name=${entry%%|*}
  command=$(printf '%s' "${entry#*|}" | sed "s|%|$build|g")
  binary=${command%% *}
  if [ ! -x "$binary" ]; then
    echo "$name: not built ($binary)" >&2
    echo "- \`$name\`: not built in this run ($binary)." >> "$work/notes"
    continue
  fi
  echo "$name ..." >&2
  if ! $command > "$work/$name.out" 2> "$work/$name.err"; then
    echo "- \`$name\`: failed (exit status $?); its last lines: $(tail -1 "$work/$name.err" | tr '|' '/')" >> "$work/notes"
  fi
  # A benchmark's console reporter may leave a colour reset before the line.
  sed 's/\x1b\[[0-9;]*m//g' "$work/$name.out" > "$work/$name.text"
  grep '^figure: ' "$work/$name.text" | sed 's/^figure: //' | while IFS= read -r line; do
    label=${line%%: *}
    text=${line#*: }
    printf '| `%s` | %s | %s |\n' "$name" "$(printf '%s' "$label" | tr '|' '/')" "$(printf '%s' "$text" | tr '|' '/')"
  done >> "$work/rows"
  grep -q '^figure: ' "$work/$name.text" || echo "- \`$name\`: printed no figure." >> "$work/notes"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
commit=$(git -C "$here" describe --always --dirty 2>/dev/null || echo unknown)
{
  echo "# Figures"
  echo
  echo "Written by \`bench/figures.sh\` (every benchmark of \`bench/\`; run it again for this machine)."
  echo "Each figure is measured against its baseline in the same run; the benchmarks' sources say how."
  echo
  cores="$(nproc --all) cores"
  [ "$(nproc)" = "$(nproc --all)" ] || cores="$cores, $(nproc) of them given to this run"
  echo "- Machine: $cpu, $cores, $memory"
  echo "- Load average (1, 5, 15 min): $load_before before, $load_after after"
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Build: \`$(basename "$build")\` ($build_type), commit $commit"
  echo
  echo "| benchmark | figure | measured |"
  echo "|---|---|---|"
  cat "$work/rows"
  if [ -s "$work/notes" ]; then
    echo
    cat "$work/notes"
  fi
  echo
  echo "The panel build: \`bench/paired_timing.py -n 20 --cpu -- build/native/bin/panelsim run examples/demo/demo.toml chainplot1 --plugin-dir build/native/plugins --output build/native/demo -- build/armhf/bin/panelsim-armhf run examples/demo/demo.toml chainplot1 --plugin-dir build/armhf/plugins --output build/armhf/demo\` on a built \`armhf\` preset compares the armhf run under qemu-arm with the native one; it is not part of this table."
} > "$output"
echo "wrote $output" >&2
