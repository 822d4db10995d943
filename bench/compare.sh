#!/usr/bin/env bash
# Times `vantrel-cli compare` against ffmpeg computing psnr and ssim of the
# same pairs in one run, and checks that both give the same numbers, on /dev/shm:
# the burned 1080p IYUV AVI reference of 100 pictures against its libx264 CRF
# 23 coding as it came out of the coder (an MKV, decoded by both), then
# against that coding decoded back to an IYUV AVI. Also shows what a decoded
# (FFV1) reference costs, and the peak memory of each run.
# Usage: bench/compare.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when compare is slower than ffmpeg on the same pair, a number
# differs, or a run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
cli=$(bench_cli "${1:-}")
frames=${VANTREL_BENCH_FRAMES:-100}
work=$(mktemp -d /dev/shm/vantrel-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -v error -nostdin -y "$@"; }

ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/src.avi"
"$cli" burn "$work/src.avi" -o "$work/ref.avi" 2>/dev/null
ff -i "$work/ref.avi" -c:v libx264 -crf 23 "$work/coded.mkv"
ff -i "$work/coded.mkv" -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/test.avi"
ff -i "$work/ref.avi" -c:v ffv1 "$work/ref.mkv"
echo "reference: $frames pictures 1920x1080, IYUV AVI ($(du -h "$work/ref.avi" | cut -f1)); test: its x264 CRF 23 MKV"
ok=1

# best SECONDS-VAR RSS-VAR COMMAND...: the fastest of three runs and its peak
# memory in MB; SECONDS-VAR is "failed" when a run does not exit 0.
best() {
  local -n seconds=$1 rss=$2
  shift 2
  seconds=999999
  for _ in 1 2 3; do
    local rc=0
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || rc=$?
    if [ "$rc" != 0 ]; then
      echo "MISSED: ${*:1:3}... exit $rc"
      seconds=failed rss=0 ok=0
      return
    fi
    read -r s m <"$work/time"
    if awk -v s="$s" -v b="$seconds" 'BEGIN { exit !(s < b) }'; then seconds=$s; rss=$((m / 1024)); fi
  done
}
# ratio A B: A / B, or "-" when either failed.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

# pair LABEL TEST: compare and ffmpeg on the reference and TEST, timed, and
# every number of every picture against ffmpeg's.
pair() {
  local t_ff m_ff t_cmp m_cmp rc=0
  best t_ff m_ff ffmpeg -v error -nostdin -i "$2" -i "$work/ref.avi" \
    -lavfi "[0][1]psnr=stats_file=$work/psnr.log;[0][1]ssim=stats_file=$work/ssim.log" -f null -
  best t_cmp m_cmp "$cli" compare "$work/ref.avi" "$2" --quiet
  printf '%-44s %7s s  %5d MB\n' "ffmpeg psnr + ssim ($1)" "$t_ff" "$m_ff"
  printf '%-44s %7s s  %5d MB  (%s x ffmpeg)\n' "vantrel-cli compare ($1)" "$t_cmp" "$m_cmp" "$(ratio "$t_cmp" "$t_ff")"
  if [ "$t_cmp" = failed ] || [ "$t_ff" = failed ] || ! awk -v a="$t_cmp" -v b="$t_ff" 'BEGIN { exit !(a <= b) }'; then
    echo "MISSED: compare is not as fast as ffmpeg ($1)"
    ok=0
  fi
  # The same numbers: largest differences per metric over all pictures.
  "$cli" compare "$work/ref.avi" "$2" --csv >"$work/rows.csv" 2>/dev/null || rc=$?
  local diffs rows dp ds
  diffs=$(awk -F'[ :]' '
    FILENAME ~ /psnr/ { for (i = 1; i < NF; i++) if ($i ~ /^psnr_/) p[FNR, $i] = $(i + 1); next }
    FILENAME ~ /ssim/ { for (i = 1; i < NF; i++) if ($i ~ /^(Y|U|V|All)$/) s[FNR, $i] = $(i + 1); next }
    FNR > 1 {
      split($0, c, ","); n = FNR - 1
      d = c[5] - p[n, "psnr_y"]; if (d < 0) d = -d; if (d > dp) dp = d
      d = c[8] - p[n, "psnr_avg"]; if (d < 0) d = -d; if (d > dp) dp = d
      d = c[9] - s[n, "Y"]; if (d < 0) d = -d; if (d > ds) ds = d
      d = c[12] - s[n, "All"]; if (d < 0) d = -d; if (d > ds) ds = d
      rows++
    }
    END { printf "%d %.4f %.6f", rows, dp, ds }' "$work/psnr.log" "$work/ssim.log" "$work/rows.csv")
  read -r rows dp ds <<<"$diffs"
  echo "exit $rc, rows $rows; largest difference to ffmpeg: PSNR $dp dB, SSIM $ds"
  awk -v rc="$rc" -v r="$rows" -v n="$frames" -v p="$dp" -v s="$ds" \
    'BEGIN { exit !(rc == 0 && r == n && p <= 0.01 && s <= 0.0005) }' ||
    { echo "MISSED: the numbers differ from ffmpeg's ($1)"; ok=0; }
}

pair "H.264 MKV test" "$work/coded.mkv"
pair "IYUV AVI test" "$work/test.avi"
best t_mkv m_mkv "$cli" compare "$work/ref.mkv" "$work/coded.mkv" --quiet
printf '%-44s %7s s  %5d MB  (no goal)\n' "vantrel-cli compare (FFV1 reference)" "$t_mkv" "$m_mkv"
[ $ok = 1 ] && echo "goals met"
[ $ok = 1 ]
