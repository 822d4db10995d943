#!/usr/bin/env bash
# Times read on a 1080p H.264 MP4 of 10 s (250 pictures) with the audio mark
# in AAC 96 kb/s sound, against read on the same video without its sound (the
# same packets, -c:v copy -an), alternated run by run on /dev/shm; prints the
# median wall and CPU times, their ratios and the offset read (sound moved
# 120 ms late by the chain).
# Goal: finding the marks adds at most 10 % to read's time.
# Usage: bench/av_offset.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when the goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=duration=11 -frames:v 250 \
  -pix_fmt yuv420p -c:v rawvideo -vtag I420 -c:a pcm_s16le -ac 2 -ar 48000 "$work/src.avi"
"$cli" burn --audio-mark "$work/src.avi" -o "$work/marked.avi" 2>/dev/null
rm "$work/src.avi"
ffmpeg -v error -i "$work/marked.avi" -af adelay=120:all=1 -c:v libx264 -preset veryfast -crf 20 \
  -c:a aac -b:a 96k "$work/sound.mp4"
rm "$work/marked.avi"
ffmpeg -v error -i "$work/sound.mp4" -c:v copy -an "$work/silent.mp4"
"$cli" read -q "$work/sound.mp4" 2>/dev/null | grep '^av '
runs=${VANTREL_BENCH_RUNS:-7}
for i in $(seq "$runs"); do
  for mode in silent sound; do
    # wall, user + system
    { /usr/bin/time -f "$mode %e %U %S" "$cli" read -q "$work/$mode.mp4" 2>&1 >/dev/null; } | tail -1
  done
done >"$work/times"
median() { awk -v m="$1" -v c="$2" '$1 == m { print (c == 2 ? $2 : $3 + $4) }' "$work/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
sw=$(median silent 2) mw=$(median sound 2) sc=$(median silent 3) mc=$(median sound 3)
wall=$(echo "scale=3; $mw / $sw" | bc -l) cpu=$(echo "scale=3; $mc / $sc" | bc -l)
printf 'read without sound  wall %5.2f s  cpu %5.2f s\nread with marks     wall %5.2f s  cpu %5.2f s\nratio               wall %5.2f x   cpu %5.2f x (goal <= 1.1 x)\n' \
  "$sw" "$sc" "$mw" "$mc" "$wall" "$cpu"
[ "$(echo "$wall <= 1.1" | bc -l)" = 1 ] || { echo "goal missed"; exit 1; }
