#!/usr/bin/env bash
# Makes the compare report shown in the README: a 1280 x 720 file of 100
# pictures burned, sent through a chain that drops, swaps and freezes
# pictures and codes them with libx264, compared with --html, and rendered by
# headless Chromium to docs/compare-report.png.
# VANTREL_CLI names the program (default: build it in build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${VANTREL_CLI:-}
if [ -z "$cli" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_GUI=OFF >/dev/null
  cmake --build build/release --target vantrel-cli -j 2 >/dev/null
  cli=build/release/src/vantrel-cli
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 100 -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/src.avi"
"$cli" burn "$work/src.avi" -o "$work/reference.avi" 2>/dev/null
# Drop 30 and 31, swap 60 and 61, show 80 three times; then a lossy encode.
map=$(seq 0 99 | awk '$1 == 29 || $1 == 30 { print -1; next } $1 == 59 { print 60; next } $1 == 60 { print 59; next } { print }' | tr '\n' ' ')
ff -i "$work/reference.avi" -vf "shuffleframes=${map% },loop=loop=2:size=1:start=77,setpts=N/25/TB" -c:v libx264 -crf 30 "$work/test.mp4"
cli=$(realpath "$cli")
(cd "$work" && "$cli" compare reference.avi test.mp4 --quiet --min-psnr 33 --min-ssim 0.95 --html report.html) || true
profile=$(mktemp -d)
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars --window-size=1060,2050 \
  --screenshot="$PWD/docs/compare-report.png" "$work/report.html" >/dev/null 2>&1
rm -rf "$profile"
echo "docs/compare-report.png"
