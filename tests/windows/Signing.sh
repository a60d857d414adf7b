#!/usr/bin/env bash
# Signing the Windows files (packaging/windows/sign.sh) with a throwaway
# self-signed code-signing certificate made here (openssl), its password a
# random secret in a file of this test's own folder:
# - copies of the three programs, the setup and the MSI are signed, and
#   osslsigncode verify accepts each signature against the certificate;
# - a signed program still runs (tovrelctl.exe --version under Wine);
# - without TOVREL_SIGN_PFX nothing is signed and one line says so;
# - a wrong password fails clearly and leaves the file as it was;
# - the password appears in no output.
#   Signing.sh SIGN_SCRIPT DIST VERSION LAUNCHER PROGRAM...
# (LAUNCHER runs a program of the build under Wine)
set -euo pipefail
sign="$1" dist="$2" version="$3" launcher="$4"
shift 4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The certificate: RSA, valid two days, for code signing only.
openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -nodes \
  -subj "/CN=Tovrel test signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
(umask 077 && openssl rand -hex 16 >"$work/password")
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout "file:$work/password" >/dev/null 2>&1
secret="$(cat "$work/password")"
rm -f "$work/key.pem"

files=()
mkdir "$work/files"
for f in "$@" "$dist/tovrel-$version-win64-setup.exe" "$dist/tovrel-$version-win64.msi"; do
  [ -f "$f" ] || { fail "no $f"; continue; }
  cp "$f" "$work/files/"
  files+=("$work/files/$(basename "$f")")
done
((${#files[@]} == $# + 2)) || { echo "FAIL: not every file to sign is there" >&2; exit 1; }

# Nothing given, nothing signed: one line.
out="$(env -u TOVREL_SIGN_PFX -u TOVREL_SIGN_PASSWORD_FILE bash "$sign" "${files[@]}" 2>&1)" || fail "sign.sh without a certificate ended with $?"
[ "$out" = "windows: nothing signed (no TOVREL_SIGN_PFX)" ] || fail "sign.sh without a certificate said: $out"
for f in "${files[@]}"; do
  if osslsigncode verify -in "$f" -CAfile "$work/cert.pem" >/dev/null 2>&1; then fail "$(basename "$f") is signed already"; fi
done

# A wrong password: a clear failure, the file unchanged.
(umask 077 && echo "not-$secret" >"$work/wrong")
before="$(sha256sum <"${files[0]}")"
status=0
out="$(TOVREL_SIGN_PFX="$work/cert.pfx" TOVREL_SIGN_PASSWORD_FILE="$work/wrong" bash "$sign" "${files[0]}" 2>&1)" || status=$?
((status != 0)) || fail "sign.sh with a wrong password succeeded"
grep -q "could not be signed" <<<"$out" || fail "sign.sh with a wrong password said: $out"
[ "$(sha256sum <"${files[0]}")" = "$before" ] || fail "a failed signing changed ${files[0]}"
[ ! -e "${files[0]}.signed" ] || fail "a failed signing left ${files[0]}.signed"
if grep -qF "$secret" <<<"$out"; then fail "the password appeared in the output"; fi

# Signed, each one verified.
out="$(TOVREL_SIGN_PFX="$work/cert.pfx" TOVREL_SIGN_PASSWORD_FILE="$work/password" bash "$sign" "${files[@]}" 2>&1)" \
  || fail "sign.sh ended with $?: $out"
if grep -qF "$secret" <<<"$out"; then fail "the password appeared in the output"; fi
for f in "${files[@]}"; do
  grep -qx "signed: $(basename "$f")" <<<"$out" || fail "sign.sh did not report signing $(basename "$f")"
  if ! verify="$(osslsigncode verify -in "$f" -CAfile "$work/cert.pem" 2>&1)"; then
    fail "osslsigncode verify rejects $(basename "$f"):"
    printf '%s\n' "$verify" | tail -5 >&2
  elif ! grep -q "Subject: /CN=Tovrel test signing" <<<"$verify"; then
    fail "$(basename "$f") is not signed by the test certificate"
  fi
  if grep -qF "$secret" <<<"${verify:-}"; then fail "the password appeared in the output"; fi
done

# A signed program still starts.
for f in "${files[@]}"; do
  [ "$(basename "$f")" = tovrelctl.exe ] || continue
  got="$("$launcher" "$f" --version 2>&1 | tr -d '\r')" || true
  [ "$got" = "tovrelctl $version" ] || fail "the signed tovrelctl.exe --version printed '$got'"
done

if ((failures)); then exit 1; fi
echo "signed and verified: $(for f in "${files[@]}"; do basename "$f"; done | tr '\n' ' ')"
