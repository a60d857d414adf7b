#!/usr/bin/env bash
# Tovrel for Windows, built and tested on Debian: installs what is missing,
# cross-builds the programs and the suite into build-win64/ (MinGW-w64 and
# the Qt for Windows archive), runs the suite under Wine in a fresh Wine
# prefix, and packs dist/tovrel-VERSION-win64-setup.exe (NSIS),
# dist/tovrel-VERSION-win64.msi (wixl) and dist/tovrel-VERSION-win64.zip.
# With TOVREL_SIGN_PFX (and TOVREL_SIGN_PASSWORD_FILE, optionally
# TOVREL_SIGN_TIMESTAMP_URL) set, the programs, the setup and the MSI are
# signed (packaging/windows/sign.sh; the uninstaller inside the setup as
# makensis writes it); otherwise nothing is.
#   bash scripts/windows.sh            # everything
#   bash scripts/windows.sh --no-tests # build and pack only
# The Qt archive: $TOVREL_QT_MINGW_ARCHIVE, else ../shared/toolchains/
# beside the source tree. The tests bind UDP port 6869 on loopback: run this
# in a private network namespace when other suites run on the machine.
# Incremental: build-win64/ and its Wine prefix template are reused.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_WIN_BUILD_DIR:-$root/build-win64}"
qt_version=6.4.2
qt_prefix="/opt/qt6-mingw-$qt_version"
qt_sha256=6712e67b98f01d2c943f944bd885b6598edb29a75de514beca72617dbef9e7d1
# At most CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set (a shared machine).
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
run_tests=1
for arg in "$@"; do
  case "$arg" in
    --no-tests) run_tests=0 ;;
    *) echo "windows.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

# --- What the machine needs (Debian 12 packages) ---------------------------
# The cross compiler (posix threads), Debian's Qt 6.4.2 for the host tools
# (moc, rcc, uic), GoogleTest's sources, Wine, NSIS, wixl (the MSI),
# osslsigncode and openssl (signing, and its test), Qt's Russian catalogues
# (shipped in translations/), and the tools the Linux build uses too (the
# icon renderer, Xvfb for the start-up bench).
packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  qt6-base-dev qt6-serialport-dev libgl-dev googletest
  wine64 nsis wixl osslsigncode openssl librsvg2-bin xvfb xz-utils qt6-translations-l10n
)
source "$root/scripts/install-missing.sh"
install_missing "${packages[@]}"

# --- Qt for Windows ---------------------------------------------------------
if [ ! -x "$qt_prefix/bin/qt-cmake" ]; then
  archive="${TOVREL_QT_MINGW_ARCHIVE:-$root/../shared/toolchains/qt6-mingw-$qt_version.tar.xz}"
  if [ ! -f "$archive" ]; then
    cat >&2 <<EOF
windows.sh: no Qt $qt_version for Windows at $qt_prefix, and no archive at
  $archive
Set TOVREL_QT_MINGW_ARCHIVE to the archive qt6-mingw-$qt_version.tar.xz, or build
one with build-qt6-mingw.sh (kept beside the archive in the shared toolchains:
qtbase from Debian's source package qt6-base, qtserialport v$qt_version), then
run this again. Nothing is downloaded.
EOF
    exit 1
  fi
  if ! echo "$qt_sha256  $archive" | sha256sum -c --status; then
    echo "windows.sh: $archive is not the expected archive (sha256 differs)" >&2
    exit 1
  fi
  echo "Unpacking $archive into /opt"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ] && [ ! -w /opt ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" tar -C /opt -xJf "$archive"
fi

# --- GoogleTest, cross-built once from Debian's sources ---------------------
gtest="$build/googletest"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "Cross-building GoogleTest"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

# --- The cross-build ---------------------------------------------------------
start=$SECONDS
dist="$root/dist"
mkdir -p "$dist"
# The end-to-end test talks to the Linux emulator: the Linux build's, built
# here if it is not there yet.
linux_build="${TOVREL_BUILD_DIR:-$root/build}"
host_emulator="$linux_build/src/emulator/tovrel-emulator"
if [ ! -x "$host_emulator" ]; then
  TOVREL_BUILD_DIR="$linux_build" bash "$root/scripts/setup.sh"
fi
# Configured every time (quick when nothing changed), so that the settings
# here always hold.
"$qt_prefix/bin/qt-cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVREL_BUILD_BENCH=ON \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DTOVREL_HOST_EMULATOR="$host_emulator" \
  -DTOVREL_WINE_TEMPLATE="$build/wine-template" -DTOVREL_WINDOWS_DIST="$dist" >/dev/null
if ! out="$(cmake --build "$build" -j "$jobs" 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
echo "windows: build done in $((SECONDS - start)) s"

# --- The packages ---------------------------------------------------------------
# The programs and the DLLs they import laid out in build-win64/deploy (the
# programs signed there when a certificate is given), then the installer,
# the zip and the MSI made from it (the suite checks them), then the setup
# and the MSI signed.
if ! out="$(cmake --build "$build" --target windows_deploy 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
sign="$root/packaging/windows/sign.sh"
bash "$sign" "$build/deploy/tovrel.exe" "$build/deploy/tovrelctl.exe" "$build/deploy/tovrel-emulator.exe"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null)"; then
  export SOURCE_DATE_EPOCH="$epoch"
fi
if ! out="$(cd "$build" && cpack -G "NSIS;ZIP" -B "$dist" 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
rm -rf "$dist/_CPack_Packages"
printf '%s\n' "$out" | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
if ! out="$(cmake --build "$build" --target windows_msi 2>&1)"; then
  printf '%s\n' "$out" >&2
  exit 1
fi
echo "$dist/tovrel-$version-win64.msi"
if [ -n "${TOVREL_SIGN_PFX:-}" ]; then
  bash "$sign" "$dist/tovrel-$version-win64-setup.exe" "$dist/tovrel-$version-win64.msi"
fi
echo "windows: packages done at $((SECONDS - start)) s"

# --- The suite under Wine ------------------------------------------------------
# A Wine prefix is made once (wineboot) as a template; every run copies it
# afresh, so no run sees what an earlier one left in the prefix.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
template="$build/wine-template"
if [ ! -f "$template/.tovrel-template" ]; then
  rm -rf "$template"
  WINEPREFIX="$template" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  # COM1 is kept empty: Wine would map it to this machine's /dev/ttyS0,
  # whose open blocks without a line; no test may reach the machine's own
  # serial ports (Wine moves them to later COM names, which no test uses).
  WINEPREFIX="$template" /usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d '' /f >/dev/null 2>&1
  WINEPREFIX="$template" /usr/lib/wine/wineserver --wait
  rm -f "$template/dosdevices/com"*
  touch "$template/.tovrel-template"
fi
if ((run_tests)); then
  export WINEPREFIX="$build/wine-prefix"
  rm -rf "$WINEPREFIX"
  cp -a "$template" "$WINEPREFIX"
  # Start the prefix's services once before the tests start in parallel.
  /usr/lib/wine/wineserver --persistent=60
  /usr/lib/wine/wine64 cmd.exe /c exit >/dev/null 2>&1 || true
  # Left out under Wine, each a finding:
  # - QProcess::terminate() cannot stop a console program on Windows (it
  #   posts WM_CLOSE, which a program without a window never gets);
  # - Wine binds a UDP socket given 127.0.0.k (k > 1) to the loopback
  #   interface, so that it sends from 127.0.0.1: the tests that tell
  #   converters (or a stranger) apart by their loopback address cannot
  #   pass there (tovrelctl's program tests all run converters on 127.0.0.k).
  excluded='emulator_program\.(ReportsTheLoopbackAddressItListensOnAsItsOwn|DropsTheFieldItIsToldToDrop|LosesTheRepliesItIsToldToLose|StopsOnSigtermWhileAFloodGoesOn)'
  excluded+='|cli_program_tests\.|UdpPortFlood\.AnnouncesABoundedBatch|LanWrites\.ASilentConverterOrAStrangerGivesNoReply'
  excluded+='|emulator_udp\.MisbehaviourSwitches|emulator_udp_flood\.(ServesABoundedBatch|AFrameThatIsNoRequest)'
  excluded+='|FormsExchangeLog\.AJunkFloodStaysBoundedAndTheWindowAnswers|emulator_program\.AFleetIsManyConvertersOnOnePort'
  excluded+='|LinkUdp\.AddressesAreFourDecimalGroups|LanWrites\.AZeroPaddedAddressIsDecimal|DatagramReceive\.EachSenderIsNamed'
  status=0
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$excluded" || status=$?
  /usr/lib/wine/wineserver --kill 2>/dev/null || true
  echo "windows: suite under Wine done at $((SECONDS - start)) s"
  if ((status)); then exit "$status"; fi
fi
