#!/bin/sh
# Installs what the build and the tests need, only where it is missing.
set -e
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build g++-mingw-w64-i686 wine wine64 libboost-dev googletest \
    python3 openssl osslsigncode $KIVO_EXTRA_PACKAGES; do
  have "$pkg" || need="$need $pkg"
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt_updated=no
fi
have wine32:i386 || need="$need wine32:i386"
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "setup: installing$need"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $need </dev/null
