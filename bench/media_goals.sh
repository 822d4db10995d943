#!/usr/bin/env bash
# Measures `vantrel-cli read` on decoded inputs against ffmpeg decoding the
# same file: a burnt 1080p H.264 file (the goal: at most 1.2 x the time of
# `ffmpeg -i FILE -f null -`), the same for 1080p ProRes 4:2:2 10-bit (shifted
# to 8 bits on the way, for information), and peak memory on the file and on
# one four times as long (the goal: bounded by a few pictures, whatever the
# length). Times are the best of 3 runs, the file in the page cache.
#   bench/media_goals.sh [VANTREL_CLI]    (default: builds build/release)
#   VANTREL_BENCH_FRAMES=200 (pictures of the 1080p files)
# Prints one line per measure and exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
if [ -n "${1:-}" ]; then cli=$(realpath "$1"); else cli=$(bench_cli); fi
frames=${VANTREL_BENCH_FRAMES:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=0

ff() { ffmpeg -v error -nostdin -y "$@"; }
# best EXIT COMMAND...: the shortest wall time of 3 runs, in seconds, or
# "failed" (and the goal missed) when a run exits otherwise than EXIT.
best() {
  local want=$1 b="" t0 t1 t rc
  shift
  for _ in 1 2 3; do
    rc=0
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || rc=$?; t1=$(date +%s.%N)
    if [ "$rc" != "$want" ]; then
      echo "${*:1:2}: exit $rc, not $want" >&2
      echo failed
      return
    fi
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}
# peak EXIT COMMAND...: maximum resident set size in KB, or "failed" when the
# run exits otherwise than EXIT.
peak() {
  local want=$1 rc=0
  shift
  /usr/bin/time -f %M "$@" >/dev/null 2>"$work/time" || rc=$?
  if [ "$rc" != "$want" ]; then
    echo "${*:1:2}: exit $rc, not $want" >&2
    echo failed
    return
  fi
  tail -1 "$work/time"
}
# A burnt file reads complete (exit 0); four copies one after the other repeat
# its numbers (exit 3).

ff -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" -pix_fmt yuv420p -c:v rawvideo -vtag I420 \
  "$work/src.avi"
"$cli" burn "$work/src.avi" -o "$work/burnt.avi" 2>/dev/null
ff -i "$work/burnt.avi" -c:v libx264 -preset veryfast -crf 20 "$work/h264.mp4"
ff -i "$work/burnt.avi" -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le "$work/prores.mov"
rm -f "$work/src.avi" "$work/burnt.avi"
ff -stream_loop 3 -i "$work/h264.mp4" -c copy "$work/long.mp4"

echo "== speed: read against ffmpeg's decode (1920x1080, $frames pictures, best of 3)"
for file in h264.mp4 prores.mov; do
  cat "$work/$file" >/dev/null
  rc=0
  "$cli" read "$work/$file" --quiet >"$work/summary" 2>/dev/null || rc=$?
  got=$(awk '/^read:/ { print $2 }' "$work/summary")
  t_ff=$(best 0 ffmpeg -v error -nostdin -i "$work/$file" -f null -)
  t_read=$(best 0 "$cli" read "$work/$file" --quiet)
  t_search=$(best 0 "$cli" read "$work/$file" --quiet --search)
  ratio=$(awk -v a="$t_read" -v b="$t_ff" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }')
  ratio_search=$(awk -v a="$t_search" -v b="$t_ff" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }')
  # Every picture read, exit 0, whatever the speed goal.
  verdict=info
  if [ "$rc" != 0 ] || [ "$got" != "$frames" ] || [[ "$t_ff $t_read $t_search" == *failed* ]]; then
    verdict=FAIL; missed=1
  elif [ "$file" = h264.mp4 ]; then
    if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.2) }'; then verdict=PASS
    else verdict=FAIL; missed=1; fi
  fi
  printf '%-11s ffmpeg -f null %6s s  read %6s s (x%s, %s/%s read, exit %s)  read --search %6s s (x%s)  %s\n' \
    "$file" "$t_ff" "$t_read" "$ratio" "$got" "$frames" "$rc" "$t_search" "$ratio_search" "$verdict"
done

echo "== memory: peak resident size, $frames pictures and 4 x as many (one 1080p I420 picture: 3038 KB)"
for opts in "--quiet" "--csv"; do
  short=$(peak 0 "$cli" read "$work/h264.mp4" $opts)
  long=$(peak 3 "$cli" read "$work/long.mp4" $opts)
  ff_peak=$(peak 0 ffmpeg -v error -nostdin -i "$work/long.mp4" -f null -)
  verdict=FAIL growth=-
  if [[ "$short $long $ff_peak" != *failed* ]]; then
    growth=$((long - short))
    [ "$growth" -le 3038 ] && verdict=PASS
  fi
  [ "$verdict" = PASS ] || missed=1
  printf 'read %-8s %7s KB, 4 x long %7s KB (growth %5s KB; ffmpeg -f null %7s KB)  %s\n' "$opts" "$short" "$long" \
    "$growth" "$ff_peak" "$verdict"
done

if [ "$missed" -ne 0 ]; then
  echo "Some media goals missed."
  exit 1
fi
echo "All media goals met."
