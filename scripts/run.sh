#!/usr/bin/env bash
# Installs, builds and starts Tovrel against the bundled converter emulator on
# loopback, so that every command works with no device attached. Extra
# arguments go to the emulator (see `build/src/emulator/tovrel-emulator --help`).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

emulator="$build/src/emulator/tovrel-emulator"
app="$build/src/forms/tovrel"
log="$(mktemp -t tovrel-emulator.XXXXXX.log)"
ready="$(mktemp -u -t tovrel-emulator.XXXXXX.fifo)"
mkfifo "$ready"

"$emulator" --udp 127.0.0.1:0 "$@" >"$ready" 2>"$log" &
emulator_pid=$!
cleanup() {
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  rm -f "$ready"
}
trap cleanup EXIT

# The emulator names each front end on one line: "udp 127.0.0.1:PORT".
address=""
exec 3<"$ready"
while read -r kind where <&3; do
  if [ "$kind" = udp ]; then
    address="$where"
    break
  fi
done
if [ -z "$address" ]; then
  echo "The emulator did not start; its log: $log" >&2
  exit 1
fi
cat <&3 >/dev/null &

echo "Converter emulator on $address (frames logged to $log)"
"$app" --converter "$address"
