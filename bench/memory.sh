#!/usr/bin/env bash
# Peak memory (max RSS) of info, burn and read at picture sizes up to the
# largest ffmpeg makes, 16000 x 16000 (16384 is accepted). Goals: info and burn under 64 MB at any
# size; read under one luma plane plus 32 MB. Then compare's at 1080p and 4K, with an IYUV AVI
# and with an H.264 MP4 reference (shown, no goal: two decoders, the reference's cache of 64 MB
# and the measuring filters).
# Usage: bench/memory.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when a goal is missed or a run does not exit 0.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT

ok=1
# peak_kb COMMAND...: its maximum resident set size in KB; a run that exits
# otherwise than 0 stops the bench.
peak_kb() {
  local rc=0
  /usr/bin/time -f %M "$@" >/dev/null 2>"$work/time" || rc=$?
  if [ "$rc" != 0 ]; then
    echo "FAILED: ${*:1:2} exit $rc" >&2
    exit 1
  fi
  tail -1 "$work/time"
}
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
  met=$(echo "$info < 64 * 1024 && $burn < 64 * 1024 && $read < $w * $h / 1024 + 32 * 1024" | bc -l)
  [ "$met" = 1 ] || ok=0
  printf '%-12s %10.1f %10.1f %10.1f %14.1f  %s\n' "$size" "$(echo "$info/1024" | bc -l)" \
    "$(echo "$burn/1024" | bc -l)" "$(echo "$read/1024" | bc -l)" "$(echo "$w*$h/1048576 + 32" | bc -l)" \
    "$([ "$met" = 1 ] && echo "goals met" || echo "GOAL MISSED")"
done

printf '\n%-12s %16s %16s\n' size compare_avi_MB compare_mp4_MB
for size in 1920x1080 3840x2160; do
  ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 50 -pix_fmt yuv420p \
    -c:v rawvideo -vtag I420 "$work/src.avi"
  "$cli" burn "$work/src.avi" -o "$work/ref.avi" 2>/dev/null
  ffmpeg -v error -i "$work/ref.avi" -c:v libx264 -crf 18 -g 25 -bf 3 -preset veryfast "$work/ref.mp4"
  ffmpeg -v error -i "$work/ref.mp4" -c:v libx264 -crf 28 -preset veryfast "$work/test.mp4"
  avi=$(peak_kb "$cli" compare "$work/ref.avi" "$work/test.mp4" --quiet)
  mp4=$(peak_kb "$cli" compare "$work/ref.mp4" "$work/test.mp4" --quiet)
  rm -f "$work"/src.avi "$work"/ref.* "$work/test.mp4"
  printf '%-12s %16.1f %16.1f\n' "$size" "$(echo "$avi/1024" | bc -l)" "$(echo "$mp4/1024" | bc -l)"
done
[ $ok = 1 ] || { echo "Some memory goals missed."; exit 1; }
echo "All memory goals met (info and burn under 64 MB, read under a luma plane + 32 MB)."
