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
# The build's own lines ("[i/n] Building ...") are shown from the first step
# of real work on, after a line that says what is happening; the checks of
# the build files themselves (globs, CMake) alone keep it quiet. A failed
# build shows all it said, and its result is the build's.
log="$(mktemp -t tovrel-build.XXXXXX.log)"
trap 'rm -f "$log"' EXIT
if ! cmake --build "$build" 2>&1 | tee "$log" | awk -v where="$build" -v first="$first" '
    !shown && /^\[[0-9]+\/[0-9]+\] / && !/Re-checking globbed directories|Re-running CMake/ {
      print "Building Tovrel in " where first; shown = 1
    }
    shown { print; fflush() }
    END { if (shown) print "Build done" }'; then
  # Shown already when the build had begun its steps; else it said nothing yet.
  if ! grep -v -e 'Re-checking globbed directories' -e 'Re-running CMake' "$log" | grep -q '^\[[0-9]*/[0-9]*\] '; then
    cat "$log" >&2
  fi
  exit 1
fi
