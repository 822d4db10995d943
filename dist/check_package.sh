#!/usr/bin/env bash
# Checks the Debian package as a user's machine and Debian's checker see it:
# its control fields name a real maintainer and homepage, no placeholder; it
# unpacks (dpkg -x, no root needed) into the programs, which run and print the
# version, the copyright and changelog, and the icon at every size of the
# theme; and lintian finds no error and no missing hardening. Given a build
# folder, it first makes the package from that build with CPack, in a
# temporary folder. Prints lintian's warnings, if any.
# Usage: dist/check_package.sh BUILD_DIR | PACKAGE.deb
set -euo pipefail
input=$(realpath -- "${1:?usage: dist/check_package.sh BUILD_DIR | PACKAGE.deb}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

if [ -d "$input" ]; then
  (cd "$tmp" && cpack --config "$input/CPackConfig.cmake" -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$tmp/cpack.log")"
  deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$tmp/cpack.log")
else
  deb=$input
fi
[ -f "$deb" ] || fail "no package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantrel ] || fail "Package: $(field Package)"
version=$(field Version)
[[ $version =~ ^[0-9][0-9.]*-[0-9]+$ ]] || fail "Version is not UPSTREAM-REVISION: $version"
[ -n "$(field Depends)" ] || fail "no Depends"
for name in Maintainer Homepage; do
  value=$(field "$name")
  [ -n "$value" ] || fail "no $name"
  if grep -qiE 'example\.(org|com|net)|placeholder' <<<"$value"; then fail "$name is a placeholder: $value"; fi
done

root=$tmp/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/vantrel
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
zcat "$doc/changelog.Debian.gz" | head -n1 | grep -q "^vantrel ($version) " ||
  fail "the changelog's newest entry is not $version"
upstream=${version%-*}
[ "$("$root/usr/bin/vantrel-cli" --version)" = "vantrel-cli $upstream" ] || fail "the packaged vantrel-cli does not run"
if [ -f "$root/usr/bin/vantrel" ]; then
  shown=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vantrel" --version)
  [ "$shown" = "vantrel $upstream" ] || fail "the packaged vantrel does not run"
  icons=$root/usr/share/icons/hicolor
  for size in 16 22 24 32 48 64 128 256; do
    file -b "$icons/${size}x$size/apps/vantrel.png" | grep -q "^PNG image data, $size x $size," ||
      fail "no $size-pixel icon"
  done
  file -b "$icons/scalable/apps/vantrel.svg" | grep -q '^SVG Scalable Vector Graphics image' || fail "no scalable icon"
fi

# Errors fail; the hardening tags are only information, so they are asked for.
out=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1) || fail "lintian: $out"
hardening=$(grep -E '^[EWI]: .*hardening-' <<<"$out" || true)
[ -z "$hardening" ] || fail "lintian: $hardening"
warnings=$(grep '^W: ' <<<"$out" || true)
[ -z "$warnings" ] || printf 'lintian warnings:\n%s\n' "$warnings"
echo "Package checked: $(basename "$deb")"
