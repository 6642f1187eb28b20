#!/bin/bash
# Frame times of the desktop app turning the camera around a 200,000-quad torus (1000 x 200, the
# primitive's seams) in a real window under a virtual display, with the OpenGL view and with the
# software rasterizer, for each llvmpipe thread count given (default: what the machine gives).
# Prints the app's own lines: median, mean and slowest frame, the main thread's CPU time a frame,
# what the view keeps on the card, and one seam click. Never pass/fail.
#   bench/studio/orbit.sh [BUILD] [FRAMES] [THREADS...]    (BUILD default build/studio)
set -eu
build=${1:-build/studio}
frames=${2:-120}
[ $# -ge 2 ] && shift 2 || shift $#
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/plenvora" primitive torus --around 1000 --tube-around 200 -o "$work/torus.obj" --seams-out "$work/torus.seams"
run() {
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bin/plenvora-studio" "$work/torus.obj" --seams "$work/torus.seams" \
    --measure-orbit "$frames" "$@" 2>&1 | grep -E 'orbit|kept|click'
}
for threads in "${@:-}"; do
  if [ -n "$threads" ]; then export LP_NUM_THREADS="$threads"; echo "LP_NUM_THREADS=$threads"; else echo "LP_NUM_THREADS unset ($(nproc) cores)"; fi
  echo "OpenGL view:"; run
  echo "software view:"; run --software-view
done
