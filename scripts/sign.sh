#!/bin/sh
# Signs the shipped programs in DIST in place with Authenticode (SHA-256),
# verifies each against the PFX's certificate and rewrites DIST/SHA256SUMS.
#   sign.sh DIST PFX PASS_FILE [TIMESTAMP_URL]
# The password stays in PASS_FILE: openssl and osslsigncode read the file
# themselves, so it is never on a command line or in the output.  Copies
# are signed and verified in a scratch folder inside DIST (so the last step
# is a rename); only then do they replace the programs, so a failure leaves
# DIST as it was.
set -e
dist=$1
pfx=$2
pass_file=$3
timestamp_url=$4
programs="kivoRestarter.exe kivoUninstall.exe"
system_cas=/etc/ssl/certs/ca-certificates.crt

fail() {
  echo "sign: $*" >&2
  exit 1
}

description() {
  case $1 in
    kivoUninstall.exe) echo "Kivo Uninstaller" ;;
    kivoRestarter.exe) echo "Kivo Restarter" ;;
  esac
}

[ -n "$pfx" ] || fail "no certificate given: make sign PFX=<file.pfx> PFX_PASS_FILE=<file>"
[ -n "$pass_file" ] || fail "no password file given: make sign PFX=<file.pfx> PFX_PASS_FILE=<file>"
[ -f "$pfx" ] && [ -r "$pfx" ] || fail "cannot read the PFX file $pfx"
[ -f "$pass_file" ] && [ -r "$pass_file" ] || fail "cannot read the password file $pass_file"
for program in $programs; do
  [ -f "$dist/$program" ] || fail "$dist/$program is missing; run make build first"
done

work=$(mktemp -d "$dist/.signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# The certificates only, never the key: they are what the signatures are
# checked against.  PFX files exported by older Windows tools use ciphers
# that OpenSSL 3 keeps in its legacy provider.
read_certificates() {
  openssl pkcs12 "$@" -in "$pfx" -passin "file:$pass_file" -nokeys -out "$work/certificates.pem" \
    </dev/null >"$work/openssl.log" 2>&1
}
wrong_password() {
  grep -q "invalid password" "$work/openssl.log" && fail "wrong password for $pfx (read from $pass_file)"
  return 0
}
if ! read_certificates; then
  wrong_password
  read_certificates -legacy || { wrong_password; fail "$pfx is not a PKCS#12 (PFX) file that openssl can read"; }
fi
# A certificate issued by a public authority verifies through the system's
# roots; a certificate of one's own through itself.
cp "$work/certificates.pem" "$work/trusted.pem"
[ -f "$system_cas" ] && cat "$system_cas" >>"$work/trusted.pem"

for program in $programs; do
  set -- -pkcs12 "$pfx" -readpass "$pass_file" -h sha256 -n "$(description "$program")"
  [ -n "$timestamp_url" ] && set -- "$@" -ts "$timestamp_url"
  if ! osslsigncode sign "$@" -in "$dist/$program" -out "$work/$program" \
      </dev/null >"$work/sign.log" 2>&1; then
    fail "osslsigncode could not sign $program: $(grep -v -e '^$' -e '^Failed$' -e '^Connecting' "$work/sign.log" | head -n 1)"
  fi
  set -- -CAfile "$work/trusted.pem"
  [ -n "$timestamp_url" ] && set -- "$@" -TSA-CAfile "$work/trusted.pem"
  if ! osslsigncode verify "$@" -in "$work/$program" </dev/null >"$work/verify.log" 2>&1; then
    grep -q "certificate purpose" "$work/verify.log" &&
      fail "the certificate in $pfx is not for code signing (its extended key usage lacks Code Signing)"
    fail "the signed $program does not verify against the certificate in $pfx"
  fi
  chmod --reference="$dist/$program" "$work/$program"
done
(cd "$work" && sha256sum $programs >SHA256SUMS)

for program in $programs SHA256SUMS; do
  mv -f "$work/$program" "$dist/$program"
done
echo "sign: signed and verified $programs in $dist"
(cd "$dist" && cat SHA256SUMS)
