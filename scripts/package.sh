#!/usr/bin/env bash
# Builds the Debian package tovrel_VERSION_ARCH.deb into dist/ (or the
# directory given): CPack's DEB generator over the install rules, with the
# dependencies worked out by dpkg-shlibdeps. Prints the package's path.
#   bash scripts/package.sh [OUTPUT_DIR]
#   sudo apt install ./dist/tovrel_*.deb
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"
out="$(mkdir -p "${1:-$root/dist}" && cd "${1:-$root/dist}" && pwd)"

bash "$root/scripts/setup.sh"
# Every file and member of the package gets this time, so that packaging
# the same build again gives the same bytes: the caller's SOURCE_DATE_EPOCH,
# else the time of the last commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null)"; then
  export SOURCE_DATE_EPOCH="$epoch"
fi
if ! log="$(cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" 2>&1)"; then
  printf '%s\n' "$log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
# CPack names the file it wrote: "CPack: - package: PATH generated."
printf '%s\n' "$log" | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
