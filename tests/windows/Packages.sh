#!/usr/bin/env bash
# The Windows packages that scripts/windows.sh made:
# - the portable zip's programs start in a clean Wine prefix with nothing
#   else installed and nothing on WINEPATH (tovrel.exe and tovrelctl.exe
#   --version), and the window speaks Qt's Russian from the catalogues
#   shipped in translations/ (its --help);
# - the installer, run silently in another clean prefix, puts into Program
#   Files exactly the zip's files (and its uninstaller), makes the
#   Start-menu entry «Tovrel» for every user, and its uninstaller takes it
#   all away again.
#   Packages.sh DIST VERSION PREFIX_TEMPLATE
set -euo pipefail
dist="$1" version="$2" template="$3"
zip="$dist/tovrel-$version-win64.zip"
setup="$dist/tovrel-$version-win64-setup.exe"
for f in "$zip" "$setup"; do
  [ -f "$f" ] || { echo "FAIL: no $f (scripts/windows.sh makes it)" >&2; exit 1; }
done

work="$(mktemp -d)"
cleanup() {
  for p in "$work"/prefix-*; do
    [ -d "$p" ] && WINEPREFIX="$p" /usr/lib/wine/wineserver --kill 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fresh_prefix() {  # fresh_prefix NAME: a clean prefix, the template copied
  local p="$work/prefix-$1"
  if [ -f "$template/system.reg" ]; then cp -a "$template" "$p"; else
    WINEPREFIX="$p" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1; fi
  printf '%s\n' "$p"
}
# Nothing of the build's environment: no DLL folders, no plugin path.
wine() { env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  QT_COMMAND_LINE_PARSER_NO_GUI_MESSAGE_BOXES=1 /usr/lib/wine/wine64 "$@"; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The zip's files, folders left out.
zip_files="$(cmake -E tar tf "$zip" | grep -v '/$' | sort)"

# --- The portable zip in a clean prefix -----------------------------------
export WINEPREFIX="$(fresh_prefix portable)"
mkdir "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$zip")
for check in "tovrel.exe|Tovrel $version" "tovrelctl.exe|tovrelctl $version"; do
  program="${check%%|*}" want="${check#*|}"
  got="$(wine "$work/portable/$program" --version 2>&1 | tr -d '\r')" || fail "$program --version ended with $?"
  [ "$got" = "$want" ] || fail "$program --version printed '$got', not '$want'"
done
# Qt's Russian texts ship beside the window, which loads them from there.
grep -qx 'translations/qtbase_ru.qm' <<<"$zip_files" || fail "the zip has no translations/qtbase_ru.qm"
got="$(wine "$work/portable/tovrel.exe" --help 2>&1 | tr -d '\r' | head -n 1)" || true
[[ "$got" == "Использование: "* ]] || fail "the portable tovrel.exe --help does not begin in Russian: '$got'"

# --- The installer in another clean prefix ---------------------------------
export WINEPREFIX="$(fresh_prefix installer)"
wine "$setup" /S || fail "the silent install ended with $?"
/usr/lib/wine/wineserver --wait
target="$WINEPREFIX/drive_c/Program Files/Tovrel"
installed="$(cd "$target" && find . -type f | sed 's|^\./||' | grep -vx 'Uninstall.exe' | sort)"
if [ "$installed" != "$zip_files" ]; then
  fail "the installer's files differ from the zip's (< zip, > installed)"
  diff <(printf '%s\n' "$zip_files") <(printf '%s\n' "$installed") >&2 || true
fi
[ -f "$target/Uninstall.exe" ] || fail "no uninstaller"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tovrel"
[ -f "$menu/Tovrel.lnk" ] || fail "no Start-menu entry Tovrel for every user"
got="$(wine "$target/tovrelctl.exe" --version 2>&1 | tr -d '\r')" || true
[ "$got" = "tovrelctl $version" ] || fail "the installed tovrelctl.exe --version printed '$got'"
# The uninstaller copies itself away and goes on from there: wait for it.
wine "$target/Uninstall.exe" /S || fail "the silent uninstall ended with $?"
/usr/lib/wine/wineserver --wait
[ ! -e "$target/tovrel.exe" ] || fail "the uninstaller left tovrel.exe"
[ ! -e "$menu/Tovrel.lnk" ] || fail "the uninstaller left the Start-menu entry"

if ((failures)); then exit 1; fi
echo "zip: $(wc -l <<<"$zip_files") files, they start in a clean prefix; the installer puts in the same and takes them away"
