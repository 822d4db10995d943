#!/usr/bin/env bash
# Live reads on the loopback, on this machine's cores.
# 1. A 1080p50 H.264 stream at 8 Mb/s (MPEG-TS over UDP, sent by ffmpeg at
#    its own pace from a burned file, looped) read live for 60 s. Goal: no
#    input loss (input_errors 0), no picture lost by the reader (none damaged,
#    no picture's duration off the period: stutter 0) and all pictures after
#    the first second read.
# 2. play through the test relay, which sends the stream on at once and 200 ms
#    later; both read with the schedule. Goal: the median latencies differ by
#    the delay within 1 ms.
# Usage: bench/live.sh [BUILD_DIR]   (default build/release, built if missing)
# Exits 1 when a goal is missed (and non-zero when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
build=${1:-build/release}
cli=$(bench_cli "$build")
cmake --build "$build" --target vantrel-udp-relay -j 2 >/dev/null
relay=$(realpath "$build/tests/vantrel-udp-relay")
work=$(mktemp -d /dev/shm/vantrel-live.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=${VANTREL_LIVE_SECONDS:-60}
ok=1
field() { grep -o "\"$2\": [-0-9.]*" <<<"$1" | head -1 | awk '{print $2}'; }
port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# 1. The 1080p50 stream: 10 s burned, looped and coded as one stream (a
#    sender that loops a coded file cuts the stream at every seam).
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 500 -pix_fmt yuv420p -c:v rawvideo \
  -vtag I420 "$work/src.avi"
"$cli" burn "$work/src.avi" -o "$work/burnt.avi" 2>/dev/null
rm "$work/src.avi"
ffmpeg -v error -stream_loop $(( (seconds + 9) / 10 )) -i "$work/burnt.avi" -c:v libx264 -preset veryfast -b:v 8M \
  -maxrate 8M -bufsize 4M -g 50 -f mpegts "$work/stream.ts"
rm "$work/burnt.avi"
p=$(port)
"$cli" read "udp://127.0.0.1:$p" --duration "$seconds" --json --quiet >"$work/read.json" 2>/dev/null &
reader=$!
sleep 1
ffmpeg -v error -re -i "$work/stream.ts" -t "$seconds" -c copy -f mpegts "udp://127.0.0.1:$p?pkt_size=1316" || true
wait "$reader" || true
s=$(cat "$work/read.json")
pictures=$(field "$s" pictures) errors=$(field "$s" input_errors) damaged=$(field "$s" damaged)
stutter=$(field "$s" stutter)
expected=$(( (seconds - 2) * 50 ))
printf '1080p50 H.264 8 Mb/s over UDP, %s s: %s pictures (goal >= %s), input errors %s, damaged %s, stutter %s\n' \
  "$seconds" "$pictures" "$expected" "$errors" "$damaged" "$stutter"
if [ "${errors:-1}" != 0 ] || [ "${damaged:-1}" != 0 ] || [ "${stutter:-1}" != 0 ] || [ "${pictures:-0}" -lt "$expected" ]; then
  echo "  goal missed"
  ok=0
fi

# 2. Latency through the relay.
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 100 -pix_fmt yuv420p -c:v rawvideo \
  -vtag I420 "$work/small.avi"
"$cli" burn "$work/small.avi" -o "$work/small-burnt.avi" 2>/dev/null
# One stream, read directly and 200 ms later.
in=$(port) out0=$(port) out200=$(port)
"$relay" "$in" 15 "$out0" 0 "$out200" 200 &
for d in 0 200; do
  out=out$d
  "$cli" read "udp://127.0.0.1:${!out}" --schedule "$work/s.json" --duration 13 --json --quiet >"$work/l$d.json" \
    2>/dev/null &
done
sleep 1
"$cli" play "$work/small-burnt.avi" "udp://127.0.0.1:$in" --loop 3 --schedule "$work/s.json" 2>/dev/null
wait
median() { grep -o '"latency_ms": {[^}]*}' "$work/l$1.json" | grep -o '"median": [-0-9.]*' | awk '{print $2}'; }
m0=$(median 0) m200=$(median 200)
diff=$(echo "$m200 - $m0" | bc -l)
printf 'latency median: %s ms direct, %s ms through 200 ms of relay: %.3f ms apart (goal 200 +- 1)\n' "$m0" "$m200" "$diff"
if [ "$(echo "$diff < 199 || $diff > 201" | bc -l)" = 1 ]; then
  echo "  goal missed"
  ok=0
fi
[ "$ok" = 1 ]
