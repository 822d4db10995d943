#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a user gets: both
# programs print the project version (vantrel without any display), the
# installed vantrel-cli describes, burns and reads a small file (and through
# its FFmpeg module a lossless copy in another codec), no program links
# libavdevice (loaded for capture devices only), the desktop
# entry is valid, the icons have their sizes, the man pages render without a
# warning and name every verb and option of the help, the completion offers
# them, and the copyright and changelog are where Debian looks for them.
# Usage: dist/check_install.sh BUILD_DIR
set -euo pipefail
build=$(realpath -- "${1:?usage: dist/check_install.sh BUILD_DIR}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "check_install: $*" >&2
  exit 1
}
expect() { # WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
gui=$(cache VANTREL_GUI)

cli=$prefix/bin/vantrel-cli
expect "vantrel-cli --version" "$("$cli" --version)" "vantrel-cli $version"

# The installed program on a small file: info, burn, and the strips read back.
clip=$tmp/clip.avi
ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 3 -pix_fmt yuv420p -c:v rawvideo -vtag I420 "$clip"
expect "vantrel-cli info" "$("$cli" info "$clip")" "file: $clip
size: 176x144
pictures: 3
format: Format 176 x 144, YCbCr, YUV 4:2:0
layout: AVI 1.0
audio: no"
"$cli" burn "$clip" -o "$tmp/marked.avi" 2>/dev/null || fail "vantrel-cli burn failed"
"$cli" read "$tmp/marked.avi" --quiet 2>/dev/null | grep -qx 'result: *complete' || fail "vantrel-cli read: not complete"
# The program holds no FFmpeg; its module, found from where the program was
# installed, decodes the rest.
needed=$(ldd "$cli")
[[ $needed != *libavformat* ]] || fail "vantrel-cli links FFmpeg's libraries itself"
# libavdevice is loaded only for an input that names a capture device.
for binary in "$prefix"/bin/* $(find "$prefix" -name vantrel-ffmpeg.so); do
  [[ $(ldd "$binary") != *libavdevice* ]] || fail "$binary links libavdevice"
done
ffmpeg -v error -i "$tmp/marked.avi" -c:v ffv1 "$tmp/marked.mkv"
"$cli" read "$tmp/marked.mkv" --quiet 2>/dev/null | grep -qx 'result: *complete' ||
  fail "vantrel-cli read of an FFV1 copy: not complete"
# A 10-bit Y4M file burned in place.
ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 3 -pix_fmt yuv420p10le -strict -1 "$tmp/clip.y4m"
"$cli" burn "$tmp/clip.y4m" -o "$tmp/marked.y4m" 2>/dev/null || fail "vantrel-cli burn of a Y4M file failed"
"$cli" read "$tmp/marked.y4m" --quiet 2>/dev/null | grep -qx 'result: *complete' || fail "vantrel-cli read of a Y4M copy: not complete"
# A 10-bit 4:2:2 ProRes master burned into an FFV1 copy through the module.
ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 3 -c:v prores_ks -pix_fmt yuv422p10le "$tmp/master.mov"
"$cli" burn "$tmp/master.mov" -o "$tmp/master.mkv" 2>/dev/null || fail "vantrel-cli burn of a ProRes master failed"
expect "the FFV1 copy's layout" "$(ffprobe -v error -show_entries stream=codec_name,pix_fmt -of csv=p=0 "$tmp/master.mkv")" \
  "ffv1,yuv422p10le"
"$cli" read "$tmp/master.mkv" --quiet 2>/dev/null | grep -qx 'result: *complete' || fail "vantrel-cli read of an FFV1 copy of a master: not complete"

share=$prefix/share
[ -f "$share/doc/vantrel/copyright" ] || fail "no copyright file"
zcat "$share/doc/vantrel/changelog.Debian.gz" | head -n1 | grep -q "^vantrel ($version-[0-9]*) " ||
  fail "the changelog's newest entry is not version $version"
pages=(vantrel-cli)
if [ "$gui" = ON ]; then
  pages+=(vantrel)
  expect "vantrel --version" "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/vantrel" --version)" \
    "vantrel $version"
  entry=$share/applications/vantrel.desktop
  [ -f "$entry" ] || fail "no desktop entry"
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  for size in 16 22 24 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x$size/apps/vantrel.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is not a $size-pixel PNG"
  done
  icon=$share/icons/hicolor/scalable/apps/vantrel.svg
  file -b "$icon" | grep -q '^SVG Scalable Vector Graphics image' || fail "$icon is not an SVG image"
  # Every option of vantrel's help is in its man page.
  help=$("$prefix/bin/vantrel" --help)
  grep -q '^Usage: vantrel \[FILE\.\.\.\]$' <<<"$help" || fail "vantrel --help does not take several files"
  man=$(zcat "$share/man/man1/vantrel.1.gz")
  for option in $(grep -oE -- '(^| )--?[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$man" || fail "vantrel.1 does not name $option"
  done
fi

# Rendered with all of groff's warnings, then by man itself as installed.
for page in "${pages[@]}"; do
  gz=$share/man/man1/$page.1.gz
  [ -f "$gz" ] || fail "no man page $page.1"
  out=$(zcat "$gz" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1) || fail "groff $page.1: $out"
  [ -z "$out" ] || fail "groff $page.1: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man $page.1: $out"
  [ -z "$out" ] || fail "man $page.1: $out"
  zgrep -q "Vantrel $version" "$gz" || fail "$page.1 does not carry the version $version"
done

# Every verb and long option of the help is in the man page and the completion.
help=$("$cli" --help)
verbs=$(sed -n 's/^  \([a-z][a-z]*\)\b.*/\1/p' <<<"$help")
options=$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)
[ -n "$verbs" ] && [ -n "$options" ] || fail "no verbs or options found in vantrel-cli --help"
man=$(zcat "$share/man/man1/vantrel-cli.1.gz")
completion=$share/bash-completion/completions/vantrel-cli
for verb in $verbs; do
  grep -q "^\.SS $verb\b" <<<"$man" || fail "vantrel-cli.1 has no section for the verb $verb"
done
for option in $options; do
  grep -qF -- "${option//-/\\-}" <<<"$man" || fail "vantrel-cli.1 does not name $option"
  grep -qF -- "$option" "$completion" || fail "the completion does not offer $option"
done

# The completion as bash runs it, in a folder with an AVI file, another file
# and a subfolder.
mkdir "$tmp/files" "$tmp/files/sub"
touch "$tmp/files/a.avi" "$tmp/files/b.y4m" "$tmp/files/c.yuv" "$tmp/files/notes.txt"
complete_words() { # WORD... (the last one is being completed)
  (cd "$tmp/files" && bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _vantrel_cli vantrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$completion" vantrel-cli "$@")
}
expect "complete the verb" "$(complete_words '')" "$(printf '%s\n' $verbs --help --version | sort | paste -sd ' ')"
expect "complete burn's file" "$(complete_words burn '')" "a.avi b.y4m c.yuv notes.txt sub"
expect "complete burn's options" "$(complete_words burn a.avi --)" "--audio-mark --first --help --last --output --pix-fmt --position --rate --size"
expect "complete burn's output" "$(complete_words burn a.avi -o '')" "a.avi b.y4m c.yuv sub"
expect "complete burn's number" "$(complete_words burn a.avi --first '')" ""
expect "complete burn's raw size" "$(complete_words burn c.yuv --size '')" ""
expect "complete burn's pixel format" "$(complete_words burn c.yuv --pix-fmt yuv42)" "yuv420p yuv420p10le yuv420p12le yuv420p16le yuv422p yuv422p10le yuv422p12le yuv422p16le"
expect "complete info's file" "$(complete_words info '')" "a.avi b.y4m c.yuv notes.txt sub"
expect "complete info's options" "$(complete_words info a.avi --)" "--help --pix-fmt --rate --size --stream"
expect "complete read's file" "$(complete_words read '')" "a.avi b.y4m c.yuv notes.txt sub"
expect "complete read's options" "$(complete_words read a.avi --)" "--csv --duration --expect-count --expect-last --format --freeze-ms --help --html --json --max-av-offset --pix-fmt --quiet --rate --schedule --search --size --stream"
expect "complete compare's files" "$(complete_words compare a.avi '')" "a.avi b.y4m c.yuv notes.txt sub"
expect "complete compare's options" "$(complete_words compare a.avi b.mp4 --)" "--csv --help --html --json --max-av-offset --min-psnr --min-ssim --partial --quiet --stream"
expect "complete compare's threshold" "$(complete_words compare a.avi b.mp4 --min-psnr '')" ""
expect "complete read's stream" "$(complete_words read a.avi --stream '')" ""
echo "Install checked: vantrel $version"
