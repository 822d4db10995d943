#!/usr/bin/env bash
# Times burn with and without --audio-mark on one 1080p IYUV file of 100
# pictures with 16-bit stereo 48 kHz PCM on /dev/shm, alternated run by run;
# prints the median wall and CPU times and their ratios.
# Goal: burn --audio-mark at most 1.1 x burn.
# Usage: bench/audio_mark.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when the goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/src.avi
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=duration=5 -frames:v 100 \
  -pix_fmt yuv420p -c:v rawvideo -vtag I420 -c:a pcm_s16le -ac 2 -ar 48000 "$src"
runs=9
for i in $(seq $runs); do
  for mode in plain mark; do
    args=(); [ $mode = mark ] && args=(--audio-mark)
    # wall, user + system
    { /usr/bin/time -f "$mode %e %U %S" "$cli" burn "${args[@]}" "$src" -o "$work/out.avi" 2>&1 >/dev/null; } | tail -1
    rm -f "$work/out.avi"
  done
done >"$work/times"
median() { awk -v m="$1" -v c="$2" '$1 == m { print (c == 2 ? $2 : $3 + $4) }' "$work/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
pw=$(median plain 2) mw=$(median mark 2) pc=$(median plain 3) mc=$(median mark 3)
wall=$(echo "scale=3; $mw / $pw" | bc -l) cpu=$(echo "scale=3; $mc / $pc" | bc -l)
printf 'burn               wall %5.2f s  cpu %5.2f s\nburn --audio-mark  wall %5.2f s  cpu %5.2f s\nratio              wall %5.2f x   cpu %5.2f x (goal <= 1.1 x)\n' \
  "$pw" "$pc" "$mw" "$mc" "$wall" "$cpu"
[ "$(echo "$wall <= 1.1" | bc -l)" = 1 ] || { echo "goal missed"; exit 1; }
