#!/bin/sh
# new_project.sh PREFIX WORK_DIR
#
# `panelsim new-macro NAME` of the toolkit installed in PREFIX, run in an empty folder, gives a
# project that builds against the installed package and passes its scenarios at once, natively
# and for the panel under qemu-arm, with the commands that its README.md gives.
set -eu
prefix=$1 work=$2
fail() {
  echo "new_project.sh: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/project"
PATH=$prefix/bin:$PATH
export PATH
cd "$work/project"
panelsim new-macro level_check >"$work/new-macro.log" 2>&1 || { cat "$work/new-macro.log"; fail "new-macro failed"; }
grep '^    \(cmake\|ctest\) ' README.md | sed 's/^    //' >"$work/commands.sh"
[ "$(grep -c . "$work/commands.sh")" -eq 6 ] || fail "README.md gives not the six commands: $(cat README.md)"
sh -ex "$work/commands.sh" >"$work/commands.log" 2>&1 || { cat "$work/commands.log"; fail "a command of README.md failed"; }
[ "$(grep -c '100% tests passed, 0 tests failed out of 1' "$work/commands.log")" -eq 2 ] ||
  fail "the starter scenario did not pass on both builds: $(cat "$work/commands.log")"
for build in build build-armhf; do
  [ -f "$build/plugins/level_check.so" ] || fail "$build made no plugins/level_check.so"
done
LC_ALL=C readelf -h build-armhf/plugins/level_check.so | grep -q 'Machine: *ARM$' || fail "the armhf build made no ARM plug-in"
echo "new_project.sh: a new project of panelsim new-macro builds and passes, native and armhf"
