#!/bin/sh
# compare_demo_frames.sh NATIVE_PANELSIM NATIVE_PLUGINS PANELSIM PLUGINS FRAME_COMPARE WORK_DIR
#
# Runs the demo project in both simulators, the native one on the native plug-ins and this
# build's on its own (the shipped armhf plug-ins under qemu-arm), and checks that every frame is
# pixel for pixel the same. Exits 77 (skipped) when the native build is not there.
set -eu
native=$1 native_plugins=$2 panelsim=$3 plugins=$4 compare=$5 work=$6
project=$(dirname "$0")/../../examples/demo/demo.toml
if [ ! -x "$native" ]; then
  echo "no native panelsim at $native: build the native preset first"
  exit 77
fi
rm -rf "$work"
"$native" run "$project" chainplot1 --plugin-dir "$native_plugins" --output "$work/native" >/dev/null
$panelsim run "$project" chainplot1 --plugin-dir "$plugins" --output "$work/this" >/dev/null
count=0
for frame in "$work/native/frames/"*.png; do
  name=$(basename "$frame")
  $compare "$frame" "$work/this/frames/$name" || { echo "frame $name differs"; exit 1; }
  count=$((count + 1))
done
[ "$(ls "$work/this/frames" | wc -l)" -eq "$count" ] || { echo "the runs wrote different frames"; exit 1; }
[ "$count" -gt 0 ] || { echo "the native run wrote no frames"; exit 1; }
echo "$count frames pixel-identical"
