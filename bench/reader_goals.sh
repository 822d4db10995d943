#!/usr/bin/env bash
# Measures what `vantrel-cli read` achieves on a torture corpus made with
# ffmpeg, class by class: untouched burns at every position, mild chains
# (scaling down to 5-pixel cells, crops, pads, level and matrix changes,
# deinterlacing), lossy coding (x264, MPEG-2) on busy, noisy, near-black and
# near-white content, noise after the burn, nearest-neighbour downscales,
# blends, and pictures that must never give a code (test patterns upscaled
# 2x, occluded strips, stripes and fences, clock digits, plain test
# patterns); coloured moving content (mandelbrot, life) through x264 at CRF
# 23 to 40; then chain faults and speed against burn.
# Every read is done twice: following the strip from picture to picture (the
# default) and with --search (every picture searched afresh). Picture i of a
# burned clip carries number i; the share read is of the pictures in the
# file; a read of another number is wrong unless the coder put that number's
# strip there (held, shown apart). A run that exits otherwise than 0 or 3, or
# whose exit code belies its rows, misses its goal.
#   bench/reader_goals.sh [VANTREL_CLI]    (default: builds build/release)
#   VANTREL_GOAL_FRAMES (default 25) pictures per clip.
#   VANTREL_GOAL_SECTIONS (a regular expression over positions, mild, codecs,
#     noise, neighbour, upscaled, blends, occlusion, nostrip, mandelbrot, life,
#     faults, speed; default all) picks sections, e.g. '^(mandelbrot|life)$'.
# Prints one line per clip, the share read, held and wrong numbers per class,
# and exits 1 when a goal is missed (or stops non-zero when making a clip
# fails).
set -eEuo pipefail
trap 'echo "bench/reader_goals.sh: line $LINENO failed: goals not measured" >&2' ERR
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

# count FILE: the pictures in a file (its video packets, one a picture here).
count() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}
# bands FILE X Y CELL: the mean luma of the middle half of each of the 41
# cells of the strip band at X, Y in every picture, one "picture cell mean" a
# line.
bands() {
  local w=$((41 * $4))
  ff -i "$1" -vf "extractplanes=y,crop=$w:$4:$2:$3" -f rawvideo -pix_fmt gray - | od -An -v -tu1 -w"$w" |
    awk -v c="$4" '{ p = int((NR - 1) / c) + 1; y = (NR - 1) % c
      if (y < c / 4 || y >= c - c / 4) next
      for (k = 0; k < 41; k++) for (x = int(k * c + c / 4); x < k * c + c - c / 4; x++) { s[p, k] += $(x + 1); m[p, k]++ }
      last = p }
      END { for (p = 1; p <= last; p++) for (k = 0; k < 41; k++) print p, k, s[p, k] / m[p, k] }'
}
# cells FILE BURNT: the strip cells of the coded FILE and of the BURNT clip
# it came from, for held; none when their sizes differ.
cells() {
  local size cell line x
  : >"$work/test.cells"
  : >"$work/burnt.cells"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$2")
  [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1")" = "$size" ] ||
    return 0
  # The burned clip reads every picture at its own place: its strip's geometry.
  "$cli" read "$2" --csv >"$work/burnt.csv" 2>/dev/null
  IFS=, read -r _ _ _ line cell _ < <(sed -n 2p "$work/burnt.csv")
  cell=${cell%.*}
  x=$(((${size%,*} - 41 * cell) / 2))
  bands "$1" "$x" $((line - cell / 2)) "$cell" >"$work/test.cells"
  bands "$2" "$x" $((line - cell / 2)) "$cell" >"$work/burnt.cells"
}
# held PICTURES < rows.csv: the pictures (one a line) that read another number
# n than their own i where the strip shows n: a lossy coder that took the
# strip from a picture it predicts from (skipped blocks, a B picture) shows n,
# and reading n is right. Only the cells where the strips of i and n differ
# (the bits of i - 1 and n - 1, the last-picture cell) decide: in each, the
# coded picture's mean (see cells) must lie at least 3/4 of the way from
# burned picture i's to burned picture n's. A number outside the PICTURES
# burned, or in a picture of another size than the burned one, is never held.
held() {
  awk -F'[ ,]' -v total="$1" '
    FILENAME ~ /test.cells$/ { t[$1, $2] = $3; next }
    FILENAME ~ /burnt.cells$/ { b[$1, $2] = $3; next }
    FNR > 1 && $6 == "read" && $2 != $1 && $2 >= 1 && $2 <= total && (($1, 0) in t) {
      i = $1; n = $2; ok = 1; cells = 0
      for (bit = 0; bit < 16; bit++)
        if (int((i - 1) / 2 ^ bit) % 2 != int((n - 1) / 2 ^ bit) % 2) { diff[++cells] = 4 + bit; diff[++cells] = 36 - bit }
      if ((i == total) != (n == total)) diff[++cells] = 20
      for (c = 1; c <= cells; c++) {
        k = diff[c]; d = b[n, k] - b[i, k]
        if (d * d < 32 * 32 || (t[i, k] - b[i, k]) / d < 0.75) ok = 0
      }
      if (ok) print i
    }' "$work/test.cells" "$work/burnt.cells" -
}

# measure CLASS LABEL FILE GOAL [BURNT]: share of the file's pictures that
# read their own number, and wrong numbers, in both modes. GOAL is the least
# share in percent, or "none" for a picture that must give no code at all
# (then every code is a wrong number). With BURNT, a picture that reads the
# number whose strip the coder put there (see held) is counted as held: shown
# apart, neither read nor wrong. The exit code must be 0 or 3: 0 when every
# picture read its own number, never 0 with a picture unreadable.
measure() {
  local class=$1 label=$2 file=$3 goal=$4 burnt=${5:-} mode total
  total=$(count "$file")
  if [ -n "$burnt" ]; then cells "$file" "$burnt"; fi
  for mode in follow search; do
    local opt=() rc=0
    [ "$mode" = search ] && opt=(--search)
    "$cli" read "$file" --csv "${opt[@]}" >"$work/rows.csv" 2>/dev/null || rc=$?
    : >"$work/held"
    if [ -n "$burnt" ]; then held "$(count "$burnt")" <"$work/rows.csv" >"$work/held"; fi
    local rows r w k u pct ok=PASS why=""
    read -r rows r w k u < <(awk -F, -v none="$goal" -v list="$(tr '\n' ' ' <"$work/held")" \
      'BEGIN { split(list, h, " "); for (i in h) held[h[i]] = 1 }
      FNR > 1 { rows++; if ($6 == "unreadable") u++
        if ($6 == "read") { if (none == "none") w++; else if ($2 == $1) r++; else if ($1 in held) k++; else w++ } }
      END { printf "%d %d %d %d %d\n", rows, r, w, k, u }' "$work/rows.csv")
    pct=$(awk -v r="$r" -v n="$total" 'BEGIN { printf "%.1f", n ? 100 * r / n : 0 }')
    if [ "$rc" != 0 ] && [ "$rc" != 3 ]; then
      why=" (exit $rc)"
    elif [ "$rows" != "$total" ]; then
      why=" ($rows rows)"
    elif [ "$r" = "$total" ] && [ "$rc" != 0 ]; then
      why=" (exit 3 with every picture read)"
    elif [ "$rc" = 0 ] && [ "$u" != 0 ]; then
      why=" (exit 0 with $u unreadable)"
    fi
    if [ -n "$why" ]; then
      ok=FAIL
    elif [ "$goal" = none ]; then
      [ "$w" = 0 ] && [ "$total" -gt 0 ] || ok=FAIL
    else
      awk -v p="$pct" -v m="$goal" -v w="$w" -v n="$total" 'BEGIN { exit !(n > 0 && p >= m && w == 0) }' || ok=FAIL
    fi
    [ "$ok" = PASS ] || miss
    echo "$class $mode $total $r $w $k $ok" >>"$work/classes"
    printf '%-11s %-40s %-6s read %4d/%-4d %6s %%  held %d  wrong %d  goal %-4s %s%s\n' "$class" "$label" "$mode" \
      "$r" "$total" "$pct" "$k" "$w" "$goal" "$ok" "$why"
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
ff -i "$work/burnt.avi" -c:v libx264 -crf 23 "$work/x.mkv"
reencode "$work/x.mkv" "$work/out.avi"
measure mild "720x576 x264 crf 23" "$work/out.avi" 100
ff -i "$work/burnt.avi" -c:v libx264 -qp 0 "$work/x.mkv"
reencode "$work/x.mkv" "$work/out.avi"
measure mild "720x576 x264 lossless" "$work/out.avi" 100

fi

if section codecs "lossy coding on any content: x264 CRF 35 >= 95 %, CRF 40 >= 85 %, CRF 45 >= 80 %, MPEG-2 q 10-25 >= 95 %"; then
for size in 720x576 1280x720; do
  for name in busy noisy dark bright flatgrey; do
    clip "$name" "$size" "$work/src.avi"
    burn "$work/src.avi" "$work/burnt.avi"
    for crf in 35 40 45; do
      goal=95
      [ "$crf" = 40 ] && goal=85
      [ "$crf" = 45 ] && goal=80
      ff -i "$work/burnt.avi" -c:v libx264 -crf "$crf" "$work/x.mkv"
      reencode "$work/x.mkv" "$work/out.avi"
      measure "x264" "$size $name crf $crf" "$work/out.avi" "$goal" "$work/burnt.avi"
    done
    for q in 10 18 25; do
      ff -i "$work/burnt.avi" -c:v mpeg2video -qmin "$q" -qmax "$q" -q:v "$q" -g 12 -f mpeg2video "$work/m.m2v"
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
  ff -i "$work/burnt.avi" -vf "noise=alls=20:allf=t" -c:v libx264 -crf 35 "$work/x.mkv"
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
  ff -i "$work/plain.avi" -c:v libx264 -crf 23 "$work/x.mkv"
  reencode "$work/x.mkv" "$work/out.avi"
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
else
  echo "clock digits: skipped, fc-match found no font"
fi

fi

# Coloured, moving content (life with a fixed seed: the same pictures on every
# run), 100 pictures, through x264 at five rates.
content[mandelbrot]="mandelbrot"
content[life]="life=mold=10:ratio=0.5:death_color=#C83232:life_color=#00FF00:seed=1"
for name in mandelbrot life; do
  if section "$name" "$name, 720x576, 100 pictures, x264: CRF 23 and 28 >= 99 %, CRF 32 and 35 >= 95 %, CRF 40 no wrong number"; then
    saved=$frames
    frames=100
    clip "$name" 720x576 "$work/src.avi"
    frames=$saved
    burn "$work/src.avi" "$work/burnt.avi"
    for crf in 23 28 32 35 40; do
      case $crf in
        23 | 28) goal=99 ;;
        32 | 35) goal=95 ;;
        *) goal=0 ;;
      esac
      ff -i "$work/burnt.avi" -c:v libx264 -crf "$crf" "$work/x.mkv"
      reencode "$work/x.mkv" "$work/out.avi"
      measure "$name" "720x576 crf $crf" "$work/out.avi" "$goal" "$work/burnt.avi"
    done
  fi
done

touch "$work/classes"
echo "== per class, both modes: pictures that read their own number, held by the coder, wrong numbers, clips that missed their goal"
awk '{ n[$1] += $3; r[$1] += $4; w[$1] += $5; k[$1] += $6; m[$1] += $7 != "PASS"; c[$1]++ }
  END { for (x in n) printf "%-11s read %6d/%-6d %6.1f %%  held %d  wrong %d  missed %d of %d%s\n", x, r[x], n[x],
    n[x] ? 100 * r[x] / n[x] : 0, k[x], w[x], m[x], c[x], m[x] ? "  FAIL" : "" }' "$work/classes" | sort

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
    local d r o u rc=0 ok=PASS
    json=$("$cli" read "$2" --json --quiet $opt 2>/dev/null) || rc=$?
    d=$(field dropped <<<"$json") r=$(field repeated <<<"$json") o=$(field out_of_order <<<"$json")
    u=$(field unreadable <<<"$json")
    # Faults exit 3.
    [ "$rc $d $r $o $u" = "3 $3 $4 $5 0" ] || { ok=FAIL; miss; }
    printf '%-34s %-6s dropped %s repeated %s out of order %s unreadable %s exit %s (made %s %s %s, exit 3)  %s\n' \
      "$1" "${opt:---}" "$d" "$r" "$o" "$u" "$rc" "$3" "$4" "$5" "$ok"
  done
}
drop7 "$work/burnt.avi" "$work/f1.avi"
check "drop every 7th (100 pictures)" "$work/f1.avi" 14 0 0
repeat3 "$work/burnt.avi" "$work/f2.avi"
check "repeat 3 pictures" "$work/f2.avi" 0 3 0
swap2 "$work/burnt.avi" "$work/f3.avi" 100
check "swap 2 pictures" "$work/f3.avi" 0 0 1
drop7 "$work/burnt.avi" "$work/g1.avi"
swap2 "$work/g1.avi" "$work/g2.avi" 86
repeat3 "$work/g2.avi" "$work/g3.avi"
check "all three" "$work/g3.avi" 14 3 1

fi

if section speed "speed: 1920x1080, 100 pictures, files in the page cache (best of 3)"; then
# burn writes its copy: in memory, so that the disk under the temporary folder
# does not set the pace the reads are held to.
fast=$work
if [ -d /dev/shm ]; then
  fast=$(mktemp -d /dev/shm/vantrel-goals.XXXXXX)
  trap 'rm -rf "$work" "$fast"' EXIT
fi
echo "files in $fast"
frames=100
make 1920x1080 "$fast/src.avi"
burn "$fast/src.avi" "$fast/burnt.avi"
make 1920x1080 "$fast/fence.avi" color "geq=lum='if(lt(mod(X\,12)\,6)\,235\,16)':cb=128:cr=128"
make 1920x1080 "$fast/noise.avi" color "noise=alls=100:allf=t"
cat "$fast"/*.avi >/dev/null
# ratio A B: A / B, or "-" when either failed.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }
# best EXIT COMMAND...: the least wall time of three runs, in seconds, or
# "failed" when a run exits otherwise than EXIT.
best() {
  local want=$1 t rc least=999
  shift
  for _ in 1 2 3; do
    rc=0
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1 || rc=$?
    if [ "$rc" != "$want" ]; then
      echo "${*:1:2}: exit $rc, not $want" >&2
      echo failed
      return
    fi
    t=$(tail -1 "$work/time")
    least=$(awk -v a="$least" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  done
  echo "$least"
}
# A file without strip reads no code: exit 3.
tb=$(best 0 "$cli" burn "$fast/src.avi" -o "$fast/again.avi")
tf=$(best 0 "$cli" read "$fast/burnt.avi" --quiet)
ts=$(best 0 "$cli" read "$fast/burnt.avi" --quiet --search)
worst=0
for f in src fence noise; do
  t=$(best 3 "$cli" read "$fast/$f.avi" --quiet --search)
  [ "$t" = failed ] && worst=failed
  printf 'read --search, no strip (%s)  %s s  %s ms per picture\n' "$f" "$t" "$(ratio "$t" 0.1)"
  [ "$worst" = failed ] || worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
done
printf 'burn %s s, read %s s (%s x), read --search %s s (%s x): %s, %s and %s ms per picture\n' "$tb" "$tf" \
  "$(ratio "$tf" "$tb")" "$ts" "$(ratio "$ts" "$tb")" "$(ratio "$tb" 0.1)" "$(ratio "$tf" 0.1)" "$(ratio "$ts" 0.1)"
# Each time above holds the program's start (its shared libraries) once.
printf 'start alone (vantrel-cli --version) %s s\n' "$(best 0 "$cli" --version)"
if [[ "$tb $tf $ts $worst" != *failed* ]] &&
  awk -v f="$tf" -v s="$ts" -v b="$tb" -v w="$worst" 'BEGIN { exit !(f <= 0.25 * b && s <= b && w * 10 <= 50) }'; then
  echo "speed goals (read <= 0.25 x burn, --search <= 1 x, no strip < 50 ms a picture): PASS"
else
  echo "speed goals (read <= 0.25 x burn, --search <= 1 x, no strip < 50 ms a picture): FAIL"
  miss
fi

fi

if [ -e "$work/missed" ]; then
  echo "Some reader goals missed."
  exit 1
fi
echo "All reader goals met."
