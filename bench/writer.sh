#!/usr/bin/env bash
# Times the main job against its peers on one 1080p IYUV file of 200 pictures
# (~620 MB) on /dev/shm, pair by pair in one run: vantrel-cli burn (all
# pictures), cp of the same file, and ffmpeg burning a comparable box into
# rawvideo I420. Prints the times, the ratios and burn's peak memory.
# Goals: burn at most 1.5 x cp, peak memory under 64 MB. ffmpeg is shown for
# scale only: it decodes and encodes every picture where burn copies in the
# kernel and rewrites only the strip's rows.
# Usage: bench/writer.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when a goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/src.avi
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 200 -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$src"
echo "source: $(du -h "$src" | cut -f1), 200 pictures 1920x1080"

now() { date +%s.%N; }
runs=3
t_burn=0 t_cp=0 t_ff=0
for i in $(seq $runs); do
  rm -f "$work"/out*
  a=$(now); "$cli" burn "$src" -o "$work/out.avi" 2>/dev/null; b=$(now)
  t_burn=$(echo "$t_burn + $b - $a" | bc -l); rm -f "$work"/out*
  a=$(now); cp "$src" "$work/out-cp.avi"; b=$(now)
  t_cp=$(echo "$t_cp + $b - $a" | bc -l); rm -f "$work"/out*
  a=$(now)
  ffmpeg -v error -y -i "$src" -vf "drawbox=x=468:y=1003:w=984:h=24:color=white:t=fill" \
    -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/out-ff.avi"
  b=$(now)
  t_ff=$(echo "$t_ff + $b - $a" | bc -l)
done
rm -f "$work"/out*
mem=$( { /usr/bin/time -v "$cli" burn "$src" -o "$work/out.avi" 2>&1 >/dev/null; } | awk -F': ' '/Maximum resident/ {print $2}')
avg() { echo "scale=3; $1 / $runs" | bc -l; }
printf 'burn   %6.3f s\ncp     %6.3f s\nffmpeg %6.3f s\n' "$(avg "$t_burn")" "$(avg "$t_cp")" "$(avg "$t_ff")"
ok=1
verdict() { if [ "$1" = 1 ]; then echo "goal met"; else echo "GOAL MISSED"; fi; }
met=$(echo "$t_burn <= 1.5 * $t_cp" | bc -l)
printf 'burn / cp     = %.2f  (goal <= 1.5: %s)\n' "$(echo "$t_burn / $t_cp" | bc -l)" "$(verdict "$met")"
[ "$met" = 1 ] || ok=0
printf 'burn / ffmpeg = %.2f  (no goal: ffmpeg decodes and encodes every picture)\n' "$(echo "$t_burn / $t_ff" | bc -l)"
met=$((mem < 64 * 1024))
echo "burn peak memory: $((mem / 1024)) MB (goal < 64 MB: $(verdict "$met"))"
[ "$met" = 1 ] || ok=0
[ $ok = 1 ]
