#!/bin/sh
# The demo's mutation run on a coverage build, and its figures: the mutants of each macro, the
# whole run's time at -j of the machine's cores, and the time per mutant against one compile of
# its file plus one run of the suite (target: within 1.5 times that sum); a header's file is each
# source of the plug-in that includes it. The compile and the
# suite are timed alone, each the median of 5: each source's compile command from the build's
# compile_commands.json (into a scratch object), and `panelsim test --fail-fast -j 1` as a
# mutant's run is started when the mutants use every core. The time per mutant is its own
# (compile, comparison, link and suite) in the run at -j of the cores, where the mutants share
# the machine, and in a second run at -j 1, where each has it to itself as the sum's parts had.
#
#   bench/mutate_bench.sh [BUILD]      (default build/coverage; needs panelsim-mutation-points
#                                       beside its panelsim, or PANELSIM_MUTATION_POINTS)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/coverage}" && pwd)
panelsim=$build/bin/panelsim
suite=$here/examples/demo/demo.scenarios.toml
cores=$(nproc)
work=$(mktemp -d "$build/mutate_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

start=$(date +%s.%N)
"$panelsim" mutate "$suite" --build-dir "$build" -j "$cores" --output "$work/report" > "$work/console" 2>&1 ||
  { echo "panelsim mutate failed:" >&2; tail -20 "$work/console" >&2; exit 1; }
end=$(date +%s.%N)
cat "$work/console"
"$panelsim" mutate "$suite" --build-dir "$build" -j 1 --output "$work/report-1" > "$work/console-1" 2>&1 ||
  { echo "panelsim mutate -j 1 failed:" >&2; tail -20 "$work/console-1" >&2; exit 1; }

# The suite alone, as a mutant's run: the median of 5.
for i in 1 2 3 4 5; do
  s=$(date +%s.%N)
  GCOV_PREFIX=$work/counts "$panelsim" test "$suite" --plugin-dir "$build/plugins" -j 1 --fail-fast \
    --output "$work/cases" > /dev/null 2>&1
  e=$(date +%s.%N)
  echo "$s $e" | awk '{ print $2 - $1 }'
done | sort -n | sed -n 3p > "$work/suite_seconds"

python3 - "$build" "$work" "$cores" "$start" "$end" <<'PY'
import json, os, shlex, statistics, subprocess, sys, time
build, work, cores, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
report = json.load(open(os.path.join(work, "report", "mutants.json")))
report_1 = json.load(open(os.path.join(work, "report-1", "mutants.json")))
suite = float(open(os.path.join(work, "suite_seconds")).read())
commands = {os.path.normpath(os.path.join(e["directory"], e["file"])): e
            for e in json.load(open(os.path.join(build, "compile_commands.json")))}

def compile_seconds(source):
    entry = commands[source]
    words = shlex.split(entry["command"])
    out = []
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if w in ("-MD", "-MMD"):
            continue
        out.append(w)
    out += ["-o", os.path.join(work, "bench.o")]
    times = []
    for _ in range(5):
        t = time.monotonic()
        subprocess.run(out, cwd=entry["directory"], check=True)
        times.append(time.monotonic() - t)
    return statistics.median(times)

per_macro = {}
for m in report["mutants"]:
    per_macro.setdefault(m["macro"], []).append(m)
for macro in report["macros"]:
    name = macro["name"]
    print(f"figure: mutants of {name}: {len(per_macro.get(name, []))}"
          f" (tried {sum(1 for m in per_macro.get(name, []) if m['result'] in ('caught', 'survived', 'crashed', 'timed out'))})"
          f" score {'-' if macro['score'] is None else format(macro['score'], '.1f') + ' %'}")
print(f"figure: the whole run of the six macros: {end - start:.2f} s at -j {cores}, {len(report['mutants'])} mutants")
compiled = {}

def ratios_of(mutants):
    ratios = []
    for m in mutants:
        if m["result"] not in ("caught", "survived", "crashed"):
            continue  # timed out: its bound; the others compile at most
        # A header's mutant is compiled as each source of its plug-in that includes it.
        for source in m["compiled"]:
            if source not in compiled:
                compiled[source] = compile_seconds(source)
        ratios.append(m["seconds"] / (sum(compiled[s] for s in m["compiled"]) + suite))
    return ratios

for label, mutants in ((f"-j {cores}", report["mutants"]), ("-j 1", report_1["mutants"])):
    ratios = ratios_of(mutants)
    if ratios:
        print(f"figure: a mutant's time over one compile of its file plus one run of its suite, {label}: median {statistics.median(ratios):.2f}"
              f" max {max(ratios):.2f} (target <= 1.5; {len(ratios)} mutants compiled and run)")
print(f"figure: the suite's run and each file's compile: suite {suite:.3f} s; " +
      ", ".join(f"{os.path.basename(f)} {s:.3f}" for f, s in sorted(compiled.items())))
PY
