#!/bin/sh
# install_prefix.sh NATIVE_BUILD ARMHF_BUILD WORK_DIR
#
# The toolkit installed as a user installs it without the Debian packages: the native build and
# the armhf part of the armhf build with `cmake --install` into one prefix, which then moves to
# WORK_DIR/prefix (the first removed): nothing may depend on where it was installed, and nothing
# it holds may name either build tree.
set -eu
native=$1 armhf=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$native" --prefix "$work/installed" >"$work/install.log"
cmake --install "$armhf" --prefix "$work/installed" >>"$work/install.log"
mv "$work/installed" "$work/prefix"
for installed in bin/panelsim bin/panelsim-armhf lib/MacroToolkit/armhf/bin/panelsim lib/MacroToolkit/armhf/panel-env \
                 lib/cmake/MacroToolkit/MacroScenarios.cmake lib/MacroToolkit/armhf/macro_runtime/crc16.cpp.o \
                 share/doc/MacroToolkit/ci.md share/doc/MacroToolkit/examples/outside/CMakeLists.txt; do
  if [ ! -e "$work/prefix/$installed" ]; then
    echo "install_prefix.sh: the install holds no $installed" >&2
    exit 1
  fi
done
for tree in "$native" "$armhf"; do
  if grep -rlF "$tree" "$work/prefix/lib/cmake" "$work/prefix/bin/panelsim-armhf"; then
    echo "install_prefix.sh: the files above name the build tree $tree" >&2
    exit 1
  fi
done
# Each installed panelsim loads its modules from the prefix: serve gets as far as the project file.
for panelsim in bin/panelsim bin/panelsim-armhf; do
  answer=$("$work/prefix/$panelsim" serve "$work/none.toml" 2>&1) || true
  case $answer in
    *"none.toml: cannot open the project file"*) ;;
    *) echo "install_prefix.sh: the installed $panelsim serve answered: $answer" >&2
       exit 1 ;;
  esac
done
