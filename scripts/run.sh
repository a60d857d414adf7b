#!/usr/bin/env bash
# Installs, builds and starts Tovrel against the bundled converter emulator on
# loopback, so that every command works with no device attached. The emulator
# also answers on a pseudo-terminal reached through a fixed link
# (TOVREL_PTY_LINK, default /tmp/tovrel-converter), to be typed into the COM
# dialog's port box. Extra arguments go to the emulator (see
# `build/src/emulator/tovrel-emulator --help`).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

emulator="$build/src/emulator/tovrel-emulator"
app="$build/src/forms/tovrel"
log="$(mktemp -t tovrel-emulator.XXXXXX.log)"
ready="$(mktemp -u -t tovrel-emulator.XXXXXX.fifo)"
mkfifo "$ready"

pty_link="${TOVREL_PTY_LINK:-/tmp/tovrel-converter}"
"$emulator" --udp 127.0.0.1:0 --pty-link "$pty_link" "$@" >"$ready" 2>"$log" &
emulator_pid=$!
cleanup() {
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  rm -f "$ready"
}
trap cleanup EXIT

# The emulator names each front end on one line: "udp 127.0.0.1:PORT", then
# "pty /dev/pts/N link PATH".
address=""
serial=""
exec 3<"$ready"
while read -r kind where rest <&3; do
  case "$kind" in
    udp) address="$where" ;;
    pty) serial="${rest#link }"; serial="${serial:-$where}" ;;
  esac
  if [ -n "$address" ] && [ -n "$serial" ]; then
    break
  fi
done
if [ -z "$address" ] || [ -z "$serial" ]; then
  echo "The emulator did not start; its log: $log" >&2
  exit 1
fi
cat <&3 >/dev/null &

echo "Converter emulator on $address (frames logged to $log)"
echo "Serial line: type $serial into «Настройки → COM-порт», press Enter, «Установить», «Выход», then the button «Открыть COM-порт» at the top right"
"$app" --converter "$address"
