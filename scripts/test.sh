#!/usr/bin/env bash
# Installs, builds and runs the whole test suite. Windows run offscreen; all
# traffic stays on loopback.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
