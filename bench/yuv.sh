#!/usr/bin/env bash
# Times burning Y4M files in place against cp of the same file, pair by pair
# in one run, on /dev/shm: 1080p 8-bit 4:2:0 (200 pictures, ~620 MB) and
# 10-bit 4:2:0 (100 pictures, ~620 MB). Prints the medians of 5 runs each
# and their ratio.
# Goal: burn at most 1.1 x cp at both depths.
# Usage: bench/yuv.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when a goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
runs=5
ok=1
for case in "yuv420p 200" "yuv420p10le 100"; do
  read -r format pictures <<<"$case"
  src=$work/src.y4m
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v "$pictures" -pix_fmt "$format" -strict -1 "$src"
  burns=() cps=()
  for i in $(seq $runs); do
    a=$(now); "$cli" burn "$src" -o "$work/out.y4m" 2>/dev/null; b=$(now)
    burns+=("$(echo "$b - $a" | bc -l)"); rm -f "$work"/out*
    a=$(now); cp "$src" "$work/out-cp.y4m"; b=$(now)
    cps+=("$(echo "$b - $a" | bc -l)"); rm -f "$work"/out*
  done
  burn=$(median "${burns[@]}") cp=$(median "${cps[@]}")
  met=$(echo "$burn <= 1.1 * $cp" | bc -l)
  printf '%-12s %s, %3d pictures: burn %6.3f s, cp %6.3f s, burn / cp = %.2f (goal <= 1.1: %s)\n' "$format" \
    "$(du -h "$src" | cut -f1)" "$pictures" "$burn" "$cp" "$(echo "$burn / $cp" | bc -l)" \
    "$([ "$met" = 1 ] && echo "goal met" || echo "GOAL MISSED")"
  [ "$met" = 1 ] || ok=0
  rm -f "$src"
done
[ $ok = 1 ]
