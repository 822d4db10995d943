#!/usr/bin/env bash
# Runs the AVI fuzz target for SECONDS on a copy of its seed corpus (the
# builder's seeds, the checked-in corpus and every input that once broke
# something). Fails on any crash, leak, timeout, sanitizer report or
# allocation above 64 MB (the inputs are small, so only a header value could
# ask for that much); the input that did it is kept in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
usage="usage: fuzz/run.sh BUILD_DIR SECONDS"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
"$build/fuzz/avi_seeds" "$work/corpus"
for seeds in "$here/corpus" "$here/../tests/data"; do
  [ -d "$seeds" ] && find "$seeds" -maxdepth 1 -type f -name '*.avi' -size -64k -exec cp {} "$work/corpus/" \;
done

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
"$build/fuzz/avi_fuzz" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=64 -dict="$here/avi.dict" \
  -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1 || status=$?
tail -n 20 "$work/log"
if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/log"; then
  echo "fuzz/run.sh: avi_fuzz failed (exit $status); inputs in $build/fuzz-artifacts" >&2
  exit 1
fi
echo "fuzz/run.sh: avi_fuzz ran ${seconds}s without a finding"
