#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine: compilers and
# build tools, the libraries the host and tools use, fonts, and the test
# tools.  Installs only what is missing, so it is quick when run again.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libimagequant-dev libpng-dev
  nlohmann-json3-dev libcpp-httplib-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  fonts-dseg fonts-dejavu-core fonts-dejavu-extra
  valgrind
  chromium chromium-driver
)
# Node.js and npm drive the browser test; a machine that has them from
# elsewhere keeps its own.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ -n "${PANEL_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$PANEL_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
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
