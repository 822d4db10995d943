#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on a copy of its seed corpus: for the AVI
# walk and the writer the builder's seeds, small AVIs ffmpeg writes (its own
# index chunks, audio tracks) and the inputs in tests/data that once broke
# something; for the media and y4m targets small Y4M files ffmpeg makes; the strip
# target draws its own strips and starts from nothing. Fails
# on any crash, leak, timeout, sanitizer report or allocation above 64 MB
# (the inputs are small, so only a header value could ask for that much); the
# input that did it is kept in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
usage="usage: fuzz/run.sh BUILD_DIR SECONDS"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/avi" "$work/media" "$build/fuzz-artifacts"
"$build/fuzz/avi_seeds" "$work/avi"
find "$here/../tests/data" -maxdepth 1 -type f -name '*.avi' -size -64k -exec cp {} "$work/avi/" \;
if command -v ffmpeg >/dev/null; then
  # 176 pixels wide: the narrowest picture a strip fits into.
  ffmpeg -v error -nostdin -f lavfi -i testsrc=size=176x6:rate=25 -frames:v 3 -pix_fmt yuv420p -c:v rawvideo \
    -vtag I420 "$work/avi/ffmpeg.avi"
  ffmpeg -v error -nostdin -f lavfi -i testsrc=size=176x6:rate=25 -f lavfi -i sine=sample_rate=8000 \
    -f lavfi -i sine=sample_rate=8000:frequency=880 -map 0:v -map 1:a -map 2:a -frames:v 3 -shortest \
    -pix_fmt yuv420p -c:v rawvideo -vtag I420 -c:a pcm_u8 "$work/avi/ffmpeg_two_audio.avi"
  ffmpeg -v error -nostdin -f lavfi -i testsrc=size=8x4:rate=25 -frames:v 2 -pix_fmt yuv420p -c:v rawvideo \
    "$work/avi/ffmpeg_small.avi"
  for format in yuv420p yuv411p yuv422p10le yuv444p12le gray gray16le; do
    ffmpeg -v error -nostdin -f lavfi -i testsrc=size=10x6:rate=25 -frames:v 2 -pix_fmt "$format" -f yuv4mpegpipe \
      -strict -1 "$work/media/$format.y4m" || true
  done
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
mkdir -p "$work/strip"
cp -r "$work/avi" "$work/writer"
cp -r "$work/media" "$work/y4m"
# 176 pixels wide: the narrowest picture a strip fits into.
command -v ffmpeg >/dev/null && ffmpeg -v error -nostdin -f lavfi -i testsrc=size=176x32:rate=25 -frames:v 2 \
  -pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe "$work/y4m/wide.y4m"
for target in avi writer media y4m strip; do
  status=0
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  [ "$target" = writer ] && dict=(-dict="$here/avi.dict")
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=64 "${dict[@]}" \
    -artifact_prefix="$build/fuzz-artifacts/${target}-" -print_final_stats=1 "$work/$target" >"$work/log" 2>&1 ||
    status=$?
  tail -n 20 "$work/log"
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/log"; then
    echo "fuzz/run.sh: ${target}_fuzz failed (exit $status); inputs in $build/fuzz-artifacts" >&2
    failed=1
  else
    echo "fuzz/run.sh: ${target}_fuzz ran ${seconds}s without a finding"
  fi
done
exit "$failed"
