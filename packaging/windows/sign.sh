#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, SHA-256) with osslsigncode:
#   sign.sh FILE...
# The certificate is the PKCS#12 file TOVREL_SIGN_PFX; its password is read
# by osslsigncode from the file TOVREL_SIGN_PASSWORD_FILE (never on a
# command line, in the environment or in any output); a time stamp comes
# from TOVREL_SIGN_TIMESTAMP_URL (RFC 3161) only when that is set. Without
# TOVREL_SIGN_PFX nothing is signed, and it says so in one line.
set -euo pipefail
if [ -z "${TOVREL_SIGN_PFX:-}" ]; then
  echo "windows: nothing signed (no TOVREL_SIGN_PFX)"
  exit 0
fi
if [ ! -f "$TOVREL_SIGN_PFX" ]; then
  echo "sign.sh: no certificate at TOVREL_SIGN_PFX=$TOVREL_SIGN_PFX" >&2
  exit 1
fi
options=(-pkcs12 "$TOVREL_SIGN_PFX" -h sha256 -n Tovrel -i "${TOVREL_SIGN_URL:-https://tovrel.example}")
if [ -n "${TOVREL_SIGN_PASSWORD_FILE:-}" ]; then
  if [ ! -f "$TOVREL_SIGN_PASSWORD_FILE" ]; then
    echo "sign.sh: no password file at TOVREL_SIGN_PASSWORD_FILE=$TOVREL_SIGN_PASSWORD_FILE" >&2
    exit 1
  fi
  options+=(-readpass "$TOVREL_SIGN_PASSWORD_FILE")
fi
if [ -n "${TOVREL_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$TOVREL_SIGN_TIMESTAMP_URL")
fi
for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! out="$(osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1)"; then
    rm -f "$signed"
    echo "sign.sh: $file could not be signed (wrong password or certificate?); osslsigncode said:" >&2
    printf '%s\n' "$out" >&2
    exit 1
  fi
  mv "$signed" "$file"
  echo "signed: $(basename "$file")"
done
