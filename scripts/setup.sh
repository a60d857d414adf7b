#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages) and builds Tovrel into
# build/. Quiet and quick when everything is already there.
# librsvg2-bin renders the program icon; dpkg-dev and file let CPack build
# the Debian package; desktop-file-utils, appstream and lintian check the
# desktop entry, the metainfo and the package; xvfb is for the start-up
# benchmark and screenshots of real windows; bash-completion is for the test
# of tovrelctl's completion; strace counts the system calls in the fleet and
# emulator benchmarks.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  librsvg2-bin
  dpkg-dev file desktop-file-utils appstream lintian xvfb
  ansible-core bash-completion strace
)

source "$root/scripts/install-missing.sh"
install_missing "${packages[@]}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! out="$(cmake --build "$build" 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
