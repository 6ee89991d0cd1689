#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine: compilers and
# build tools, the libraries the host and tools use, fonts, and the test
# tools.  Installs only what is missing, so it is quick when run again.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libimagequant-dev libpng-dev zlib1g-dev libdeflate-dev libisal-dev
  nlohmann-json3-dev libcpp-httplib-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  fonts-dseg fonts-dejavu-core fonts-dejavu-extra
  valgrind
  chromium chromium-driver
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64
  wine wine64 wine32:i386
  libgdk-pixbuf-2.0-dev
)
# Node.js and npm drive the browser test; a machine that has them from
# elsewhere keeps its own.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ -n "${PANEL_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$PANEL_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get=(env DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)

# The 32-bit Windows programs run under wine's 32-bit half, which is an i386
# package: the machine's package system must know that architecture first.
# Adding it makes the next install read the i386 package lists.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (32-bit wine)"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  need_update=1
fi
if [ -n "${need_update:-}" ]; then
  "${apt_get[@]}" update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null
fi

# The browser test's driver (tools/e2e): installed from its lock file, again
# only when the lock file changed since the last install.
e2e="$(dirname "$0")/e2e"
stamp="$e2e/node_modules/.panel-lock"
if ! cmp -s "$e2e/package-lock.json" "$stamp" 2>/dev/null; then
  echo "setup: installing the browser test driver"
  (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$e2e/package-lock.json" "$stamp"
fi
