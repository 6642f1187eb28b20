#!/usr/bin/env bash
# The installed layout: cmake --install into a fresh prefix, the prefix then moved, and the programs
# run from their new place and through a symbolic link elsewhere must still find their plug-in.
# usage: install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
root=$work/moved

fail() {
  echo "install test: $*" >&2
  exit 1
}
[[ -x $root/bin/plenvora ]] || fail "bin/plenvora missing"
[[ -f $root/lib/plenvora/plugins/plenvora/plenvora.so ]] || fail "the plug-in module is not in lib/plenvora/plugins/plenvora"
[[ -d $root/lib/plenvora/plugins/plenvora/res/strings ]] || fail "the plug-in's resources are not beside it"
if [[ -x $build/bin/plenvora-studio ]]; then
  [[ -x $root/bin/plenvora-studio ]] || fail "bin/plenvora-studio was built but not installed"
fi
# Nothing of the build tree is left for the installed program to lean on: no run path into it (debug
# information may still name the build folder, which the loader never reads).
if readelf -d "$root/bin/plenvora" | grep -E "R(UN)?PATH" | grep -q "$build"; then
  fail "bin/plenvora has a run path into the build tree"
fi

mkdir -p "$work/run" "$work/links"
ln -s "$root/bin/plenvora" "$work/links/plenvora"
cd "$work/run"
for exe in "$root/bin/plenvora" "$work/links/plenvora"; do
  rm -f cube.obj cube.seams out.obj
  "$exe" primitive cube --segments 2 -o cube.obj --seams-out cube.seams
  "$exe" unwrap cube.obj --seams cube.seams -o out.obj -q || fail "$exe could not unwrap"
  grep -q '^vt ' out.obj || fail "$exe wrote no texture coordinates"
done
rm -rf "$work"
