#!/bin/bash
# Checks an installed Klangwaage the way a desktop and a distribution read it: exactly the
# expected files, a menu entry whose Exec and Icon lead to the installed program and icons,
# AppStream metadata that names the same id, the program's version and its licence, and the
# copyright file, changelog and manual pages that Debian expects.
# Usage: check-tree.sh ROOT PREFIX APP_ID VERSION
#   ROOT is the staging folder that stands for "/", PREFIX the install prefix inside it.
set -euo pipefail

root=$1
prefix=$2
id=$3
version=$4
tree=$root$prefix
failed=0

fail() { echo "FAIL: $*" >&2; failed=1; }

sizes="16 22 24 32 48 64 128 256"
module=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/klangwaage/window.so
expected="bin/klangwaage
$module
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/scalable/apps/$id.svg
share/doc/klangwaage/copyright
share/doc/klangwaage/changelog.gz
share/man/man1/klangwaage.1.gz
share/man/de/man1/klangwaage.1.gz"
for size in $sizes; do
    expected+=$'\n'"share/icons/hicolor/${size}x$size/apps/$id.png"
done

# Anything else under the root would be a file the package leaves behind unlisted.
actual=$(cd "$root" && find . ! -type d | sed "s|^\.$prefix/||" | LC_ALL=C sort)
unexpected=$(LC_ALL=C comm -13 <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))
missing=$(LC_ALL=C comm -23 <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"
[ -z "$missing" ] || fail "missing files: $missing"
[ -z "$missing" ] || exit 1

[ -x "$tree/bin/klangwaage" ] || fail "bin/klangwaage is not executable"
# The window's module, which the program loads only for the window.
nm -D --defined-only "$tree/$module" | grep -qw klangwaageWindow ||
    fail "$module does not export the window's start"

desktop=$tree/share/applications/$id.desktop
# The value of a key in the [Desktop Entry] group, untranslated.
entry() { sed -n '/^\[Desktop Entry\]$/,/^\[/{s/^'"$1"'=//p}' "$desktop"; }

# The menu starts Exec's program through the session's PATH, so it must be found there. It takes
# one folder, or a file for its folder, as "Open with" in a file manager hands it over.
exec_line=$(entry Exec)
program=${exec_line%% *}
[ "${exec_line#"$program"}" = " %f" ] || fail "Exec=$exec_line, expected the program and %f"
found=
if [[ $program == /* ]]; then
    [ -x "$root$program" ] && found=$root$program
else
    for dir in /usr/local/bin /usr/bin /bin; do
        [ -x "$root$dir/$program" ] && { found=$root$dir/$program; break; }
    done
fi
[ -n "$found" ] || fail "Exec=$exec_line: '$program' is not on the PATH inside $root"
[ -z "$found" ] || cmp -s "$found" "$tree/bin/klangwaage" ||
    fail "Exec=$exec_line starts $found, not the installed program"

# Without Path= the program starts in the folder the desktop hands it, as from a terminal.
[ -z "$(entry Path)" ] || fail "the entry sets Path=$(entry Path)"
[ "$(entry MimeType)" = "inode/directory;" ] ||
    fail "MimeType=$(entry MimeType), expected folders alone"

# English by default, as desktops expect, with the German texts beside.
for key in Name GenericName Comment Keywords; do
    [ -n "$(entry "$key")" ] || fail "the entry has no $key"
done
for key in GenericName Comment Keywords; do
    [ -n "$(entry "$key\\[de\\]")" ] || fail "the entry has no $key[de]"
done
[ "$(entry GenericName)" = "Playing Time Calculator" ] || fail "GenericName=$(entry GenericName)"

icon=$(entry Icon)
[ "$icon" = "$id" ] || fail "Icon=$icon, expected the theme name $id"
cmp -s "$tree/share/icons/hicolor/scalable/apps/$icon.svg" "$(dirname "$0")/../../data/klangwaage.svg" ||
    fail "the scalable icon is not data/klangwaage.svg"
for size in $sizes; do
    png=$tree/share/icons/hicolor/${size}x$size/apps/$icon.png
    # PNG: the signature (8 bytes), the IHDR chunk's length and type (8), then width and
    # height as 32-bit big-endian numbers (W3C PNG, section 11.2.2).
    read -r sig _ < <(od -An -tx1 -N4 "$png" | tr -d ' ')
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}')
    [ "$sig" = 89504e47 ] || fail "$png is not a PNG"
    [ "$w x $h" = "$size x $size" ] || fail "$png is ${w}x$h, its folder says ${size}x$size"
done

metainfo=$tree/share/metainfo/$id.metainfo.xml
tag() { sed -n "s:.*<$1[^>]*>\(.*\)</$1>.*:\1:p" "$metainfo" | head -n1; }
[ "$(tag id)" = "$id" ] || fail "metainfo id is '$(tag id)'"
[ "$(tag launchable)" = "$id.desktop" ] || fail "metainfo launchable is '$(tag launchable)'"
[ "$(tag icon)" = "$icon" ] || fail "metainfo icon is '$(tag icon)'"
newest=$(sed -n 's:.*<release [^>]*version="\([^"]*\)".*:\1:p' "$metainfo" | head -n1)
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the program is $version"
[ "$(tag project_license)" = MIT ] || fail "metainfo project_license is '$(tag project_license)'"
[ "$(tag metadata_license)" = CC0-1.0 ] || fail "metainfo metadata_license is '$(tag metadata_license)'"
grep -q '<url type="homepage">https://klangwaage\.example/</url>' "$metainfo" ||
    fail "metainfo has no homepage on klangwaage.example"
# The same summary as the entry's comment, in both languages, and the same keywords.
[ "$(tag summary)" = "$(entry Comment)" ] || fail "metainfo summary '$(tag summary)' is not the entry's comment"
grep -qF "<summary xml:lang=\"de\">$(entry 'Comment\[de\]')</summary>" "$metainfo" ||
    fail "metainfo has not the entry's German comment as its German summary"
keywords=$(sed -n 's:.*<keyword>\(.*\)</keyword>.*:\1:p' "$metainfo" | paste -sd';')
[ "$keywords;" = "$(entry Keywords)" ] || fail "metainfo keywords '$keywords' are not the entry's"
# Software centres ask for screenshots at least 620 pixels wide; the declared size is the
# picture's.
read -r shot_w shot_h < <(sed -n 's:.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*:\1 \2:p' "$metainfo")
[ "${shot_w:-0}" -ge 620 ] || fail "the screenshot is ${shot_w:-no} pixels wide"
read -r png_w png_h < <(od -An -tu1 -j16 -N8 "$(dirname "$0")/../../data/screenshot.png" |
    awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}')
[ "$shot_w x $shot_h" = "$png_w x $png_h" ] ||
    fail "the metainfo says the screenshot is ${shot_w}x$shot_h, data/screenshot.png is ${png_w}x$png_h"

doc=$tree/share/doc/klangwaage
# gzip's header: magic 1f 8b, method 08, flags (00: no file name kept), the time (4 bytes, 0 when
# none is kept), extra flags (02: maximal compression) and the system (RFC 1952, section 2.3).
for gz in "$doc/changelog.gz" "$tree"/share/man/man1/klangwaage.1.gz "$tree"/share/man/de/man1/klangwaage.1.gz; do
    header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
    [ "$header" = 1f8b08000000000002 ] || fail "$gz is not compressed as gzip -9n does: $header"
done
zcat "$doc/changelog.gz" | cmp -s - "$(dirname "$0")/../../data/changelog" ||
    fail "changelog.gz is not data/changelog"
logged=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l- -S Version)
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the program is $version"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"

echo "desktop-file-validate $desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
# Every remark of AppStream's validator fails the check, except this one: the id begins with
# the project's domain klangwaage.example reversed, and "example" is missing from the validator's
# list of top-level domains. Its pedantic hint on the upper-case letter stays too: an id is
# never changed once released, since software centres keep reviews and installs under it.
validate=(--no-net --pedantic --strict --override=cid-maybe-not-rdns=pedantic)
echo "appstreamcli validate ${validate[*]} $metainfo"
appstreamcli validate "${validate[@]}" "$metainfo" || fail "appstreamcli validate failed"
echo "appstreamcli validate-tree ${validate[*]} $tree"
appstreamcli validate-tree "${validate[@]}" "$tree" || fail "appstreamcli validate-tree failed"

[ "$failed" -eq 0 ] || exit 1
echo "installed tree under $prefix is complete"
