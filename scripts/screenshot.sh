#!/usr/bin/env bash
# Redraws docs/main-window.png, the README's picture of the main window: the
# window on an X server of its own (Xvfb, DejaVu fonts), against the
# emulated converter on loopback, after a gateway write. Binds UDP port 6869
# for the write: run it in a private network namespace when other programs
# use the port.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
cmake --build "$build" --target tovrel_screenshot

exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -t 30 display <&3
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/src/forms/tovrel_screenshot" "$root/docs/main-window.png"
echo "Wrote docs/main-window.png"
