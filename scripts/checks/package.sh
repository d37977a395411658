#!/usr/bin/env bash
# The Debian package as scripts/build-package makes it:
#  - lintian finds no error, and no warning but those explained below;
#  - unpacked (dpkg-deb -x) into a temporary root it holds the program, the
#    menu entry, the icon (SVG and every PNG size), the manual page, the
#    AppStream metadata, the copyright notice and the change log;
#  - the menu entry passes desktop-file-validate, the metadata
#    appstreamcli validate --no-net;
#  - the copyright file holds the licence text of LICENSE, and the metadata
#    names the same licence (MIT);
#  - the polkit action validates against polkit's DTD, and names the helper
#    the package installs; the package recommends pkexec;
#  - the unpacked program starts under a virtual display and quits with Esc
#    and exit code 0 (tests/scripts/virtual_display.sh).
# Prints the package's size, its Depends line, lintian's findings and what
# each step cost.
set -euo pipefail
cd "$(dirname "$0")/../.."
for tool in lintian desktop-file-validate appstreamcli dpkg-deb xmllint; do
  command -v "$tool" >/dev/null || { echo "package: $tool missing (scripts/setup --tests installs it)"; exit 1; }
done
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

start=$(date +%s.%N)
deb=$(scripts/build-package | tail -1)
echo "package: $deb built in $(elapsed "$start") s, $(stat -c %s "$deb") bytes"
echo "package: Depends: $(dpkg-deb -f "$deb" Depends)"

# Warnings lintian gives that are not mended, each with the reason:
#   initial-upload-closes-no-bugs: the change log's one entry closes no Debian
#     bug. The project builds this package itself; it is not uploaded to
#     Debian's archive, so there is no request-for-packaging bug to close.
#   uses-dpkg-database-directly: the program reads the package database under
#     /var/lib/dpkg, read-only, to name the package a program without a
#     version resource comes from and show its description and version. It
#     answers a click at once, from one read of the status file and the file
#     lists kept between clicks; starting dpkg-query for each lookup would not.
explained=(initial-upload-closes-no-bugs uses-dpkg-database-directly)
start=$(date +%s.%N)
lintian --no-cfg --display-level '>=warning' --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
failed=0
while IFS= read -r line; do
  [[ -n "$line" ]] || continue
  tag=$(awk '{ print $3 }' <<<"$line")
  case "$line" in
    E:*) echo "package: FAIL: lintian: $line"; failed=1 ;;
    W:*)
      if printf '%s\n' "${explained[@]}" | grep -qx "$tag"; then
        echo "package: lintian (explained in this check): $line"
      else
        echo "package: FAIL: lintian warning nobody explained: $line"; failed=1
      fi ;;
    *) echo "package: lintian: $line" ;;
  esac
done <"$work/lintian.log"
echo "package: lintian took $(elapsed "$start") s, $(grep -c '^E:' "$work/lintian.log" || true) errors," \
     "$(grep -c '^W:' "$work/lintian.log" || true) warnings"
[[ $failed -eq 0 ]] || exit 1

root="$work/root"
dpkg-deb -x "$deb" "$root"
wanted=(
  usr/bin/vindrel
  usr/libexec/vindrel/vindrel-act-on-process
  usr/share/polkit-1/actions/com.brannor.vindrel.act-on-process.policy
  usr/share/applications/vindrel.desktop
  usr/share/icons/hicolor/scalable/apps/vindrel.svg
  usr/share/metainfo/com.brannor.vindrel.metainfo.xml
  usr/share/man/man1/vindrel.1.gz
  usr/share/doc/vindrel/copyright
  usr/share/doc/vindrel/changelog.Debian.gz
)
for size in 16 24 32 48 64 128 256; do
  wanted+=("usr/share/icons/hicolor/${size}x${size}/apps/vindrel.png")
done
for file in "${wanted[@]}"; do
  [[ -s "$root/$file" ]] || { echo "package: FAIL: the package holds no $file"; failed=1; }
done
for program in usr/bin/vindrel usr/libexec/vindrel/vindrel-act-on-process; do
  [[ -x "$root/$program" ]] || { echo "package: FAIL: $program is not executable"; failed=1; }
done
# Each PNG is of its size, drawn (file(1) reads the PNG header).
for size in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/vindrel.png"
  [[ -s "$png" ]] || continue
  file -b "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    { echo "package: FAIL: $png is $(file -b "$png")"; failed=1; }
done
zcat "$root/usr/share/man/man1/vindrel.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  { echo "package: FAIL: the manual page has no EXIT STATUS section"; failed=1; }
[[ $failed -eq 0 ]] || exit 1
echo "package: the unpacked root holds the ${#wanted[@]} files"

desktop-file-validate "$root/usr/share/applications/vindrel.desktop" ||
  { echo "package: FAIL: desktop-file-validate"; exit 1; }
appstreamcli validate --no-net "$root/usr/share/metainfo/com.brannor.vindrel.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { echo "package: FAIL: appstreamcli validate:"; cat "$work/appstream.log"; exit 1; }
echo "package: the desktop entry and the AppStream metadata validate"

# The licence the package states is the project's (LICENSE): the copyright
# file's Expat text is that of LICENSE, and the metadata says MIT.
copyright="$root/usr/share/doc/vindrel/copyright"
awk 'BEGIN { RS = "" } /^License: Expat\n/' "$copyright" | sed -n '2,${s/^ //;s/^\.$//;p}' >"$work/stated"
sed -n '/^Permission is hereby granted/,$p' LICENSE >"$work/license"
[[ -s "$work/stated" ]] && cmp -s "$work/stated" "$work/license" ||
  { echo "package: FAIL: the copyright file's Expat text is not that of LICENSE:"; diff "$work/license" "$work/stated"; exit 1; }
metainfo="$root/usr/share/metainfo/com.brannor.vindrel.metainfo.xml"
[[ $(xmllint --xpath 'string(/component/project_license)' "$metainfo") == MIT ]] ||
  { echo "package: FAIL: the AppStream metadata does not say MIT"; exit 1; }
echo "package: the copyright file holds LICENSE's text; the metadata says MIT"

policy="$root/usr/share/polkit-1/actions/com.brannor.vindrel.act-on-process.policy"
dtd=/usr/share/polkit-1/policyconfig-1.dtd
[[ -s "$dtd" ]] || { echo "package: FAIL: no polkit DTD at $dtd (scripts/setup --tests installs polkitd)"; exit 1; }
xmllint --noout --dtdvalid "$dtd" "$policy" || { echo "package: FAIL: the polkit action does not validate"; exit 1; }
action() { xmllint --xpath "string(/policyconfig/action[@id='com.brannor.vindrel.act-on-process']/$1)" "$policy"; }
[[ $(action "annotate[@key='org.freedesktop.policykit.exec.path']") == /usr/libexec/vindrel/vindrel-act-on-process ]] ||
  { echo "package: FAIL: the polkit action does not name the installed helper"; exit 1; }
[[ "$(action defaults/allow_active) $(action defaults/allow_inactive) $(action defaults/allow_any)" == \
   "auth_admin_keep auth_admin auth_admin" ]] || { echo "package: FAIL: the polkit action's defaults"; exit 1; }
grep -qw pkexec <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "package: FAIL: the package does not recommend pkexec"; exit 1; }
echo "package: the polkit action validates and names the installed helper; Recommends: $(dpkg-deb -f "$deb" Recommends)"

start=$(date +%s.%N)
XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}" bash tests/scripts/virtual_display.sh "$root/usr/bin/vindrel" ||
  { echo "package: FAIL: the unpacked program under a virtual display"; exit 1; }
echo "package: the unpacked program started and quit with Esc and exit code 0 in $(elapsed "$start") s"
echo "ok"
