#!/bin/bash
# `cmake --install` into a staging folder, for the prefixes people use: /usr/local for an
# install by hand, /usr for a distribution's package.
# Usage: install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail

build=$1
id=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for prefix in /usr/local /usr; do
    echo "== cmake --install --prefix $prefix"
    DESTDIR=$work$prefix-root cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
        { cat "$work/install.log" >&2; exit 1; }
    "$here/check-tree.sh" "$work$prefix-root" "$prefix" "$id" "$version"
done
