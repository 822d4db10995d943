#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the main job: burns the
# frame-number strip into every picture of FILE.avi (or of a generated demo
# file), writing "<name> with Time Code.avi" beside it, and shows the result.
set -euo pipefail
src=""
[ $# -ge 1 ] && src=$(realpath -- "$1")
cd "$(dirname "$0")"
. scripts/deps.sh
vantrel_install_deps

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target vantrel-cli -j "$(nproc)" >/dev/null
cli=build/release/src/vantrel-cli

if [ -z "$src" ]; then
  mkdir -p build/demo
  src=$PWD/build/demo/demo.avi
  if [ ! -f "$src" ]; then
    echo "Making a demo file: 720 x 576, 100 pictures, IYUV with audio"
    ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 \
      -frames:v 100 -shortest -pix_fmt yuv420p -c:v rawvideo -vtag I420 -c:a pcm_s16le "$src"
  fi
fi
out="${src%.*} with Time Code.avi"

"$cli" burn "$src" -o "$out"
echo
"$cli" info "$out"
echo
# Read the strips back: one row per picture, then the check of the sequence.
"$cli" read "$out"
