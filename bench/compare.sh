#!/usr/bin/env bash
# Times `vantrel-cli compare` against ffmpeg computing psnr and ssim of the
# same pairs in one run, on two aligned 1080p IYUV AVI files of 100 pictures
# (the burned reference and its libx264 CRF 23 round trip) on /dev/shm, and
# checks that both give the same numbers. Also shows what a decoded (FFV1)
# reference costs, and the peak memory of each run.
# Usage: bench/compare.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when compare is slower than ffmpeg or a number differs.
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
echo "reference and test: $frames pictures 1920x1080, IYUV AVI ($(du -h "$work/ref.avi" | cut -f1) each)"

# best SECONDS-VAR RSS-VAR COMMAND...: the fastest of three runs and its peak memory in MB.
best() {
  local -n seconds=$1 rss=$2
  shift 2
  seconds=999999
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r s m <"$work/time"
    if awk -v s="$s" -v b="$seconds" 'BEGIN { exit !(s < b) }'; then seconds=$s; rss=$((m / 1024)); fi
  done
}

best t_ff m_ff ffmpeg -v error -nostdin -i "$work/test.avi" -i "$work/ref.avi" \
  -lavfi "[0][1]psnr=stats_file=$work/psnr.log;[0][1]ssim=stats_file=$work/ssim.log" -f null -
best t_cmp m_cmp "$cli" compare "$work/ref.avi" "$work/test.avi" --quiet
best t_mkv m_mkv "$cli" compare "$work/ref.mkv" "$work/test.avi" --quiet
printf '%-44s %7.2f s  %5d MB\n' "ffmpeg psnr + ssim" "$t_ff" "$m_ff"
printf '%-44s %7.2f s  %5d MB  (%.2f x ffmpeg)\n' "vantrel-cli compare (IYUV AVI reference)" "$t_cmp" "$m_cmp" \
  "$(echo "$t_cmp / $t_ff" | bc -l)"
printf '%-44s %7.2f s  %5d MB  (%.2f x ffmpeg)\n' "vantrel-cli compare (FFV1 MKV reference)" "$t_mkv" "$m_mkv" \
  "$(echo "$t_mkv / $t_ff" | bc -l)"

# The same numbers: largest differences per metric over all pictures.
"$cli" compare "$work/ref.avi" "$work/test.avi" --csv >"$work/rows.csv" 2>/dev/null || true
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
echo "rows $rows; largest difference to ffmpeg: PSNR $dp dB, SSIM $ds"
ok=1
awk -v a="$t_cmp" -v b="$t_ff" 'BEGIN { exit !(a <= b) }' || { echo "MISSED: compare is slower than ffmpeg"; ok=0; }
awk -v r="$rows" -v n="$frames" -v p="$dp" -v s="$ds" 'BEGIN { exit !(r == n && p <= 0.01 && s <= 0.0005) }' ||
  { echo "MISSED: the numbers differ from ffmpeg's"; ok=0; }
[ $ok = 1 ] && echo "goals met"
[ $ok = 1 ]
