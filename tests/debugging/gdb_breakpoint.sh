#!/bin/sh
# gdb_breakpoint.sh PANELSIM PLUGIN_DIR WORK_DIR
#
# Runs the armhf panelsim under `qemu-arm -g PORT`, attaches gdb-multiarch in batch mode, stops
# at a breakpoint in the body of a plug-in's macro and prints one of its local variables.
set -eu
panelsim=$1 plugins=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cat >"$work/project.toml" <<TOML
[[area]]
name = "W"
elements = 2
[macros.test_debugprobe]
id = "4d7e2a9c1b3f4e5d8a6c0b2e1f3d5a7c"
[macros.test_debugprobe.variables]
"1" = { area = "W", first = 0, length = 2 }
[[init]]
area = "W"
first = 0
values = [21]
TOML
port=$((20000 + $$ % 20000))
qemu-arm -g "$port" "$panelsim" run "$work/project.toml" test_debugprobe \
  --plugin-dir "$plugins" --output "$work/out" --no-frames >"$work/run.log" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null || true' EXIT
sleep 1
gdb-multiarch -batch -nx \
  -ex "set sysroot /" -ex "set breakpoint pending on" \
  -ex "target remote localhost:$port" \
  -ex "break test_debugprobe.cpp:7" -ex "continue" \
  -ex "print doubled" -ex "continue" \
  "$panelsim" >"$work/gdb.log" 2>&1 || true
wait $simulator || true
cat "$work/gdb.log"
grep -q "test_debugprobe.cpp:7" "$work/gdb.log" || { echo "the breakpoint was not hit"; exit 1; }
grep -q '^\$1 = 42' "$work/gdb.log" || { echo "the local variable was not printed as 42"; exit 1; }
grep -q "result 0" "$work/run.log" || { echo "the run did not finish:"; cat "$work/run.log"; exit 1; }
