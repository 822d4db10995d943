#!/usr/bin/env bash
# Times the main job against cp on one 1080p IYUV file of 200 pictures
# (~620 MB) on /dev/shm: vantrel-cli burn (all pictures) and cp of the same
# file in pairs, in turn burn first and cp first, the outputs removed outside
# the timing; then ffmpeg burning a comparable box into rawvideo I420, for
# scale only (it decodes and encodes every picture where burn copies in the
# kernel and rewrites only the strip's rows), and burn's peak memory.
# Goals: the median ratio burn / cp at most 1.05, peak memory under 64 MB.
# Usage: bench/writer.sh [BUILD_DIR] [PAIRS]   (default build/release, built
# if missing; 21 pairs)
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
src=$work/src.avi
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 200 -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$src"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); source: $(du -h "$src" | cut -f1), 200 pictures 1920x1080, $pairs pairs"

burn() { timed "$cli" burn "$src" -o "$work/out.avi"; rm -f "$work/out.avi"; }
copy() { timed cp "$src" "$work/out.avi"; rm -f "$work/out.avi"; }
ffmpeg_box() {
  timed ffmpeg -v error -y -i "$src" -vf "drawbox=x=468:y=1003:w=984:h=24:color=white:t=fill" \
    -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/out.avi"
  rm -f "$work/out.avi"
}

run_pairs burn copy "$pairs"
ratio=$(median "${ratios[@]}")
ffmpegs=()
for i in 1 2 3; do ffmpegs+=("$(ffmpeg_box)"); done
mem=$( { /usr/bin/time -v "$cli" burn "$src" -o "$work/out.avi" 2>&1 >/dev/null; } | awk -F': ' '/Maximum resident/ {print $2}')

verdict() { if [ "$1" = 1 ]; then echo "goal met"; else echo "GOAL MISSED"; fi; }
ok=1
met=$(echo "$ratio <= 1.05" | bc -l)
printf 'burn %.3f s (%s), cp %.3f s (%s), burn / cp = %.2f (%s pairs; goal <= 1.05: %s)\n' \
  "$(median "${times_a[@]}")" "$(range %.3f "${times_a[@]}")" "$(median "${times_b[@]}")" \
  "$(range %.3f "${times_b[@]}")" "$ratio" "$(range %.2f "${ratios[@]}")" "$(verdict "$met")"
[ "$met" = 1 ] || ok=0
printf 'ffmpeg %.3f s (median of 3), burn / ffmpeg = %.2f (no goal: ffmpeg decodes and encodes every picture)\n' \
  "$(median "${ffmpegs[@]}")" "$(echo "$(median "${times_a[@]}") / $(median "${ffmpegs[@]}")" | bc -l)"
met=$((mem < 64 * 1024))
echo "burn peak memory: $((mem / 1024)) MB (goal < 64 MB: $(verdict "$met"))"
[ "$met" = 1 ] || ok=0
[ $ok = 1 ]
