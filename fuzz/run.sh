#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on a copy of its seed corpus: for the AVI
# target the builder's seeds, the checked-in corpus and every input that once
# broke something; for the media target small Y4M files ffmpeg makes; the
# strip target draws its own strips and starts from nothing. Fails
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
for seeds in "$here/corpus" "$here/../tests/data"; do
  [ -d "$seeds" ] && find "$seeds" -maxdepth 1 -type f -name '*.avi' -size -64k -exec cp {} "$work/avi/" \;
done
if command -v ffmpeg >/dev/null; then
  for format in yuv420p yuv411p yuv422p10le yuv444p12le gray gray16le; do
    ffmpeg -v error -nostdin -f lavfi -i testsrc=size=10x6:rate=25 -frames:v 2 -pix_fmt "$format" -f yuv4mpegpipe \
      -strict -1 "$work/media/$format.y4m" || true
  done
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
mkdir -p "$work/strip"
for target in avi media strip; do
  status=0
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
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
