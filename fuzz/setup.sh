#!/bin/sh
# Installs what the native fuzz build needs, only where it is missing.  It
# needs no Wine and no cross compiler.
set -e
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build clang libclang-rt-dev libboost-dev; do
  have "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "fuzz setup: installing$need"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $need </dev/null
