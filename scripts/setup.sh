#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages) and builds Tovrel into
# build/. Quiet and quick when everything is already there; when there is
# something to build (the first run takes minutes) it says so and shows the
# build's progress.
# librsvg2-bin renders the program icon; dpkg-dev and file let CPack build
# the Debian package; desktop-file-utils, appstream and lintian check the
# desktop entry, the metainfo and the package; xvfb and x11-utils (xprop)
# are for the start-up benchmark, the window titles as X11 sees them and
# screenshots of real windows; bash-completion is for the test of
# tovrelctl's completion; qt6-translations-l10n gives Qt's own texts in
# Russian. The Python packages are what ansible-test's sanity and units
# tests of the Ansible collection run on, offline (validate-modules, pep8,
# pylint, yamllint, units). strace counts the system calls in the fleet and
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
  dpkg-dev file desktop-file-utils appstream lintian xvfb x11-utils
  qt6-translations-l10n
  ansible-core bash-completion strace
  python3-voluptuous pycodestyle pylint yamllint
  python3-venv python3-pytest python3-pytest-xdist python3-pytest-forked python3-pytest-mock python3-mock
)

source "$root/scripts/install-missing.sh"
install_missing "${packages[@]}"

first=""
if [ ! -f "$build/build.ninja" ]; then
  first=" (a first build takes a few minutes)"
  echo "Configuring the build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Ninja's dry run counts the steps to do, each line "[i/n] ...".
steps="$(cmake --build "$build" -- -n 2>/dev/null | grep -c '^\[' || true)"
if [ "${steps:-0}" -gt 0 ]; then
  echo "Building Tovrel in $build: $steps steps$first"
  cmake --build "$build"
  echo "Build done"
elif ! out="$(cmake --build "$build" 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
