#!/bin/sh
# ci_job.sh PREFIX SOURCE_DIR WORK_DIR [PANEL_MAX_BYTES PANEL_LIBC_CALLS]
#
# The CI job of docs/ci.md on the outside example, against the toolkit installed in PREFIX (/usr
# for the Debian packages): the job's build and test steps, taken from the doc as it gives them,
# in a copy of SOURCE_DIR/examples/outside; then what the job leaves: the JUnit files of both
# builds with every case passed, and a Cobertura report that names the example's own sources by
# their paths in the project. The same project built for the panel with coverage (not a step of
# the job: its plug-ins do not ship) must name them so too. Given the panel's limits, the armhf
# plug-in is checked to be one that ships: its exports, its C library calls, its stripped size.
set -eu
prefix=$1 source=$2 work=$3
fail() {
  echo "ci_job.sh: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
cp -R "$source/examples/outside" "$work/project"
sed -n '/^<!-- ci-steps: begin/,/^<!-- ci-steps: end -->/p' "$source/docs/ci.md" |
  sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' >"$work/steps.sh"
[ -s "$work/steps.sh" ] || fail "docs/ci.md gives no steps between its ci-steps marks"
PATH=$prefix/bin:$PATH
MACRO_TOOLKIT_PREFIX=$prefix
export PATH MACRO_TOOLKIT_PREFIX
cd "$work/project"
sh -ex "$work/steps.sh" >"$work/steps.log" 2>&1 || { cat "$work/steps.log"; fail "a step of the job failed"; }

# Each build: one passed test per scenario file, one passed case per case of the file.
for result in build/ctest-native.xml build-armhf/ctest-armhf.xml; do
  grep -q 'tests="1"' "$result" && grep -q 'failures="0"' "$result" || fail "$result: $(cat "$result")"
done
for build in build build-armhf; do
  cases=$build/macros/levelalarm/levelalarm.junit.xml
  grep -q 'tests="4" failures="0" errors="0"' "$cases" || fail "$cases: $(cat "$cases")"
done

# The report names the sources by their paths in the project, the shared header too.
names_own_sources() {
  for source in macros/levelalarm/levelalarm.cpp macros/common/scaling.h; do
    grep -q "filename=\"$source\"" "$1" || fail "$1 does not name $source: $(grep -o 'filename="[^"]*"' "$1")"
  done
}
names_own_sources build/macros/levelalarm/levelalarm.coverage/cobertura.xml
toolchain=$prefix/lib/cmake/MacroToolkit/toolchain-armhf.cmake
{
  cmake -S . -B build-armhf-coverage --toolchain "$toolchain" -DMACRO_COVERAGE=ON &&
    cmake --build build-armhf-coverage -j 2 && ctest --test-dir build-armhf-coverage --output-on-failure
} >"$work/armhf-coverage.log" 2>&1 || { cat "$work/armhf-coverage.log"; fail "the armhf coverage build failed"; }
names_own_sources build-armhf-coverage/macros/levelalarm/levelalarm.coverage/cobertura.xml

if [ $# -ge 5 ]; then
  package=$prefix/lib/cmake/MacroToolkit
  cmake -DPLUGIN=build-armhf/plugins/levelalarm.so -DENTRY=main -DEXPORTS="$package/macro_api_exports.txt" \
        -DNM=arm-linux-gnueabihf-nm -DREADELF=arm-linux-gnueabihf-readelf -DSTRIP=arm-linux-gnueabihf-strip \
        -DMAX_STRIPPED_BYTES="$4" "-DLIBC_CALLS=$5" -P "$package/CheckPlugin.cmake" >"$work/check.log" 2>&1 ||
    { cat "$work/check.log"; fail "the armhf plug-in is not one that ships"; }
fi
echo "ci_job.sh: the job of docs/ci.md passed on examples/outside, native and armhf"
