#!/usr/bin/env bash
# The Windows packages that scripts/windows.sh made, as an administrator
# deploys them, each in a clean Wine prefix of its own:
# - the portable zip unpacks into one folder tovrel-VERSION with README.txt,
#   LICENSE.txt, licenses/ and THIRD-PARTY-NOTICES.txt naming every file of
#   others; its programs start with nothing else installed and nothing on
#   WINEPATH, the window speaking Qt's Russian from the catalogues shipped
#   in translations/ (its --help); Windows reads the version information and the manifest of
#   each of the three programs;
# - the NSIS setup, run silently, puts into Program Files exactly the zip's
#   files (and its uninstaller), the Start-menu entry «Tovrel» for every
#   user, the uninstall entry an administrator's tools read and the firewall
#   rules (netsh is replaced by a recorder: Wine's only pretends); it does
#   not replace a newer installed version (exit code 1638, nothing
#   changed), replaces an older one, adds its folder to the system PATH
#   only when told (/ADDTOPATH) and never when that would cut a long PATH,
#   and its registered quiet uninstall command
#   has taken everything away again, the PATH entry and the firewall rules
#   included, by the time it returns (its own file and the folder right
#   after);
# - the MSI, run with msiexec /qn, installs exactly the zip's files with the
#   Start-menu entry and the firewall rules, replaces an older version (one
#   made here from the zip's files by the same script), refuses to be
#   replaced by it (exit code 1603, nothing changed), and msiexec /x takes
#   everything away again.
#   Packages.sh DIST VERSION PREFIX_TEMPLATE PACKAGE_PROBE NETSH_RECORDER LICENSE MSI_SCRIPT ICON
set -euo pipefail
dist="$1" version="$2" template="$3" probe="$4" recorder="$5" license="$6" msi_script="$7" icon="$8"
zip="$dist/tovrel-$version-win64.zip"
setup="$dist/tovrel-$version-win64-setup.exe"
msi="$dist/tovrel-$version-win64.msi"
for f in "$zip" "$setup" "$msi"; do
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
# fresh_prefix NAME: a clean prefix (the template copied), whose netsh.exe
# records its command lines in $work/netsh-NAME.log.
fresh_prefix() {
  local p="$work/prefix-$1"
  if [ -f "$template/system.reg" ]; then cp -a "$template" "$p"; else
    WINEPREFIX="$p" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
      /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1; fi
  cp "$recorder" "$p/drive_c/windows/system32/netsh.exe"
  : >"$work/netsh-$1.log"
  printf '%s\n' "$p"
}
netsh_log="$work/netsh-none.log"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Nothing of the build's environment: no DLL folders, no plugin path.
wine() {
  env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;netsh.exe=n" \
    QT_COMMAND_LINE_PARSER_NO_GUI_MESSAGE_BOXES=1 TOVREL_NETSH_LOG="$(winpath "$netsh_log")" \
    /usr/lib/wine/wine64 "$@"
}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# regval KEY NAME: "TYPE DATA" of a value under HKLM, or nothing.
regval() {
  wine reg query "HKLM\\$1" /v "$2" 2>/dev/null | tr -d '\r' \
    | sed -n "s/^    $2    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p"
}
regkey_exists() { wine reg query "HKLM\\$1" >/dev/null 2>&1; }
uninst_root='Software\Microsoft\Windows\CurrentVersion\Uninstall'
uninst_key="$uninst_root\\Tovrel"
vendor_key='Software\Tovrel developers'
env_key='System\CurrentControlSet\Control\Session Manager\Environment'

# --- The zip ----------------------------------------------------------------
zip_entries="$(cmake -E tar tf "$zip" | sort)"
if grep -qv "^tovrel-$version/" <<<"$zip_entries"; then
  fail "the zip has entries outside tovrel-$version/:"
  grep -v "^tovrel-$version/" <<<"$zip_entries" | head >&2
fi
# The zip's files, folders left out, as they lie in its folder.
zip_files="$(grep -v '/$' <<<"$zip_entries" | sed "s|^tovrel-$version/||" | sort)"
mkdir "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$zip")
folder="$work/portable/tovrel-$version"
for doc in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt licenses/LGPL-3.0.txt licenses/GPL-3.0.txt \
           licenses/qt6-base.copyright.txt licenses/qt6-serialport.copyright.txt \
           licenses/gcc-runtime.copyright.txt licenses/mingw-w64.copyright.txt; do
  [ -s "$folder/$doc" ] || fail "the zip has no $doc"
done
cmp -s "$license" "$folder/LICENSE.txt" || fail "LICENSE.txt is not the project's LICENSE"
notices="$(cat "$folder/THIRD-PARTY-NOTICES.txt" 2>/dev/null || true)"
# What the notices must say: the licences, and where Qt's source came from.
for said in "LGPL-3.0" "qt6-base, version 6.4.2+dfsg-10" "qtserialport repository at the tag v6.4.2" \
            "How to rebuild" "GCC Runtime Library Exception" "winpthreads"; do
  grep -qF "$said" <<<"$notices" || fail "THIRD-PARTY-NOTICES.txt does not say «$said»"
done
# Every shipped file that is not Tovrel's own is named in the notices.
while read -r file; do
  case "$file" in
    tovrel.exe|tovrelctl.exe|tovrel-emulator.exe|README.txt|LICENSE.txt|THIRD-PARTY-NOTICES.txt|licenses/*) ;;
    *) grep -qF "$file" <<<"$notices" || fail "THIRD-PARTY-NOTICES.txt does not name $file" ;;
  esac
done <<<"$zip_files"

export WINEPREFIX="$(fresh_prefix portable)"
netsh_log="$work/netsh-portable.log"
for check in "tovrel.exe|Tovrel $version" "tovrelctl.exe|tovrelctl $version"; do
  program="${check%%|*}" want="${check#*|}"
  got="$(wine "$folder/$program" --version 2>&1 | tr -d '\r')" || fail "$program --version ended with $?"
  [ "$got" = "$want" ] || fail "$program --version printed '$got', not '$want'"
done
# Qt's Russian texts ship beside the window, which loads them from there.
grep -qx 'translations/qtbase_ru.qm' <<<"$zip_files" || fail "the zip has no translations/qtbase_ru.qm"
got="$(wine "$folder/tovrel.exe" --help 2>&1 | tr -d '\r' | head -n 1)" || true
[[ "$got" == "Использование: "* ]] || fail "the portable tovrel.exe --help does not begin in Russian: '$got'"

# The version information, as Windows reads it. tovrel.exe keeps its own;
# the other two have theirs, with the same company and copyright.
company= copyright=
for check in "tovrel.exe|Программа настройки Ривек-NTP|Tovrel" \
             "tovrelctl.exe|Command line for Ривек-NTP time signal converters|tovrelctl.exe" \
             "tovrel-emulator.exe|Emulator of the Ривек-NTP time signal converter|tovrel-emulator.exe"; do
  IFS='|' read -r program description original <<<"$check"
  info="$(wine "$probe" version "$(winpath "$folder/$program")" | tr -d '\r')" || fail "no version information in $program"
  for line in "FILEVERSION=$version" "PRODUCTVERSION=$version" "FileVersion=$version" "ProductVersion=$version" \
              "FileDescription=$description" "OriginalFilename=$original"; do
    grep -qxF "$line" <<<"$info" || fail "$program: no $line in its version information"
  done
  c="$(sed -n 's/^CompanyName=//p' <<<"$info")" r="$(sed -n 's/^LegalCopyright=//p' <<<"$info")"
  [ -n "$c" ] && [ -n "$r" ] || fail "$program: no company or copyright"
  if [ -z "$company" ]; then company="$c" copyright="$r"
  elif [ "$c" != "$company" ] || [ "$r" != "$copyright" ]; then
    fail "$program: company «$c» and copyright «$r», not tovrel.exe's «$company» and «$copyright»"
  fi
  # The manifest: Windows 10 and 11, per-monitor DPI awareness, UTF-8 as
  # the ANSI code page, no elevation.
  manifest="$(wine "$probe" manifest "$(winpath "$folder/$program")" | tr -d '\r')" || fail "no manifest in $program"
  for said in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' '>PerMonitorV2</dpiAwareness>' \
              '>UTF-8</activeCodePage>' '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; do
    grep -qF "$said" <<<"$manifest" || fail "$program: its manifest has no $said"
  done
done
# The emulator carries the program icon (an icon group resource).
resources="$(x86_64-w64-mingw32-windres -i "$folder/tovrel-emulator.exe" -O rc 2>/dev/null)" || true
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "tovrel-emulator.exe has no icon"

# --- The NSIS setup ----------------------------------------------------------
export WINEPREFIX="$(fresh_prefix nsis)"
netsh_log="$work/netsh-nsis.log"
target="$WINEPREFIX/drive_c/Program Files/Tovrel"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tovrel"
path_before="$(regval "$env_key" Path)"
installed_files() { (cd "$target" && find . -type f | sed 's|^\./||' | grep -vx 'Uninstall.exe' | sort); }
# The firewall commands the installers give, as netsh gets them.
rule() {  # rule VERB PROGRAM
  local name="Tovrel" extra=""
  [ "$2" = tovrelctl.exe ] && name=tovrelctl
  [ "$1" = add ] && extra="action=allow enable=yes "
  printf 'advfirewall firewall %s rule name="%s (UDP 6869)" dir=in %sprogram="C:\\Program Files\\Tovrel\\%s" protocol=UDP localport=6869\n' \
    "$1" "$name" "$extra" "$2"
}
netsh_calls() { sed -E 's/^("[^"]*netsh\.exe"|[^ "]*netsh\.exe) //; s/\r$//' "$netsh_log"; }
expect_netsh() {  # expect_netsh WHAT LINE...: the calls since the last check
  local want got
  want="$(printf '%s\n' "${@:2}")"
  got="$(netsh_calls | tail -n +$((netsh_seen + 1)))"
  if [ "$got" != "$want" ]; then
    fail "$1: netsh got (< expected, > got)"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2 || true
  fi
  netsh_seen="$(netsh_calls | wc -l)"
}
netsh_seen=0

wine "$setup" /S || fail "the silent install ended with $?"
/usr/lib/wine/wineserver --wait
if [ "$(installed_files)" != "$zip_files" ]; then
  fail "the setup's files differ from the zip's (< zip, > installed)"
  diff <(printf '%s\n' "$zip_files") <(installed_files) >&2 || true
fi
[ -f "$target/Uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/Tovrel.lnk" ] || fail "no Start-menu entry Tovrel for every user"
got="$(wine "$target/tovrelctl.exe" --version 2>&1 | tr -d '\r')" || true
[ "$got" = "tovrelctl $version" ] || fail "the installed tovrelctl.exe --version printed '$got'"
# The uninstall entry.
size_kb="$(du -sk --apparent-size "$target" | cut -f1)"
for check in "DisplayName|REG_SZ Tovrel" "DisplayVersion|REG_SZ $version" "Publisher|REG_SZ Tovrel developers" \
             "InstallLocation|REG_SZ C:\\Program Files\\Tovrel" \
             "UninstallString|REG_SZ \"C:\\Program Files\\Tovrel\\Uninstall.exe\"" \
             "QuietUninstallString|REG_SZ \"C:\\Program Files\\Tovrel\\Uninstall.exe\" /S _?=C:\\Program Files\\Tovrel" \
             "NoModify|REG_DWORD 0x1" "NoRepair|REG_DWORD 0x1"; do
  name="${check%%|*}" want="${check#*|}"
  got="$(regval "$uninst_key" "$name")"
  [ "$got" = "$want" ] || fail "uninstall entry: $name is '$got', not '$want'"
done
estimated="$(regval "$uninst_key" EstimatedSize)"
if [[ "$estimated" =~ ^REG_DWORD\ (0x[0-9a-f]+)$ ]]; then
  kb=$((BASH_REMATCH[1]))
  ((kb > size_kb * 9 / 10 && kb < size_kb * 11 / 10)) || fail "EstimatedSize is $kb KiB, the folder $size_kb KiB"
else
  fail "EstimatedSize is '$estimated', not a REG_DWORD"
fi
expect_netsh "the install" "$(rule add tovrel.exe)" "$(rule add tovrelctl.exe)"
[ "$(regval "$env_key" Path)" = "$path_before" ] || fail "the install changed the PATH without /ADDTOPATH"

# A newer version installed: the setup changes nothing under /S, and says
# so in its exit code.
wine reg add "HKLM\\$uninst_key" /v DisplayVersion /t REG_SZ /d 99.0.0.0 /f >/dev/null 2>&1
got="$(wine "$probe" run "\"$(winpath "$setup")\" /S" | tr -d '\r')"
/usr/lib/wine/wineserver --wait
[ "$got" = "exit code 1638" ] || fail "the setup over a newer version: $got, not exit code 1638"
[ "$(regval "$uninst_key" DisplayVersion)" = "REG_SZ 99.0.0.0" ] || fail "the setup replaced a newer version under /S"
[ -f "$target/tovrel.exe" ] && [ -f "$target/Uninstall.exe" ] || fail "the refused downgrade took files away"
expect_netsh "the refused downgrade"

# An older version installed: it is removed by its own uninstaller, then
# this version goes in, here with the PATH option.
wine reg add "HKLM\\$uninst_key" /v DisplayVersion /t REG_SZ /d 0.9.0.0 /f >/dev/null 2>&1
wine "$setup" /S /ADDTOPATH || fail "the upgrade ended with $?"
/usr/lib/wine/wineserver --wait
[ "$(regval "$uninst_key" DisplayVersion)" = "REG_SZ $version" ] || fail "the upgrade did not register $version"
[ "$(installed_files)" = "$zip_files" ] || fail "after the upgrade the files differ from the zip's"
expect_netsh "the upgrade" "$(rule delete tovrel.exe)" "$(rule delete tovrelctl.exe)" \
  "$(rule add tovrel.exe)" "$(rule add tovrelctl.exe)"
want_path="${path_before%;};C:\\Program Files\\Tovrel"
[ "$(regval "$env_key" Path)" = "$want_path" ] || fail "/ADDTOPATH: PATH is '$(regval "$env_key" Path)', not '$want_path'"

# The registered quiet uninstall command, run as deployment tools run it:
# when it returns, the programs, their entries and rules are gone; the
# uninstaller's own file and the folder go once it has ended.
got="$(wine "$probe" run-registered "$uninst_key" QuietUninstallString | tr -d '\r')"
[ "$got" = "exit code 0" ] || fail "the quiet uninstall: $got"
left="$(cd "$target" 2>/dev/null && find . -type f | sed 's|^\./||' | grep -vx 'Uninstall.exe')" || true
[ -z "$left" ] || { fail "when the quiet uninstall returned, it had left:"; printf '%s\n' "$left" >&2; }
[ ! -e "$menu" ] || fail "the quiet uninstall left the Start-menu folder"
! regkey_exists "$uninst_key" || fail "the quiet uninstall left the uninstall entry"
! regkey_exists "$vendor_key" || fail "the quiet uninstall left HKLM\\$vendor_key"
[ "$(regval "$env_key" Path)" = "$path_before" ] || fail "the uninstall left the PATH as '$(regval "$env_key" Path)'"
expect_netsh "the uninstall" "$(rule delete tovrel.exe)" "$(rule delete tovrelctl.exe)"
/usr/lib/wine/wineserver --wait
[ ! -e "$target" ] || { fail "the uninstaller left the folder:"; find "$target" >&2; }

# A system PATH longer than the setup's strings hold (1024 characters) is
# never cut: /ADDTOPATH leaves it as it is, and the uninstall too.
long_path="${path_before#REG_EXPAND_SZ };C:\\$(printf 'x%.0s' {1..1100})"
wine reg add "HKLM\\$env_key" /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
[ "$(regval "$env_key" Path)" = "REG_EXPAND_SZ $long_path" ] || fail "the long PATH could not be set up"
wine "$setup" /S /ADDTOPATH || fail "the install with a long PATH ended with $?"
/usr/lib/wine/wineserver --wait
[ -f "$target/tovrelctl.exe" ] || fail "the install with a long PATH installed nothing"
[ "$(regval "$env_key" Path)" = "REG_EXPAND_SZ $long_path" ] || fail "/ADDTOPATH changed a PATH too long to change safely"
got="$(wine "$probe" run-registered "$uninst_key" QuietUninstallString | tr -d '\r')"
[ "$got" = "exit code 0" ] || fail "the quiet uninstall with a long PATH: $got"
/usr/lib/wine/wineserver --wait
[ "$(regval "$env_key" Path)" = "REG_EXPAND_SZ $long_path" ] || fail "the uninstall changed a long PATH"
expect_netsh "the install and uninstall with a long PATH" "$(rule add tovrel.exe)" "$(rule add tovrelctl.exe)" \
  "$(rule delete tovrel.exe)" "$(rule delete tovrelctl.exe)"

# --- The MSI ------------------------------------------------------------------
# An older version of it (the same files, version 0.9.0.0) made here by the
# same script, then: the older installs, this version replaces it, the
# older is refused over this one, and msiexec /x takes everything away.
export WINEPREFIX="$(fresh_prefix msi)"
netsh_log="$work/netsh-msi.log"
netsh_seen=0
target="$WINEPREFIX/drive_c/Program Files/Tovrel"
cmake -DDEPLOY="$folder" -DVERSION=0.9.0.0 -DOUT="$work/tovrel-0.9.0.0-win64.msi" -DICON="$icon" \
  -P "$msi_script" >/dev/null || fail "the older MSI could not be made"
old_msi="$(winpath "$work/tovrel-0.9.0.0-win64.msi")"
new_msi="$(winpath "$msi")"
# Windows' msiexec puts a per-machine Start-menu entry into the common Start
# menu; Wine's into the user's: either is taken.
msi_menu() {
  local d
  for d in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tovrel" \
           "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tovrel"; do
    [ -e "$d" ] && printf '%s\n' "$d"
  done
  return 0
}
msiexec() {  # msiexec ARGS...: "exit code N" of msiexec run as deployment tools run it
  wine "$probe" run "msiexec $*" | tr -d '\r'
}
# The installed versions, from the uninstall entries named Tovrel.
installed_versions() {
  local key
  wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" 2>/dev/null | tr -d '\r' \
    | grep -o '{[0-9A-F-]*}$' | while read -r key; do
      [ "$(regval "$uninst_root\\$key" DisplayName)" = "REG_SZ Tovrel" ] || continue
      regval "$uninst_root\\$key" DisplayVersion | sed 's/^REG_SZ //'
    done
}
got="$(msiexec /i "$old_msi" /qn)"
[ "$got" = "exit code 0" ] || fail "msiexec /i of the older MSI: $got"
[ "$(installed_files)" = "$zip_files" ] || fail "the older MSI's files differ from the zip's"
[ -f "$(msi_menu)/Tovrel.lnk" ] || fail "the MSI made no Start-menu entry Tovrel"
expect_netsh "the MSI's install" "$(rule add tovrel.exe)" "$(rule add tovrelctl.exe)"

got="$(msiexec /i "$new_msi" /qn)"
[ "$got" = "exit code 0" ] || fail "msiexec /i over the older version: $got"
[ "$(installed_versions)" = "$version" ] || fail "after the upgrade the installed versions are: $(installed_versions | tr '\n' ' ')"
if [ "$(installed_files)" != "$zip_files" ]; then
  fail "the MSI's files differ from the zip's (< zip, > installed)"
  diff <(printf '%s\n' "$zip_files") <(installed_files) >&2 || true
fi
got="$(wine "$target/tovrelctl.exe" --version 2>&1 | tr -d '\r')" || true
[ "$got" = "tovrelctl $version" ] || fail "tovrelctl.exe --version from the MSI printed '$got'"
expect_netsh "the MSI's upgrade" "$(rule delete tovrel.exe)" "$(rule delete tovrelctl.exe)" \
  "$(rule add tovrel.exe)" "$(rule add tovrelctl.exe)"

got="$(msiexec /i "$old_msi" /qn)"
[ "$got" = "exit code 1603" ] || fail "msiexec /i of the older MSI over this one: $got, not exit code 1603"
[ "$(installed_versions)" = "$version" ] || fail "the refused downgrade left the versions: $(installed_versions | tr '\n' ' ')"
[ "$(installed_files)" = "$zip_files" ] || fail "the refused downgrade changed the files"
expect_netsh "the MSI's refused downgrade"

got="$(msiexec /x "$new_msi" /qn)"
[ "$got" = "exit code 0" ] || fail "msiexec /x: $got"
[ ! -e "$target" ] || { fail "msiexec /x left:"; find "$target" >&2; }
[ -z "$(msi_menu)" ] || fail "msiexec /x left the Start-menu folder $(msi_menu)"
[ -z "$(installed_versions)" ] || fail "msiexec /x left the uninstall entry of $(installed_versions)"
! regkey_exists "$vendor_key" || fail "msiexec /x left HKLM\\$vendor_key"
expect_netsh "msiexec /x" "$(rule delete tovrel.exe)" "$(rule delete tovrelctl.exe)"

if ((failures)); then exit 1; fi
echo "zip: $(wc -l <<<"$zip_files") files in tovrel-$version/, they start in a clean prefix; the setup and the MSI put in the same, refuse a downgrade, replace an older version, and their uninstalls take it all away"
