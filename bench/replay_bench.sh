#!/bin/sh
# The replay's time against the recording's session time: a recording of a 10-minute serve
# session written here (the format of docs/recording.md), in which the page polls 16 holding
# registers of a plc 10 times a second (the first counts the polls, so that every poll sees a
# change, the others change every 10 s) and the project's ticker runs every second; then
# `panelsim replay` of it, timed (the median of RUNS). Prints the recording's size and the ratio.
#
#   bench/replay_bench.sh [BUILD_DIR] [RUNS]        (default build/native, 3)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/native}" && pwd)
runs=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/replay_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

project=$work/polled.toml
cat > "$project" <<TOML
[project]
name = "polled"
plugin_dir = "$build/example-plugins"

[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = 1502
unit = 1

[[area]]
name = "LW"
elements = 16

[[area]]
name = "PLC"
element_size = 2
elements = 16
modbus = { device = "plc", table = "holding", first = 0 }

[macros.ticker]
id = "ce8cdfaf97c94f61a98b04238ac47687"
triggers = [{ on = "every", period_ms = 1000 }]
[macros.ticker.variables]
"1" = { area = "LW", first = 8, length = 1 }
TOML

recording=$work/session.jsonl
hash=$(sha256sum "$project" | cut -d' ' -f1)
awk -v project="$project" -v hash="$hash" 'BEGIN {
  printf "{\"recording\":\"panelsim\",\"version\":1,\"command\":\"serve\",\"project\":\"%s\",\"project_sha256\":\"%s\",", project, hash
  printf "\"clock\":\"wall\",\"started_utc\":\"2027-01-04T05:00:00.000Z\",\"limit_bytes\":268435456}\n"
  lines = 0; run = 0
  for (poll = 1; poll <= 6000; ++poll) {
    t = poll * 100 + 0.371
    if (poll % 10 == 0) {   # the ticker, every second, just before the poll
      ++run
      printf "{\"t_ms\":%.3f,\"e\":\"run_start\",\"run\":%d,\"macro\":\"ticker\",\"cause\":\"every 1000 ms\"}\n", t - 0.2, run
      printf "{\"t_ms\":%.3f,\"e\":\"run_end\",\"run\":%d,\"macro\":\"ticker\",\"result\":0,\"failed\":[]}\n", t - 0.1, run
      lines += 2
    }
    values = poll % 65536
    for (r = 1; r < 16; ++r) values = values "," (int(poll / 100) * r) % 65536
    printf "{\"t_ms\":%.3f,\"e\":\"read\",\"device\":\"plc\",\"table\":\"holding\",\"address\":0,\"values\":[%s]}\n", t, values
    ++lines
  }
  printf "{\"t_ms\":600050.000,\"e\":\"end\",\"registers\":[{\"area\":\"LW\",\"index\":8,\"values\":[%d]}],\"lines\":%d,\"dropped\":{}}\n", run, lines
}' > "$recording"

panelsim=$build/bin/panelsim
$panelsim replay "$recording" > "$work/first.out"
times=""
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  $panelsim replay "$recording" > /dev/null
  end=$(date +%s.%N)
  times="$times $(echo "$end - $start" | bc)"
done
median=$(printf '%s\n' $times | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
bytes=$(wc -c < "$recording")
lines=$(wc -l < "$recording")
echo "$(cat "$work/first.out")" >&2
printf "figure: replay recording, a 10-minute session at 10 polls a second of 16 registers: %d lines, %.1f MiB\n" \
  "$lines" "$(echo "$bytes / 1048576" | bc -l)"
awk -v t="$median" -v runs="$runs" 'BEGIN {
  printf "figure: replay time of the 600 s session: %.3f s (median of %d), %.0fx faster than real time (target at least 100x)\n", t, runs, 600 / t }'
