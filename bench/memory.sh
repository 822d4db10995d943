#!/usr/bin/env bash
# Peak memory (max RSS) of info, burn and read at picture sizes up to the
# largest ffmpeg makes, 16000 x 16000 (16384 is accepted). Goals: info and burn under 64 MB at any
# size; read under one luma plane plus 32 MB.
# Usage: bench/memory.sh [BUILD_DIR]   (default build/release, built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
printf '%-12s %10s %10s %10s %14s\n' size info_MB burn_MB read_MB read_goal_MB
for size in 1920x1080 4096x4096 16000x16000; do
  w=${size%x*} h=${size#*x}
  src=$work/$size.avi
  ffmpeg -v error -f lavfi -i "color=c=gray:size=$size:rate=25" -frames:v 2 -pix_fmt yuv420p \
    -c:v rawvideo -vtag I420 "$src"
  info=$(peak_kb "$cli" info "$src")
  burn=$(peak_kb "$cli" burn "$src" -o "$work/out.avi")
  read=$(peak_kb "$cli" read "$work/out.avi")
  rm -f "$src" "$work/out.avi"
  printf '%-12s %10.1f %10.1f %10.1f %14.1f\n' "$size" "$(echo "$info/1024" | bc -l)" \
    "$(echo "$burn/1024" | bc -l)" "$(echo "$read/1024" | bc -l)" "$(echo "$w*$h/1048576 + 32" | bc -l)"
done
