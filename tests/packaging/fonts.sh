#!/bin/bash
# Lays out the window under private fontconfig set-ups, to show that the faces it needs come
# from the font packages the Debian package depends on:
#   only those packages' fonts     the layout holds, in Liberation Sans, and Qt's own texts
#                                  (tooltips, menus) are in a proportional face;
#   only the window's face         the layout holds, but fontconfig's sans-serif is Liberation
#                                  Mono: Qt's own texts are monospaced, hence the sans package;
#   every font but the window's    no other font on the machine is that face; how the layout
#                                  then fares is printed;
#   only DejaVu Sans, the face     the layout check fails, as it must wherever the face is
#   Debian falls back to           missing.
# Usage: fonts.sh TST_WINDOWFONT FONT_PACKAGE SANS_PACKAGE
#   FONT_PACKAGE holds the window's face, SANS_PACKAGE the sans-serif face for Qt's own texts.
set -euo pipefail

check=$1
package=$2
sans=$3
. "$(dirname "$0")/common.sh"

# No font of the user's either; the caches go to the work folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

font_files() { dpkg -L "$1" | grep -E '\.(ttf|otf|ttc|pfb)$'; }
globs() { sed 's|.*|<glob>&</glob>|' <<<"$1"; }

# A configuration that knows only the given font files, with the system's rules for
# substitution and rendering.
only() {
    cat <<EOT
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
$(xargs -n1 dirname <<<"$1" | sort -u | sed 's|.*|<dir>&</dir>|')
<cachedir>$work/cache/fontconfig</cachedir>
<include ignore_missing="yes">/etc/fonts/conf.d</include>
<selectfont>
<rejectfont><glob>*</glob></rejectfont>
<acceptfont>$(globs "$1")</acceptfont>
</selectfont>
</fontconfig>
EOT
}

# The system's configuration without the given font files.
without() {
    cat <<EOT
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
<include>/etc/fonts/fonts.conf</include>
<cachedir>$work/cache/fontconfig</cachedir>
<selectfont><rejectfont>$(globs "$1")</rejectfont></selectfont>
</fontconfig>
EOT
}

# Runs the layout check under a configuration; leaves its output in $work/out, its exit status
# in $status and the face the window got in $face.
layout() {
    echo "$2" >"$work/fonts.conf"
    echo "== $1"
    status=0
    FONTCONFIG_FILE=$work/fonts.conf "$check" >"$work/out" 2>&1 || status=$?
    cat "$work/out"
    face=$(sed -n 's/.* face: //p' "$work/out" | head -n1)
    qt_face=$(sed -n "s/.* Qt's face: //p" "$work/out")
}
# The files fontconfig offers under the configuration in $work/fonts.conf.
offered() { FONTCONFIG_FILE=$work/fonts.conf fc-list --format '%{file}\n' | sort -u; }

files=$(font_files "$package")
[ -n "$files" ] || { echo "FAIL: $package has no font files; is it installed?" >&2; exit 1; }
sans_files=$(font_files "$sans")
[ -n "$sans_files" ] || { echo "FAIL: $sans has no font files; is it installed?" >&2; exit 1; }
depended=$(printf '%s\n%s\n' "$files" "$sans_files")

layout "only the fonts of $package and $sans" "$(only "$depended")"
[ -z "$(comm -23 <(offered) <(sort <<<"$depended"))" ] || fail "fonts besides theirs: $(offered)"
[ "$status" -eq 0 ] || fail "the window does not hold with $package and $sans alone"
[ "$face" = "Liberation Sans" ] || fail "with $package and $sans the window got '$face'"
echo "Qt's own texts in $qt_face"

layout "only the fonts of $package" "$(only "$files")"
[ -z "$(comm -23 <(offered) <(sort <<<"$files"))" ] || fail "fonts besides $package's: $(offered)"
[ "$face" = "Liberation Sans" ] || fail "with $package alone the window got '$face'"
grep -q '^FAIL!  : TestWindowFont::label' "$work/out" && fail "the layout does not hold with $package alone"
grep -q '^FAIL!  : TestWindowFont::qtTextsInAProportionalFace()' "$work/out" ||
    fail "with $package alone Qt's own texts are not monospaced: $qt_face"
echo "with $package alone Qt's own texts are in $qt_face"

layout "every font but those of $package" "$(without "$files")"
[ -z "$(comm -12 <(offered) <(sort <<<"$files"))" ] || fail "$package's fonts are still offered"
[ "$face" != "Liberation Sans" ] || fail "another package provides Liberation Sans as well"
if [ "$status" -eq 0 ]; then
    echo "without $package the layout holds in $face"
else
    echo "without $package the window gets $face, and its layout breaks"
fi

layout "only DejaVu Sans" "$(only "$(font_files fonts-dejavu-core | grep '/DejaVuSans\.ttf$')")"
[ "$face" = "DejaVu Sans" ] || fail "with DejaVu Sans alone the window got '$face'"
grep -q '^FAIL!  : TestWindowFont::label1KeepsItsTwoLines()' "$work/out" ||
    fail "the layout check does not see Label1 wrap to a third line in DejaVu Sans"

[ "$failed" -eq 0 ] || exit 1
echo "the window's face comes from $package, that of Qt's own texts from $sans"
