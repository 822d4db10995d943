#!/usr/bin/env bash
# Measures what `vantrel-cli read` achieves on material made and altered with
# ffmpeg: untouched burns, a libx264 round trip, scaling, pictures without a
# strip, chain faults made with ffmpeg filters, and its speed against burn.
# Every read is done twice: following the strip from picture to picture (the
# default) and with --search (every picture searched afresh).
#   bench/reader_goals.sh [VANTREL_CLI]    (default: builds build/release)
# Prints one line per check and exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-}
if [ -z "$cli" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target vantrel-cli -j 2 >/dev/null
  cli=build/release/src/vantrel-cli
fi
cli=$(realpath "$cli")
frames=${VANTREL_GOAL_FRAMES:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -v error -nostdin -y "$@"; }
# make SIZE FRAMES OUT [LAVFI-SOURCE]: an I420 AVI of a test pattern.
make() { ff -f lavfi -i "${4:-testsrc2}=size=$1:rate=25" -frames:v "$2" -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$3"; }
# reencode IN OUT [FILTERS]: back to an I420 AVI.
reencode() { ff -i "$1" ${3:+-vf "$3"} -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$2"; }
burn() { "$cli" burn "$1" -o "$2" "${@:3}" 2>/dev/null; }
# field NAME < json: one value of the summary.
field() { grep -o "\"$1\": [a-z0-9]*" | head -1 | sed 's/.*: //'; }
# verdict COMMAND...: PASS or FAIL by its status (runs in $(...), so a miss is noted in a file).
verdict() { if "$@"; then echo PASS; else echo FAIL; touch "$work/missed"; fi; }

# coverage LABEL FILE MIN%: share of pictures read, and wrong numbers (every
# picture i must carry i), in both modes.
coverage() {
  local label=$1 file=$2 min=$3 mode
  for mode in follow search; do
    local opt=()
    [ "$mode" = search ] && opt=(--search)
    "$cli" read "$file" --csv "${opt[@]}" >"$work/rows.csv" 2>/dev/null || true
    local stats
    stats=$(awk -F, 'NR > 1 { n++; if ($6 == "read") { r++; if ($2 != $1) w++ } } END { printf "%d %d %d", n, r, w }' \
      "$work/rows.csv")
    read -r n r w <<<"$stats"
    local pct
    pct=$(awk -v r="$r" -v n="$n" 'BEGIN { printf "%.1f", n ? 100 * r / n : 0 }')
    printf '%-34s %-6s read %4d/%-4d %6s %%  wrong %d  %s\n' "$label" "$mode" "$r" "$n" "$pct" "$w" \
      "$(verdict awk -v p="$pct" -v m="$min" -v w="$w" -v n="$n" 'BEGIN { exit !(n > 0 && p >= m && w == 0) }')"
  done
}

echo "== untouched burn output: 100 % read"
for size in 720x576 1280x720 1920x1080; do
  make "$size" "$frames" "$work/src.avi"
  for pos in 6 50 94; do
    burn "$work/src.avi" "$work/burnt.avi" --position "$pos"
    coverage "$size at $pos %" "$work/burnt.avi" 100
  done
done

echo "== libx264 CRF 23 and back to I420: 100 % read"
for size in 720x576 1920x1080; do
  make "$size" "$frames" "$work/src.avi"
  burn "$work/src.avi" "$work/burnt.avi"
  ff -i "$work/burnt.avi" -c:v libx264 -crf 23 "$work/x264.mkv"
  reencode "$work/x264.mkv" "$work/x264.avi"
  coverage "$size x264 crf 23" "$work/x264.avi" 100
done

echo "== scaled and back to I420: >= 99 % read, no wrong number"
make 1920x1080 "$frames" "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
for to in 1280x720 960x540; do
  reencode "$work/burnt.avi" "$work/scaled.avi" "scale=${to/x/:}"
  coverage "1920x1080 -> $to" "$work/scaled.avi" 99
done
make 720x576 "$frames" "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
reencode "$work/burnt.avi" "$work/scaled.avi" "scale=1024:576"
coverage "720x576 -> 1024x576" "$work/scaled.avi" 100

echo "== pictures without a strip: no code, ever"
for size in 720x576 1920x1080; do
  for source in testsrc testsrc2 smptebars rgbtestsrc cellauto noise; do
    if [ "$source" = noise ]; then
      ff -f lavfi -i "color=gray:size=$size:rate=25" -vf "noise=alls=100:allf=t" -frames:v "$frames" \
        -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$work/plain.avi"
    elif [ "$source" = cellauto ]; then
      ff -f lavfi -i "cellauto=size=$size:rate=25" -frames:v "$frames" -pix_fmt yuv420p -c:v rawvideo -vtag I420 \
        "$work/plain.avi"
    else
      make "$size" "$frames" "$work/plain.avi" "$source"
    fi
    for opt in "" --search; do
      json=$("$cli" read "$work/plain.avi" --json --quiet $opt 2>/dev/null || true)
      r=$(field read <<<"$json")
      printf '%-34s %-6s codes %s  unreadable %s  no strip %s  %s\n' "$size $source" "${opt:---}" "$r" \
        "$(field unreadable <<<"$json")" "$(field no_strip <<<"$json")" "$(verdict test "$r" = 0)"
    done
  done
done

echo "== chain faults made with select/setpts/fps/shuffleframes: the summary tells exactly what was done"
make 720x576 100 "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
drop7() { reencode "$1" "$2" "select='not(eq(mod(n\,7)\,6))',setpts=N/25/TB"; }
# Pictures 11, 41 and 71 shown twice: gaps in whole-picture timestamps that fps fills.
repeat3() { reencode "$1" "$2" "settb=1/25,setpts='N+gte(N\,11)+gte(N\,41)+gte(N\,71)',fps=25"; }
# swap2 IN OUT PICTURES: pictures 31 and 32 change places.
swap2() {
  local map
  map=$( (seq 0 29; echo 31 30; seq 32 $(($3 - 1))) | tr '\n' ' ')
  reencode "$1" "$2" "shuffleframes=${map% }"
}
# check LABEL FILE DROPPED REPEATED OUT_OF_ORDER
check() {
  local opt
  for opt in "" --search; do
    json=$("$cli" read "$2" --json --quiet $opt 2>/dev/null || true)
    local d r o u
    d=$(field dropped <<<"$json") r=$(field repeated <<<"$json") o=$(field out_of_order <<<"$json")
    u=$(field unreadable <<<"$json")
    printf '%-34s %-6s dropped %s repeated %s out of order %s unreadable %s (made %s %s %s)  %s\n' "$1" \
      "${opt:---}" "$d" "$r" "$o" "$u" "$3" "$4" "$5" "$(verdict test "$d $r $o $u" = "$3 $4 $5 0")"
  done
}
drop7 "$work/burnt.avi" "$work/f1.avi" && check "drop every 7th (100 pictures)" "$work/f1.avi" 14 0 0
repeat3 "$work/burnt.avi" "$work/f2.avi" && check "repeat 3 pictures" "$work/f2.avi" 0 3 0
swap2 "$work/burnt.avi" "$work/f3.avi" 100 && check "swap 2 pictures" "$work/f3.avi" 0 0 1
drop7 "$work/burnt.avi" "$work/g1.avi" && swap2 "$work/g1.avi" "$work/g2.avi" 86 && repeat3 "$work/g2.avi" "$work/g3.avi" &&
  check "all three" "$work/g3.avi" 14 3 1

echo "== speed: read against burn (1920x1080, 100 pictures, file in the page cache)"
make 1920x1080 100 "$work/src.avi"
cat "$work/src.avi" >/dev/null
now() { date +%s.%N; }
t0=$(now); burn "$work/src.avi" "$work/burnt.avi"; t1=$(now)
"$cli" read "$work/burnt.avi" --quiet >/dev/null 2>&1; t2=$(now)
"$cli" read "$work/burnt.avi" --quiet --search >/dev/null 2>&1; t3=$(now)
"$cli" read "$work/src.avi" --quiet >/dev/null 2>&1 || true; t4=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" 'BEGIN {
  printf "burn                 %.3f s  %6.0f pictures/s\n", b - a, 100 / (b - a)
  printf "read                 %.3f s  %6.0f pictures/s\n", c - b, 100 / (c - b)
  printf "read --search        %.3f s  %6.0f pictures/s\n", d - c, 100 / (d - c)
  printf "read, no strip at all %.3f s  %6.0f pictures/s\n", e - d, 100 / (e - d) }'
printf 'read at least as fast as burn: %s\n' "$(verdict awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { exit !(c - b <= b - a) }')"

if [ -e "$work/missed" ]; then
  echo "Some reader goals missed."
  exit 1
fi
echo "All reader goals met."
