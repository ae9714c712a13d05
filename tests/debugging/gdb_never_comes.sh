#!/bin/sh
# gdb_never_comes.sh GDB_BREAKPOINT_SCRIPT PANELSIM PLUGIN_DIR WORK_DIR
#
# gdb_breakpoint.sh with a debugger that fails at once (as one that cannot reach qemu-arm's stub
# does): qemu-arm then waits for a debugger for ever, and the script must still end, failing,
# long before ctest's timeout.
set -eu
script=$1 panelsim=$2 plugins=$3 work=$4
rm -rf "$work" && mkdir -p "$work/bin"
printf '#!/bin/sh\necho "a debugger that never attaches" >&2\nexit 1\n' >"$work/bin/gdb-multiarch"
chmod +x "$work/bin/gdb-multiarch"
status=0
PATH="$work/bin:$PATH" timeout -s KILL 60 sh "$script" "$panelsim" "$plugins" "$work/run" || status=$?
# Nor may it leave qemu-arm behind, waiting for a debugger.
if pgrep -f "qemu-arm -g .* $work/run/project.toml" >/dev/null; then
  echo "FAIL: qemu-arm's stub was left running"
  exit 1
fi
case $status in
  0) echo "FAIL: the script passed without a debugger"; exit 1 ;;
  137) echo "FAIL: the script hung (killed after 60 s)"; exit 1 ;;
  *) echo "PASS: the script ended with status $status" ;;
esac
