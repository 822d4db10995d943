#!/usr/bin/env bash
# Times burning a ProRes 422 HQ 10-bit 1080p master (50 pictures) into an
# FFV1 copy against ffmpeg writing FFV1 with the same settings (its
# defaults, as the copy uses), pair by pair in one run on /dev/shm. Prints
# the medians of 5 runs each and their ratio.
# Goal: burn at most 1.0 x ffmpeg.
# Usage: bench/lossless.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when the goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
runs=5
src=$work/master.mov
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 50 -c:v prores_ks -profile:v 3 \
  -pix_fmt yuv422p10le "$src"
burns=() ffs=()
for i in $(seq $runs); do
  a=$(now); "$cli" burn "$src" -o "$work/out.mkv" 2>/dev/null; b=$(now)
  burns+=("$(echo "$b - $a" | bc -l)"); rm -f "$work"/out*
  a=$(now); ffmpeg -v error -i "$src" -c:v ffv1 "$work/out-ffmpeg.mkv"; b=$(now)
  ffs+=("$(echo "$b - $a" | bc -l)"); rm -f "$work"/out*
done
burn=$(median "${burns[@]}") ff=$(median "${ffs[@]}")
met=$(echo "$burn <= 1.0 * $ff" | bc -l)
printf 'ProRes 1080p 10-bit 4:2:2, 50 pictures, to FFV1: burn %6.3f s, ffmpeg %6.3f s, burn / ffmpeg = %.2f (goal <= 1.0: %s)\n' \
  "$burn" "$ff" "$(echo "$burn / $ff" | bc -l)" "$([ "$met" = 1 ] && echo "goal met" || echo "GOAL MISSED")"
[ "$met" = 1 ]
