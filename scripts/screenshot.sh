#!/usr/bin/env bash
# Starts `vantrel FILE` on a virtual X server and saves what the screen shows
# to docs/screenshot.png. Without FILE a 720 x 576 test file is made first.
# VANTREL names the program (default: build it in build/release).
set -euo pipefail
src=""
[ $# -ge 1 ] && src=$(realpath -- "$1")
cd "$(dirname "$0")/.."
. scripts/deps.sh
vantrel_install_deps

program=${VANTREL:-}
if [ -z "$program" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target vantrel -j "$(nproc)" >/dev/null
  program=build/release/src/vantrel
fi
if [ -z "$src" ]; then
  mkdir -p build/demo
  src=$PWD/build/demo/screenshot.avi
  [ -f "$src" ] || ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 50 \
    -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$src"
fi
mkdir -p docs
out=$PWD/docs/screenshot.png

# Inside the X session: start the program, wait until it has drawn, grab the screen.
session='"$1" -geometry 1280x900+0+0 "$2" & pid=$!
sleep "${SCREENSHOT_DELAY:-4}"
ffmpeg -v error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 "$3"
kill "$pid"; wait "$pid" 2>/dev/null || true'
xvfb-run -a -s "-screen 0 1280x900x24" bash -c "$session" _ "$PWD/$program" "$src" "$out"
echo "$out"
