#!/bin/bash
# Builds the package the way a distribution would, from a release build, and has lintian judge
# it with every tag shown, informational and pedantic ones too. Any tag fails the check unless
# it is accepted below with its reason. Also checks the one hardening flag lintian does not
# look for, the stack protector.
# Usage: lintian.sh SOURCE_DIR RELEASE_BUILD_DIR VERSION [COMPILER_LAUNCHER]
#   RELEASE_BUILD_DIR is kept between runs, so that a second run builds only what changed.
set -euo pipefail

source=$1
build=$2
version=$3
launcher=${4:-}
. "$(dirname "$0")/common.sh"

# The tags we accept, each with its reason.
declare -A accepted=(
    [binary-has-unneeded-section]="CPack strips with plain strip, which keeps the compiler's
        version note in .comment; Debian's dh_strip drops those few bytes"
)

quietly cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKLW_BUILD_TESTS=OFF \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher}
quietly cmake --build "$build" -j"$(nproc)"
make_deb "$build" "$version"
dpkg-deb --field "$deb" Depends Recommends

# lintian also warns on stderr that it runs as root, which says nothing about the package.
echo "lintian --pedantic --display-info --display-experimental $(basename "$deb")"
lintian --pedantic --display-info --display-experimental --fail-on none "$deb" >"$work/tags" ||
    fail "lintian did not finish"
cat "$work/tags"
while read -r tag; do
    [ -n "${accepted[$tag]+set}" ] || fail "lintian: $tag"
done < <(sed -n 's/^[EWIPXO]: klangwaage[^:]*: \([^ ]*\).*/\1/p' "$work/tags" | sort -u)
for tag in "${!accepted[@]}"; do
    echo "accepted: $tag: $(tr -s ' \n' ' ' <<<"${accepted[$tag]}")"
done

dpkg -x "$deb" "$work/root"
symbols=$(readelf --dyn-syms --wide "$work/root/usr/bin/klangwaage")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "klangwaage is built without the stack protector"
if dpkg-deb --field "$deb" Depends | grep -Eq 'libasan|libubsan'; then
    fail "the release package depends on the sanitizers"
fi

[ "$failed" -eq 0 ] || exit 1
echo "lintian accepts $(basename "$deb")"
