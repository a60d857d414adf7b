#!/usr/bin/env bash
# tovrelctl.exe under Wine against the Linux tovrel-emulator, end to end:
# the emulator's pseudo-terminal mapped as COM5 in a fresh Wine prefix, and
# its UDP front end on loopback. A read, a write and a write-all on each
# channel, judged on the emulator's frame log (the exact request bytes, the
# password masked) and on the verdict texts. First, with the converter as
# it starts, the window over COM5: the forms test that lists the COM ports
# and reads all over the port named by TOVREL_TEST_COM_PORT.
#   EndToEnd.sh HOST_EMULATOR WINE_RUN TOVRELCTL_EXE PREFIX_TEMPLATE PORT FORMS_TEST_EXE
set -euo pipefail
emulator="$1" wine_run="$2" ctl="$3" template="$4" port="$5" forms="$6"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

work="$(mktemp -d)"
emu_pid=
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh prefix: a copy of the template, else one made here. No Gecko or
# Mono installer, and no menu entries or icons in the home folder.
export WINEPREFIX="$work/prefix"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -f "$template/system.reg" ]; then
  cp -a "$template" "$WINEPREFIX"
else
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
fi

printf 'e2e-pass\n' > "$work/password"
cat > "$work/profile.json" <<'JSON'
{"tovrel-profile": 1, "gateway": "10.0.0.1", "subnet-mask": "255.255.0.0", "converter-address": "127.0.0.1",
 "ntp-server": "127.0.0.1", "second-error": -5, "sync-period": 600, "dcf-timeout": 120, "time-zone": 3}
JSON
# The profile as Windows names it: a drive letter and backslashes.
profile="Z:${work//\//\\}\\profile.json"
password_file="Z:${work//\//\\}\\password"

TOVREL_E2E_PASSWORD=e2e-pass "$emulator" --pty-link "$work/converter" --udp "127.0.0.1:$port" \
  --password-env TOVREL_E2E_PASSWORD > "$work/emulator.log" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do
  if [ -L "$work/converter" ] && grep -q '^udp ' "$work/emulator.log"; then break; fi
  sleep 0.1
done
# COM5 as Windows knows it: a port of Wine's own settings, which Wine's
# mount manager links in dosdevices and enters in the registry's list of
# serial ports (HARDWARE\DEVICEMAP\SERIALCOMM) when the prefix starts. A
# dosdevices link made by hand opens as well, but no list names it.
/usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$work/converter" /f >/dev/null 2>&1
/usr/lib/wine/wineserver --wait

failures=0
# The window: COM5 in the dialog's list, typed, applied, and a read-all.
window_test=FormsMainWindow.ATypedComPortIsListedAndReadsTheConverter
status=0
out="$(TOVREL_TEST_COM_PORT=COM5 QT_QPA_PLATFORM=offscreen "$wine_run" "$forms" \
  --gtest_filter="$window_test" 2>&1 | tr -d "\r")" || status=$?
if [ "$status" -ne 0 ] || ! grep -qF '[  PASSED  ] 1 test.' <<<"$out" || grep -qF '[  SKIPPED ]' <<<"$out"; then
  echo "FAIL: $window_test over COM5 (exit $status)" >&2
  printf '%s\n' "$out" >&2
  failures=$((failures + 1))
fi

run() {  # run EXPECTED_LINE ARGS...: tovrelctl.exe ARGS must end 0 and print EXPECTED_LINE
  local expected="$1"; shift
  local out status=0
  out="$("$wine_run" "$ctl" "$@" 2>&1 | tr -d "\r")" || status=$?
  if [ "$status" -ne 0 ] || ! grep -qxF -- "$expected" <<<"$out"; then
    echo "FAIL: tovrelctl.exe $* (exit $status), expected the line: $expected" >&2
    printf '%s\n' "$out" >&2
    failures=$((failures + 1))
  fi
}
run "COM5: read-all: Успешная передача: получено 104 байт" read --serial COM5
run "COM5: write time-zone: Успешная передача: передано 8 байт" write --serial COM5 time-zone=3
run "COM5: write-all: Успешная передача: передано 104 байт" write-all --serial COM5 --profile "$profile"
run "127.0.0.1:$port: read-all: Успешная передача: получено 83 байт" read --lan "127.0.0.1:$port"
run "127.0.0.1:$port: write time-zone: Успешная передача: передано 18 байт" \
  write --lan "127.0.0.1:$port" time-zone=5 --password-file "$password_file"
run "127.0.0.1:$port: write-all: Успешная передача: передано 93 байт" \
  write-all --lan "127.0.0.1:$port" --profile "$profile" --password-file "$password_file"

# What the converter received, byte for byte, without the times.
got="$(grep ' rx ' "$work/emulator.log" | cut -d' ' -f2-)"
if ! diff <(sed 's/\r$//' "$here/EndToEnd.expected") <(printf '%s\n' "$got") >&2; then
  echo "FAIL: the requests the converter received differ (< expected, > received)" >&2
  failures=$((failures + 1))
fi
if grep -q 'e2e-pass' "$work/emulator.log"; then
  echo "FAIL: the password is in the emulator's log" >&2
  failures=$((failures + 1))
fi
if ((failures)); then exit 1; fi
echo "serial over COM5 and LAN over loopback: every request and verdict as expected"
