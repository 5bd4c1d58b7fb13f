#!/bin/sh
# Sets up a fresh Debian 12 machine and builds Klangwaage.
#   scripts/setup.sh run    installs what is missing, builds a release and starts the program
#   scripts/setup.sh test   installs what is missing, builds with the sanitizers and runs every test
set -eu

mode=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)

build_packages="cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    libsndfile1-dev librsvg2-bin fonts-liberation fonts-dejavu-core dpkg-dev"
test_packages="libmpg123-dev locales xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
    sox libsox-fmt-mp3 lame opus-tools ffmpeg flac python3 desktop-file-utils appstream
    libglib2.0-bin clang-14 libclang-rt-14-dev libfuse3-dev fuse3 dbus at-spi2-core python3-pyatspi xclip
    lintian man-db fontconfig qt6-translations-l10n qt6-wayland weston"

case $mode in
run) packages=$build_packages ;;
test) packages="$build_packages $test_packages" ;;
*) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $p"
done
if [ -n "$missing" ]; then
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

cd "$root"
if [ "$mode" = run ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKLW_BUILD_TESTS=OFF
    cmake --build build -j"$(nproc)"
    exec build/app/klangwaage
fi

# The tests also run under a German locale, whose decimal separator is ",".
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    as_root locale-gen
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKLW_SANITIZE=ON
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
