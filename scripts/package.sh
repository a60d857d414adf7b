#!/usr/bin/env bash
# Builds the Debian packages tovrel, tovrelctl and tovrel-emulator
# (NAME_VERSION_ARCH.deb) into dist/ (or the directory given): CPack's DEB
# generator over the install rules, one package a component, with the
# dependencies worked out by dpkg-shlibdeps; and beside them the Ansible
# collection archive tovrel-converter-VERSION.tar.gz that ansible-galaxy
# built (the tovrelctl package installs the same collection). Prints their
# paths.
#   bash scripts/package.sh [OUTPUT_DIR]
#   sudo apt install ./dist/tovrelctl_*.deb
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
# CPack names each file it wrote: "CPack: - package: PATH generated."
printf '%s\n' "$log" | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
for collection in "$build"/ansible/tovrel-converter-*.tar.gz; do
  if [ -f "$collection" ]; then
    cp "$collection" "$out/"
    printf '%s\n' "$out/$(basename "$collection")"
  fi
done
