#!/usr/bin/env bash
# Times burning Y4M files in place against cp of the same file on /dev/shm:
# 1080p 8-bit 4:2:0 (200 pictures, ~620 MB) and 10-bit 4:2:0 (100 pictures,
# ~620 MB). Each pair runs both commands, in turn burn first and cp first, timed
# the same way; the outputs are removed between the timed runs, never inside.
# Prints the medians and ranges of both and of the ratio of each pair.
# Goal: the median ratio burn / cp at most 1.1 at both depths.
# Usage: bench/yuv.sh [BUILD_DIR] [PAIRS]   (default build/release, built if
# missing; 21 pairs: where the machine's speed drifts by a third from minute
# to minute, fewer leave the median ratio as unsure as the goal's margin)
# Exits 1 when a goal is missed (and non-zero when a run fails).
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
cd "$(dirname "$0")/.."
. bench/cli.sh
. bench/pairs.sh
cli=$(bench_cli "${1:-}")
pairs=${2:-21}
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

burn() { timed "$cli" burn "$src" -o "$work/out.y4m"; rm -f "$work/out.y4m"; }
copy() { timed cp "$src" "$work/out.y4m"; rm -f "$work/out.y4m"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $pairs pairs each"
ok=1
for case in "yuv420p 200" "yuv420p10le 100"; do
  read -r format pictures <<<"$case"
  src=$work/src.y4m
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v "$pictures" -pix_fmt "$format" -strict -1 "$src"
  run_pairs burn copy "$pairs"
  ratio=$(median "${ratios[@]}")
  met=$(echo "$ratio <= 1.1" | bc -l)
  printf '%-12s %s, %3d pictures: burn %.3f s (%s), cp %.3f s (%s), burn / cp = %.2f (%s pairs; goal <= 1.1: %s)\n' \
    "$format" "$(du -h "$src" | cut -f1)" "$pictures" "$(median "${times_a[@]}")" "$(range %.3f "${times_a[@]}")" \
    "$(median "${times_b[@]}")" "$(range %.3f "${times_b[@]}")" "$ratio" "$(range %.2f "${ratios[@]}")" \
    "$([ "$met" = 1 ] && echo "goal met" || echo "GOAL MISSED")"
  [ "$met" = 1 ] || ok=0
  rm -f "$src"
done
[ $ok = 1 ]
