#!/bin/sh
# The size of a recording of a 10-minute session at 10 polls a second of 16 registers
# (bench/record_size_bench.cpp): prints `figure:` lines.
#   bench/record_size.sh [BUILD_DIR]    (default build/native)
set -eu
build=${1:-build/native}
exec "$build/bench/record_size_bench" "$build/bin/panelsim" "$(cd "$build" && pwd)/example-plugins"
