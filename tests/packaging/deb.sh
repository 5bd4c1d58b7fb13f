#!/bin/bash
# Builds the Debian package from the build folder and checks it the way dpkg and apt see it:
# its name, control fields and dependencies, no maintainer scripts, files owned by root and
# only under /usr, and the unpacked tree.
# Usage: deb.sh BUILD_DIR APP_ID VERSION FONT_PACKAGE SANS_PACKAGE
#   FONT_PACKAGE is the package of the face the window is laid out for, SANS_PACKAGE that of the
#   sans-serif face Qt's own texts take.
set -euo pipefail

build=$1
id=$2
version=$3
font=$4
sans=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/common.sh"

make_deb "$build" "$version"
arch=$(dpkg --print-architecture)
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
while read -r name want; do
    [ "$(field "$name")" = "$want" ] || fail "$name is '$(field "$name")', expected '$want'"
done <<EOT
Package klangwaage
Version $version
Architecture $arch
Section sound
Homepage https://klangwaage.example/
Recommends libglib2.0-bin, xdg-utils, qt6-translations-l10n
EOT
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
grep -q 'Spielzeit' <<<"$(field Description)" || fail "the description has no German part"

# Depends as package names, each alternative on its own line, versions dropped.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g')
# The sanitized test build also depends on libasan and libubsan; a release build would not.
for lib in libqt6widgets6 libsndfile1 "$font" "$sans"; do
    grep -qx "$lib" <<<"$depends" || fail "Depends does not name $lib: $(field Depends)"
done
# libmpg123 is only the tests' reference for the MP3 reader: the program must not link it.
if grep -q '^libmpg123' <<<"$depends"; then
    fail "Depends names libmpg123: $(field Depends)"
fi

# Debian's triggers refresh the icon cache and the menu; the package needs no scripts of its own.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "control members: $control"

dpkg-deb --contents "$deb" | awk '$2 != "root/root" {print}' | grep . &&
    fail "files not owned by root/root"
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' &&
    fail "files outside /usr"

dpkg -x "$deb" "$work/root"
"$here/check-tree.sh" "$work/root" /usr "$id" "$version" || failed=1

[ "$failed" -eq 0 ] || exit 1
echo "$(basename "$deb") is complete"
