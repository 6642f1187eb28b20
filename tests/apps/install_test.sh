#!/usr/bin/env bash
# The installed layout: cmake --install into a fresh prefix, the prefix then moved, and the programs
# run from their new place and through a symbolic link elsewhere must still find their plug-in; the
# library example (examples/unwrap) builds against the moved prefix by its CMake package and by
# pkg-config, and unwraps its cube in one piece.
# usage: install_test.sh BUILD_DIR WORK_DIR [PYTHON]   (PYTHON when the Python module is built)
set -euo pipefail
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
build=$1
work=$2
python=${3:-}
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
# Programs built here without the sanitizers load an instrumented library after their runtimes.
preload=()
if [[ -n ${PLENVORA_PYTHON_PRELOAD:-} ]]; then
  preload=(env "LD_PRELOAD=$PLENVORA_PYTHON_PRELOAD" ASAN_OPTIONS=detect_leaks=0)
fi
[[ -f $root/include/plenvora/plenvora.h ]] || fail "include/plenvora/plenvora.h missing"
cmake -S "$examples/unwrap" -B "$work/example" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
  fail "the example does not configure against the installed package"
cmake --build "$work/example" >/dev/null || fail "the example does not build against the installed package"
pc=$(PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config --cflags --libs plenvora) || fail "pkg-config does not find plenvora"
# shellcheck disable=SC2086
${CXX:-c++} -std=c++20 "$examples/unwrap/main.cpp" $pc -o "$work/example/by_pkg_config" ||
  fail "the example does not build with pkg-config's flags"
for exe in "$work/example/unwrap_example" "$work/example/by_pkg_config"; do
  out=$(LD_LIBRARY_PATH=$root/lib "${preload[@]}" "$exe") || fail "$exe failed"
  [[ $(grep -c '^vt ' <<<"$out") == 24 ]] || fail "$exe did not give a UV to each of the 24 corners: $out"
  grep -q '^# 1 piece(s)$' <<<"$out" || fail "$exe did not unwrap the cube in one piece: $out"
done
if [[ -n $python ]]; then
  PYTHONPATH=$root/lib/python3/dist-packages "${preload[@]}" "$python" -c '
import numpy as np, plenvora
r = plenvora.unwrap(np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float), np.array([[0, 1, 2, 3]]))
assert r["uv"].shape == (1, 4, 2), r
assert plenvora.plugin_folder().startswith("'"$root"'/lib/plenvora/plugins"), plenvora.plugin_folder()
' || fail "the installed Python module could not unwrap"
fi
rm -rf "$work"
