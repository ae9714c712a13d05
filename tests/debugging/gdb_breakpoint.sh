#!/bin/sh
# gdb_breakpoint.sh PANELSIM PLUGIN_DIR WORK_DIR
#
# Runs the armhf panelsim under `qemu-arm -g SOCKET`, attaches gdb-multiarch in batch mode, stops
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
# The stub listens on a Unix socket of its own (qemu-arm -g PATH), not a TCP port: two builds that
# test at once never meet, and no port can be taken. The path is short (sockets take 107 bytes).
stub_dir=$(mktemp -d "${TMPDIR:-/tmp}/gdbstub.XXXXXX")
if [ ${#stub_dir} -gt 90 ]; then rmdir "$stub_dir"; stub_dir=$(mktemp -d /tmp/gdbstub.XXXXXX); fi
stub=$stub_dir/stub
# Every step is bounded: the stub waits for a debugger for ever, so a debugger that never comes
# (or leaves early) must not leave the test hanging until ctest's timeout.
qemu-arm -g "$stub" "$panelsim" run "$work/project.toml" test_debugprobe \
  --plugin-dir "$plugins" --output "$work/out" --no-frames >"$work/run.log" 2>&1 &
simulator=$!
# A stub that waits for a debugger takes no TERM: it is ended with KILL, whatever happens.
trap 'kill -KILL $simulator 2>/dev/null || true; rm -rf "$stub_dir"' EXIT
tries=0
while [ ! -S "$stub" ] && kill -0 $simulator 2>/dev/null && [ $tries -lt 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
[ -S "$stub" ] || { echo "qemu-arm's debugger stub did not listen at $stub:"; cat "$work/run.log"; exit 1; }
timeout -s KILL 60 gdb-multiarch -batch -nx \
  -ex "set sysroot /" -ex "set breakpoint pending on" \
  -ex "target remote $stub" \
  -ex "break test_debugprobe.cpp:7" -ex "continue" \
  -ex "print doubled" -ex "continue" \
  "$panelsim" >"$work/gdb.log" 2>&1 || true
# The run goes on once the debugger has let it go: give it 10 s, then end it. A debugger that
# never stopped in the macro never let it go either: end it at once.
tries=0
grep -q "test_debugprobe.cpp:7" "$work/gdb.log" || tries=100
while kill -0 $simulator 2>/dev/null && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill -KILL $simulator 2>/dev/null || true
wait $simulator 2>/dev/null || true
cat "$work/gdb.log"
grep -q "test_debugprobe.cpp:7" "$work/gdb.log" || { echo "the breakpoint was not hit"; exit 1; }
grep -q '^\$1 = 42' "$work/gdb.log" || { echo "the local variable was not printed as 42"; exit 1; }
grep -q "result 0" "$work/run.log" || { echo "the run did not finish:"; cat "$work/run.log"; exit 1; }
