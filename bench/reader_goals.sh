#!/usr/bin/env bash
# Measures what `vantrel-cli read` achieves on a torture corpus made with
# ffmpeg, class by class: untouched burns at every position, mild chains
# (scaling down to 5-pixel cells, crops, pads, level and matrix changes,
# deinterlacing), lossy coding (x264, MPEG-2) on busy, noisy, near-black and
# near-white content, noise after the burn, nearest-neighbour downscales,
# blends, and pictures that must never give a code (test patterns upscaled
# 2x, occluded strips, stripes and fences, clock digits, plain test
# patterns); then chain faults and speed against burn.
# Every read is done twice: following the strip from picture to picture (the
# default) and with --search (every picture searched afresh). A number read
# is wrong when picture i does not read i.
#   bench/reader_goals.sh [VANTREL_CLI]    (default: builds build/release)
#   VANTREL_GOAL_FRAMES (default 25) pictures per clip.
# Prints one line per clip, the share read and wrong numbers per class, and
# exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cli.sh
if [ -n "${1:-}" ]; then cli=$(realpath "$1"); else cli=$(bench_cli); fi
frames=${VANTREL_GOAL_FRAMES:-25}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -v error -nostdin -y "$@"; }
i420() { echo -pix_fmt yuv420p -c:v rawvideo -vtag I420; }
# make SIZE OUT [LAVFI-SOURCE] [FILTERS]: an I420 AVI of frames pictures.
make() {
  local src=${3:-testsrc2} sep==
  [[ $src == *=* ]] && sep=:
  ff -f lavfi -i "$src${sep}size=$1:rate=25" ${4:+-vf "$4"} -frames:v "$frames" $(i420) "$2"
}
# reencode IN OUT [FILTERS]: back to an I420 AVI.
reencode() { ff -i "$1" ${3:+-vf "$3"} $(i420) "$2"; }
burn() { "$cli" burn "$1" -o "$2" "${@:3}" 2>/dev/null; }
# field NAME < json: one value of the summary.
field() { grep -o "\"$1\": [a-z0-9]*" | head -1 | sed 's/.*: //'; }
miss() { touch "$work/missed"; }
# section NAME TITLE: whether to run a section (VANTREL_GOAL_SECTIONS, a
# regular expression over the names, chooses; default all).
section() {
  [[ $1 =~ ${VANTREL_GOAL_SECTIONS:-.} ]] || return 1
  echo "== $2"
}

# held FILE BURNT: the pictures (one a line) that read another number n than
# their own i, where the strip band of picture i lies closer to the burnt
# picture n than to the burnt picture i: a lossy coder that took the strip
# there from a picture it predicts from (skipped blocks, a B picture) shows n,
# and reading n is right.
held() {
  local i n line cell y h
  while IFS=, read -r i n line cell; do
    y=$(awk -v l="$line" -v c="$cell" 'BEGIN { y = int(l - c); print (y < 0 ? 0 : y) }')
    h=$(awk -v c="$cell" 'BEGIN { print 2 * int(c + 1) }')
    ff -i "$1" -i "$2" -i "$2" -lavfi "[0]select=eq(n\\,$((i - 1))),crop=iw:$h:0:$y,split[a1][a2];\
[1]select=eq(n\\,$((i - 1))),crop=iw:$h:0:$y[own];[2]select=eq(n\\,$((n - 1))),crop=iw:$h:0:$y[shown];\
[a1][own]psnr=stats_file=$work/own.log[o1];[a2][shown]psnr=stats_file=$work/shown.log[o2]" \
      -map '[o1]' -f null - -map '[o2]' -f null - 2>/dev/null || continue
    awk -v i="$i" 'FNR == 1 { for (k = 1; k <= NF; k++) if ($k ~ /^mse_y:/) m[NR] = substr($k, 7) + 0 }
      END { if (m[2] < m[1]) print i }' "$work/own.log" "$work/shown.log"
  done < <(awk -F, 'NR > 1 && $6 == "read" && $2 != $1 && $2 > 0 { print $1 "," $2 "," $4 "," $5 }' "$work/rows.csv")
}

# measure CLASS LABEL FILE GOAL [BURNT]: share of pictures read and wrong
# numbers, in both modes. GOAL is the least share in percent, or "none" for a
# picture that must give no code at all (then every code is a wrong number).
# With BURNT, a picture that reads the number whose strip the coder put there
# (see held) is counted as held, not wrong.
measure() {
  local class=$1 label=$2 file=$3 goal=$4 burnt=${5:-} mode
  for mode in follow search; do
    local opt=()
    [ "$mode" = search ] && opt=(--search)
    "$cli" read "$file" --csv "${opt[@]}" >"$work/rows.csv" 2>/dev/null || true
    : >"$work/held"
    [ -n "$burnt" ] && held "$file" "$burnt" >"$work/held"
    local n r w k pct ok=PASS
    read -r n r w k < <(awk -F, -v none="$goal" -v list="$(tr '\n' ' ' <"$work/held")" \
      'BEGIN { split(list, h, " "); for (i in h) held[h[i]] = 1 }
      FNR > 1 { n++; if ($6 == "read") { r++; if (none != "none" && ($1 in held)) k++; else if (none == "none" || $2 != $1) w++ } }
      END { printf "%d %d %d %d\n", n, r, w, k }' "$work/rows.csv")
    pct=$(awk -v r="$r" -v n="$n" 'BEGIN { printf "%.1f", n ? 100 * r / n : 0 }')
    if [ "$goal" = none ]; then
      [ "$w" = 0 ] && [ "$n" -gt 0 ] || ok=FAIL
    else
      awk -v p="$pct" -v m="$goal" -v w="$w" -v n="$n" 'BEGIN { exit !(n > 0 && p >= m && w == 0) }' || ok=FAIL
    fi
    [ "$ok" = PASS ] || miss
    echo "$class $mode $n $r $w" >>"$work/classes"
    printf '%-11s %-40s %-6s read %4d/%-4d %6s %%  wrong %d%s  goal %-4s %s\n' "$class" "$label" "$mode" "$r" "$n" \
      "$pct" "$w" "$([ "$k" = 0 ] || echo " (held by the coder $k)")" "$goal" "$ok"
  done
}

# Sources of content, as lavfi graphs.
declare -A content=(
  [busy]="testsrc2"
  [noisy]="testsrc2,noise=alls=40:allf=t"
  [dark]="color=c=0x080808,noise=alls=12:allf=t"
  [bright]="color=c=0xF4F4F4,noise=alls=12:allf=t"
  [flatgrey]="color=c=gray"
  [flatblack]="color=c=black"
  [flatwhite]="color=c=white"
)
# clip NAME SIZE OUT: an unburned clip of that content.
clip() {
  local graph=${content[$1]}
  make "$2" "$3" "${graph%%,*}" "$( [[ $graph == *,* ]] && echo "${graph#*,}" )"
}

if section positions "lossless: every position, three sizes"; then
for size in 720x576 1280x720 1920x1080; do
  make "$size" "$work/src.avi"
  for pos in 6 27 50 73 94; do
    burn "$work/src.avi" "$work/burnt.avi" --position "$pos"
    measure positions "$size at $pos %" "$work/burnt.avi" 100
  done
done


fi

if section mild "mild chains: 100 %"; then
clip busy 1920x1080 "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
for to in 1280x720 960x540 640x360 400x224; do
  reencode "$work/burnt.avi" "$work/out.avi" "scale=${to/x/:}"
  measure mild "1920x1080 scaled to $to" "$work/out.avi" 100
done
clip busy 720x576 "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi" --position 50
for chain in "scale=1024:576" "scale=720:480" "crop=600:400:60:88" "pad=800:640:40:32" \
  "scale=in_range=tv:out_range=pc" "colormatrix=bt601:bt709" "eq=contrast=0.8:brightness=0.05" \
  "bwdif=mode=0" "yadif=mode=0:parity=tff" "hqdn3d" "unsharp"; do
  reencode "$work/burnt.avi" "$work/out.avi" "$chain"
  measure mild "720x576 $chain" "$work/out.avi" 100
done
ff -i "$work/burnt.avi" -c:v libx264 -crf 23 "$work/x.mkv" && reencode "$work/x.mkv" "$work/out.avi"
measure mild "720x576 x264 crf 23" "$work/out.avi" 100
ff -i "$work/burnt.avi" -c:v libx264 -qp 0 "$work/x.mkv" && reencode "$work/x.mkv" "$work/out.avi"
measure mild "720x576 x264 lossless" "$work/out.avi" 100

fi

if section codecs "lossy coding on any content: x264 CRF 35 >= 95 %, CRF 45 >= 80 %, MPEG-2 q 10-25 >= 95 %"; then
for size in 720x576 1280x720; do
  for name in busy noisy dark bright flatgrey; do
    clip "$name" "$size" "$work/src.avi"
    burn "$work/src.avi" "$work/burnt.avi"
    for crf in 35 40 45; do
      goal=95
      [ "$crf" = 40 ] && goal=85
      [ "$crf" = 45 ] && goal=80
      ff -i "$work/burnt.avi" -c:v libx264 -crf "$crf" "$work/x.mkv" && reencode "$work/x.mkv" "$work/out.avi"
      measure "x264" "$size $name crf $crf" "$work/out.avi" "$goal" "$work/burnt.avi"
    done
    for q in 10 18 25; do
      ff -i "$work/burnt.avi" -c:v mpeg2video -qmin "$q" -qmax "$q" -q:v "$q" -g 12 -f mpeg2video "$work/m.m2v" &&
        reencode "$work/m.m2v" "$work/out.avi"
      measure "mpeg2" "$size $name q $q" "$work/out.avi" 95 "$work/burnt.avi"
    done
  done
done

fi

if section noise "noise after the burn, as a capture adds"; then
for name in busy dark bright; do
  clip "$name" 720x576 "$work/src.avi"
  burn "$work/src.avi" "$work/burnt.avi"
  for alls in 10 25 40; do
    reencode "$work/burnt.avi" "$work/out.avi" "noise=alls=$alls:allf=t"
    measure noise "720x576 $name noise $alls" "$work/out.avi" 100
  done
  ff -i "$work/burnt.avi" -vf "noise=alls=20:allf=t" -c:v libx264 -crf 35 "$work/x.mkv" &&
    reencode "$work/x.mkv" "$work/out.avi"
  measure noise "720x576 $name noise 20 + crf 35" "$work/out.avi" 95 "$work/burnt.avi"
done

fi

if section neighbour "nearest-neighbour downscales of 24-pixel cells: dots of uneven width, gaps lost; every dot is seen: 100 %"; then
for name in busy flatgrey; do
  clip "$name" 1920x1080 "$work/src.avi"
  burn "$work/src.avi" "$work/burnt.avi"
  for to in 960x540 800x450 720x405 640x360 560x315 480x270 426x240 384x216 320x180; do
    reencode "$work/burnt.avi" "$work/out.avi" "scale=${to/x/:}:flags=neighbor"
    measure neighbour "1920x1080 $name neighbour $to" "$work/out.avi" 100
  done
done

fi

if section upscaled "patterns without a strip upscaled 2x (1280x720 to 2560x1440, bicubic): never a code"; then
# (life with a fixed seed: the same pictures on every run.)
for pattern in testsrc testsrc2 smptehdbars mandelbrot life=seed=1 cellauto rgbtestsrc; do
  make 1280x720 "$work/plain.avi" "$pattern" "scale=2560:1440:flags=bicubic"
  measure upscaled "2560x1440 ${pattern%%=*}" "$work/plain.avi" none
  ff -i "$work/plain.avi" -c:v libx264 -crf 23 "$work/x.mkv" && reencode "$work/x.mkv" "$work/out.avi"
  measure upscaled "2560x1440 ${pattern%%=*} x264 crf 23" "$work/out.avi" none
done

fi

if section blends "blends: half over other content reads right or not at all"; then
clip busy 720x576 "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
clip noisy 720x576 "$work/other.avi"
for opacity in 0.3 0.5 0.7; do
  ff -i "$work/burnt.avi" -i "$work/other.avi" -filter_complex "blend=all_mode=normal:all_opacity=$opacity" $(i420) \
    "$work/out.avi"
  measure blends "720x576 blend opacity $opacity" "$work/out.avi" 0
done

fi

if section occlusion "occluded strips: no wrong number"; then
# The strip of 720x576 at 94 %: cells of 12 from x 114, lines 535 to 546.
# The last three boxes cover cells 7 to 33, both copies of bits 3 to 13.
for box in "330:520:60:40:white" "330:520:60:40:0xB8B8B8" "330:520:60:40:black" "330:520:60:40:0x373737" \
  "282:530:156:22:white" "114:539:492:4:white" "114:520:120:40:gray" "400:500:300:70:white@0.5" \
  "198:526:324:32:black" "198:526:324:32:0x373737" "198:526:324:32:0xB8B8B8"; do
  IFS=: read -r x y w h c <<<"$box"
  for name in busy flatgrey; do
    clip "$name" 720x576 "$work/src.avi"
    burn "$work/src.avi" "$work/burnt.avi"
    reencode "$work/burnt.avi" "$work/out.avi" "drawbox=x=$x:y=$y:w=$w:h=$h:color=$c:t=fill"
    measure occlusion "720x576 $name box $box" "$work/out.avi" 0
  done
done

fi

if section nostrip "no strip burned: never a code"; then
for size in 720x576 1920x1080; do
  for period in 8 10 12 14 16 20 24; do
    make "$size" "$work/plain.avi" color "geq=lum='if(lt(mod(X\,$period)\,$period/2)\,235\,16)':cb=128:cr=128"
    measure stripes "$size stripes period $period" "$work/plain.avi" none
    make "$size" "$work/plain.avi" testsrc2 \
      "drawbox=x=0:y=ih/2:w=iw:h=$((period / 2 + 2)):color=black:t=fill,geq=lum='if(between(Y\,H/2\,H/2+$period/2+1)\,if(lt(mod(X\,$period)\,$period/2)\,190\,50)\,lum(X\,Y))':cb=128:cr=128"
    measure stripes "$size band one dot high, period $period" "$work/plain.avi" none
  done
  for pattern in testsrc testsrc2 smptebars rgbtestsrc cellauto mandelbrot; do
    make "$size" "$work/plain.avi" "$pattern"
    measure plain "$size $pattern" "$work/plain.avi" none
  done
  make "$size" "$work/plain.avi" color "noise=alls=100:allf=t"
  measure plain "$size noise" "$work/plain.avi" none
done
font=$(fc-match -f '%{file}' mono 2>/dev/null || true)
if [ -n "$font" ]; then
  for scale in 2 3 4 6; do
    ff -f lavfi -i "color=c=black:size=320x180:rate=25" -vf \
      "drawtext=fontfile=$font:text='%{pts\:hms}  %{eif\:n*1234567\:d}':fontsize=22:fontcolor=white:x=4:y=80,scale=iw*$scale:ih*$scale:flags=neighbor" \
      -frames:v "$frames" $(i420) "$work/plain.avi"
    measure digits "clock digits upscaled x$scale" "$work/plain.avi" none
  done
fi

fi

touch "$work/classes"
echo "== per class: share read and wrong numbers (both modes)"
awk '{ n[$1] += $3; r[$1] += $4; w[$1] += $5 } END { for (c in n) printf "%-11s read %6d/%-6d %6.1f %%  wrong %d\n", c, r[c], n[c], 100 * r[c] / n[c], w[c] }' \
  "$work/classes" | sort

if section faults "chain faults made with select/setpts/fps/shuffleframes: the summary tells exactly what was done"; then
saved=$frames
frames=100
make 720x576 "$work/src.avi"
frames=$saved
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
    local d r o u ok=PASS
    d=$(field dropped <<<"$json") r=$(field repeated <<<"$json") o=$(field out_of_order <<<"$json")
    u=$(field unreadable <<<"$json")
    [ "$d $r $o $u" = "$3 $4 $5 0" ] || { ok=FAIL; miss; }
    printf '%-34s %-6s dropped %s repeated %s out of order %s unreadable %s (made %s %s %s)  %s\n' "$1" \
      "${opt:---}" "$d" "$r" "$o" "$u" "$3" "$4" "$5" "$ok"
  done
}
drop7 "$work/burnt.avi" "$work/f1.avi" && check "drop every 7th (100 pictures)" "$work/f1.avi" 14 0 0
repeat3 "$work/burnt.avi" "$work/f2.avi" && check "repeat 3 pictures" "$work/f2.avi" 0 3 0
swap2 "$work/burnt.avi" "$work/f3.avi" 100 && check "swap 2 pictures" "$work/f3.avi" 0 0 1
drop7 "$work/burnt.avi" "$work/g1.avi" && swap2 "$work/g1.avi" "$work/g2.avi" 86 && repeat3 "$work/g2.avi" "$work/g3.avi" &&
  check "all three" "$work/g3.avi" 14 3 1

fi

if section speed "speed: 1920x1080, 100 pictures, files in the page cache (best of 3)"; then
frames=100
make 1920x1080 "$work/src.avi"
burn "$work/src.avi" "$work/burnt.avi"
make 1920x1080 "$work/fence.avi" color "geq=lum='if(lt(mod(X\,12)\,6)\,235\,16)':cb=128:cr=128"
make 1920x1080 "$work/noise.avi" color "noise=alls=100:allf=t"
cat "$work"/*.avi >/dev/null
# best COMMAND...: the least wall time of three runs, in seconds.
best() {
  local t least=999
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time")
    least=$(awk -v a="$least" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  done
  echo "$least"
}
tb=$(best "$cli" burn "$work/src.avi" -o "$work/again.avi")
tf=$(best "$cli" read "$work/burnt.avi" --quiet)
ts=$(best "$cli" read "$work/burnt.avi" --quiet --search)
worst=0
for f in src fence noise; do
  t=$(best "$cli" read "$work/$f.avi" --quiet --search)
  printf 'read --search, no strip (%s)  %.2f s  %.1f ms per picture\n' "$f" "$t" "$(awk -v t="$t" 'BEGIN { print t * 10 }')"
  worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
done
printf 'burn %.2f s, read %.2f s (%.2f x), read --search %.2f s (%.2f x)\n' "$tb" "$tf" \
  "$(awk -v a="$tf" -v b="$tb" 'BEGIN { print a / b }')" "$ts" "$(awk -v a="$ts" -v b="$tb" 'BEGIN { print a / b }')"
awk -v f="$tf" -v s="$ts" -v b="$tb" -v w="$worst" 'BEGIN { exit !(f <= 0.25 * b && s <= b && w * 10 <= 50) }' &&
  echo "speed goals: PASS" || { echo "speed goals: FAIL"; miss; }

fi

if [ -e "$work/missed" ]; then
  echo "Some reader goals missed."
  exit 1
fi
echo "All reader goals met."
