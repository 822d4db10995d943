#!/usr/bin/env bash
# Times burning Y4M files in place against cp of the same file on /dev/shm:
# 1080p 8-bit 4:2:0 (200 pictures, ~620 MB) and 10-bit 4:2:0 (100 pictures,
# ~620 MB). Each pair runs both commands, in turn burn first and cp first, timed
# the same way; the outputs are removed between the timed runs, never inside.
# Prints the medians and ranges of both and of the ratio of each pair.
# Goal: the median ratio burn / cp at most 1.1 at both depths.
# Usage: bench/yuv.sh [BUILD_DIR] [PAIRS]   (default build/release, built if
# missing; 11 pairs)
# Exits 1 when a goal is missed (and non-zero when a run fails).
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
pairs=${2:-11}
work=$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Wall seconds of one command, its outputs thrown away; no process is forked
# for the clock, so both commands carry the same small overhead.
timed() {
  local a=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  echo "$EPOCHREALTIME - $a" | bc -l
}
burn() { timed "$cli" burn "$src" -o "$work/out.y4m"; rm -f "$work/out.y4m"; }
copy() { timed cp "$src" "$work/out.y4m"; rm -f "$work/out.y4m"; }
sorted() { printf '%s\n' "$@" | sort -g; }
median() { sorted "$@" | sed -n "$((($# + 1) / 2))p"; }
# range FORMAT VALUES...: the smallest and the largest value.
range() {
  local format=$1
  shift
  printf "$format-$format" "$(sorted "$@" | head -1)" "$(sorted "$@" | tail -1)"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $pairs pairs each"
ok=1
for case in "yuv420p 200" "yuv420p10le 100"; do
  read -r format pictures <<<"$case"
  src=$work/src.y4m
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v "$pictures" -pix_fmt "$format" -strict -1 "$src"
  # One untimed run of each so that neither pays for a cold start.
  burn >/dev/null
  copy >/dev/null
  burns=() cps=() ratios=()
  for i in $(seq "$pairs"); do
    if ((i % 2)); then
      b=$(burn)
      c=$(copy)
    else
      c=$(copy)
      b=$(burn)
    fi
    burns+=("$b") cps+=("$c") ratios+=("$(echo "$b / $c" | bc -l)")
  done
  ratio=$(median "${ratios[@]}")
  met=$(echo "$ratio <= 1.1" | bc -l)
  printf '%-12s %s, %3d pictures: burn %.3f s (%s), cp %.3f s (%s), burn / cp = %.2f (%s pairs; goal <= 1.1: %s)\n' \
    "$format" "$(du -h "$src" | cut -f1)" "$pictures" "$(median "${burns[@]}")" "$(range %.3f "${burns[@]}")" \
    "$(median "${cps[@]}")" "$(range %.3f "${cps[@]}")" "$ratio" "$(range %.2f "${ratios[@]}")" \
    "$([ "$met" = 1 ] && echo "goal met" || echo "GOAL MISSED")"
  [ "$met" = 1 ] || ok=0
  rm -f "$src"
done
[ $ok = 1 ]
