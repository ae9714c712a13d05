#!/bin/sh
# debian_packages.sh NATIVE_BUILD ARMHF_BUILD WORK_DIR VERSION
#
# `cpack -G DEB` of the native build, with the armhf part of ARMHF_BUILD: the four packages, each
# with its part of the toolkit and no file of another, and the Debian dependencies that it
# declares: the libraries its binaries link (the armhf part's as armhf ones), the toolkit's other
# packages that it needs, and the tools it runs.
set -eu
native=$1 armhf=$2 work=$3 version=$4
fail() {
  echo "debian_packages.sh: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
cpack --config "$native/CPackConfig.cmake" -G DEB -B "$work" -D CPACK_MACRO_ARMHF_BUILD_DIR="$armhf" \
      >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }

# holds PACKAGE FILE...: the package's files include each of FILE (paths under /usr).
holds() {
  package=$1
  shift
  dpkg-deb -c "$package" | awk '{print $6}' >"$work/contents"
  for file in "$@"; do
    grep -qx "./usr/$file" "$work/contents" || fail "$package holds no /usr/$file:$(cat "$work/contents")"
  done
}
# field PACKAGE FIELD PATTERN...: the control field matches each (extended) regular expression.
field() {
  package=$1 name=$2
  shift 2
  value=$(dpkg-deb -f "$package" "$name")
  for pattern in "$@"; do
    printf '%s\n' "$value" | grep -Eq -- "$pattern" || fail "$package: $name \"$value\" does not match $pattern"
  done
}

panelsim=$work/macro-toolkit-panelsim_${version}_amd64.deb
dev=$work/macro-toolkit-dev_${version}_all.deb
doc=$work/macro-toolkit-doc_${version}_all.deb
armhf=$work/macro-toolkit-armhf_${version}_amd64.deb
for package in "$panelsim" "$dev" "$doc" "$armhf"; do
  [ -f "$package" ] || fail "cpack made no $(basename "$package"): $(ls "$work")"
done
# The mutation points, a package of their own where the build made them (it has libclang).
mutation=$work/macro-toolkit-mutation_${version}_amd64.deb
packages="$panelsim $dev $doc $armhf"
if [ -x "$native/bin/panelsim-mutation-points" ]; then
  [ -f "$mutation" ] || fail "cpack made no $(basename "$mutation"): $(ls "$work")"
  holds "$mutation" bin/panelsim-mutation-points
  field "$mutation" Depends "(^|, )macro-toolkit-panelsim \\(= $version\\)" '(^|, )libclang1-14 '
  packages="$packages $mutation"
fi

holds "$panelsim" bin/panelsim bin/panelsim-junit.so bin/panelsim-serve.so libexec/MacroToolkit/ip \
      libexec/MacroToolkit/candump2 libexec/MacroToolkit/cansend2
field "$panelsim" Depends '(^|, )libc6 ' '(^|, )libmodbus5 ' '(^|, )libsqlite3-0 ' '(^|, )libfontconfig1 ' '(^|, )libxml2 '
field "$panelsim" Recommends '^gcovr$'

holds "$dev" include/macro_runtime/macro_api.h share/MacroToolkit/macro_runtime/sources.cmake \
      share/MacroToolkit/macro_runtime/src/request.h lib/cmake/MacroToolkit/MacroToolkitConfig.cmake \
      lib/cmake/MacroToolkit/MacroPlugin.cmake lib/cmake/MacroToolkit/MacroScenarios.cmake \
      lib/cmake/MacroToolkit/toolchain-armhf.cmake lib/cmake/MacroToolkit/CheckPlugin.cmake
field "$dev" Architecture '^all$'
field "$dev" Depends "(^|, )macro-toolkit-panelsim \\(= $version\\)" '(^|, )cmake \(>= 3\.25\)' '(^|, )make(,|$)' \
      '(^|, )g\+\+(,|$)'

holds "$doc" share/doc/MacroToolkit/README.md share/doc/MacroToolkit/ci.md share/doc/MacroToolkit/panel-build.md \
      share/doc/MacroToolkit/examples/outside/CMakeLists.txt share/doc/MacroToolkit/examples/demo/demo.toml
field "$doc" Architecture '^all$'

holds "$armhf" bin/panelsim-armhf lib/MacroToolkit/armhf/bin/panelsim lib/MacroToolkit/armhf/bin/panelsim-junit.so \
      lib/MacroToolkit/armhf/bin/panelsim-serve.so lib/MacroToolkit/armhf/panel-env \
      lib/MacroToolkit/armhf/macro_runtime/crc16.cpp.o
field "$armhf" Depends "(^|, )macro-toolkit-dev \\(= $version\\)" "(^|, )macro-toolkit-panelsim \\(= $version\\)" \
      '(^|, )g\+\+-arm-linux-gnueabihf(,|$)' '(^|, )qemu-user(,|$)' '(^|, )libc6:armhf ' '(^|, )libmodbus5:armhf ' \
      '(^|, )libsqlite3-0:armhf ' '(^|, )libfontconfig1:armhf '
# Its panelsim is the armhf one; its libraries are never this machine's.
mkdir "$work/armhf-files"
dpkg-deb -x "$armhf" "$work/armhf-files"
LC_ALL=C readelf -h "$work/armhf-files/usr/lib/MacroToolkit/armhf/bin/panelsim" | grep -q 'Machine: *ARM$' ||
  fail "the armhf package's panelsim is no ARM program"
dpkg-deb -f "$armhf" Depends | tr ',' '\n' | grep -E '^ ?lib' | grep -v ':armhf' &&
  fail "the armhf package depends on libraries of this machine's architecture"

# apt-get installs them together: no file is in two of them.
for package in $packages; do
  dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d >"$work/shared"
[ ! -s "$work/shared" ] || fail "files in two packages: $(cat "$work/shared")"
echo "debian_packages.sh: the packages hold their parts and declare what they need"
