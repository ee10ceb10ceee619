#!/bin/sh
# Installs what the build and the tests need, only where it is missing,
# plus the Debian packages in KIVO_EXTRA_PACKAGES (what one make target
# needs beyond them).  Usage: setup.sh [--native]
# --native: only what a native build needs (the fuzz targets): no cross
# compiler, no Wine.
set -e
case ${1:-} in
  --native) packages="cmake ninja-build libboost-dev" ;;
  "") packages="cmake ninja-build g++ g++-mingw-w64-i686 wine wine64 libboost-dev googletest"
      packages="$packages python3 openssl osslsigncode" ;;
  *) echo "setup.sh: unknown argument $1" >&2; exit 2 ;;
esac
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in $packages $KIVO_EXTRA_PACKAGES; do
  have "$pkg" || need="$need $pkg"
done
if [ -z "${1:-}" ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  have wine32:i386 || need="$need wine32:i386"
fi
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "setup: installing$need"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $need </dev/null
