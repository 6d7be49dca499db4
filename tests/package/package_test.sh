#!/usr/bin/env bash
# Makes the Debian package from this build tree with CPack and checks it as a
# user's machine sees it: its control fields, its dependency list, its files,
# and that the program unpacked from it (dpkg -x, no root) finds every shared
# library it needs, each from a package the dependency list brings in.
#
# usage: package_test.sh <cpack> <build dir> <version> <depends> <recommends> <sanitized>
#   <depends> and <recommends>: package names separated by commas, as configured.
#   <sanitized>: ON when the program carries the sanitizers' run time.
set -euo pipefail
cpack=$1 build=$2 version=$3 depends=$4 recommends=$5 sanitized=$6

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Package names of a Debian relation field, one a line, without versions or
# architecture qualifiers; alternatives count each.
names() { tr ',|' '\n' | sed 's/([^)]*)//g; s/:[a-z0-9]*//; s/^ *//; s/ *$//' | grep -v '^$' | sort -u; }
list() { tr ',|' '\n' <<<"$1" | sed 's/^ *//; s/ *$//' | grep -v '^$' | sort -u; }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack did not make the package" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/varnolol_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no varnolol_${version}_${arch}.deb; cpack made:" >&2
  find "$scratch/out" -maxdepth 1 -name '*.deb' >&2
  exit 1
fi

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = varnolol ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^.+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long description: '$(field Description)'"

# The dependency list is the configured one, whole.
if ! diff <(field Depends | names) <(list "$depends") >"$scratch/depends.diff"; then
  fail "Depends differs from the configured list (< package, > configured):"
  cat "$scratch/depends.diff" >&2
fi
if ! diff <(field Recommends | names) <(list "$recommends") >"$scratch/recommends.diff"; then
  fail "Recommends differs from the configured list (< package, > configured):"
  cat "$scratch/recommends.diff" >&2
fi
# What no linker sees: the web view plays speech through GStreamer (WAV from
# -good, MP3 from -libav), and the keys need a Secret Service.
for needed in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav; do
  field Depends | names | grep -qx "$needed" || fail "Depends lacks $needed"
done
field Recommends | names | grep -qx gnome-keyring || fail "Recommends lacks gnome-keyring"
field Recommends | names | grep -qxE 'fonts-noto-cjk|fonts-nanum' || fail "Recommends lacks a Hangul font"
field Suggests | names | grep -qx gnome-shell-extension-appindicator || fail "Suggests lacks GNOME's tray extension"

# Files: the program and its desktop entry and icons, all under /usr.
dpkg-deb --contents "$deb" >"$scratch/contents"
awk '{print $6}' "$scratch/contents" | sed 's|/$||' >"$scratch/files"
expected=(./usr/bin/varnolol ./usr/share/applications/lol.varno.desktop.desktop)
for size in 16 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/lol.varno.desktop.png")
done
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$scratch/files" || fail "the package lacks $f"
done
if grep -v -e '^\./usr/' -e '^\./usr$' -e '^\./$' -e '^\.$' "$scratch/files" >"$scratch/outside"; then
  fail "files outside /usr:"
  cat "$scratch/outside" >&2
fi
grep -E '^-rwxr-xr-x root/root .* \./usr/bin/varnolol$' "$scratch/contents" >/dev/null ||
  fail "usr/bin/varnolol is not an executable owned by root: $(grep 'usr/bin/varnolol' "$scratch/contents")"

# Unpacked, the program finds all its shared libraries.
dpkg -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/varnolol
[ -x "$program" ] || { echo "FAIL: dpkg -x gave no executable usr/bin/varnolol" >&2; exit 1; }
ldd "$program" >"$scratch/ldd" || { cat "$scratch/ldd" >&2; echo "FAIL: ldd could not read the program" >&2; exit 1; }
if grep 'not found' "$scratch/ldd" >&2; then fail "unresolved shared libraries (above)"; fi

# Each library the program itself names comes from a listed package or from
# a package that the listed ones bring in, however indirectly (the tray's
# libayatana-ido3 comes through libayatana-appindicator3-1 and
# libayatana-indicator3-7).
reachable=$scratch/reachable
list "$depends" >"$reachable"
frontier=$reachable
while [ -s "$frontier" ]; do
  # shellcheck disable=SC2046
  { dpkg-query --show --showformat='${Depends}, ${Pre-Depends}\n' $(cat "$frontier") 2>/dev/null || true; } |
    names | sort -u | comm -23 - "$reachable" >"$scratch/next"
  sort -u "$reachable" "$scratch/next" -o "$reachable"
  mv "$scratch/next" "$scratch/frontier"
  frontier=$scratch/frontier
done
readelf --dynamic "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' >"$scratch/needed"
# One search of the package database for all of them.
sed 's|^|*/|' "$scratch/needed" | xargs dpkg --search >"$scratch/owners" 2>/dev/null || true
while read -r soname; do
  case "$soname" in
    # The sanitised test build's own run time, not part of a release.
    libasan.so.* | libubsan.so.*) [ "$sanitized" = ON ] && continue ;;
  esac
  owners=$(awk -F': ' -v so="$soname" '{ n = split($2, p, "/"); if (p[n] == so) print $1 }' "$scratch/owners" | names || true)
  if [ -z "$owners" ]; then
    fail "$soname: no installed package holds it"
  elif ! grep -qxF -f <(echo "$owners") "$reachable"; then
    fail "$soname comes from $(echo "$owners" | paste -sd' ') which Depends does not bring in"
  fi
done <"$scratch/needed"

if [ "$failed" -ne 0 ]; then
  echo "--- dpkg-deb --info" >&2
  dpkg-deb --info "$deb" >&2
  exit 1
fi
echo "varnolol_${version}_${arch}.deb: fields, dependencies, $(wc -l <"$scratch/files") entries and $(wc -l <"$scratch/needed") libraries checked"
