#!/usr/bin/env bash
# Builds the gauge modules as Windows gauge files, 32-bit and 64-bit, and
# puts them where a panel builder takes them from:
#   dist/windows-x86/<module>.gau     (32-bit)
#   dist/windows-x64/<module>.gau     (64-bit)
# The pictures are drawn by the native build (build/, Release), which then
# runs both cross builds (build/windows-x86/, build/windows-x64/).
# Installs what is missing first (tools/setup.sh), as the other scripts do.
# PANEL_JOBS sets the number of parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=${PANEL_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPANEL_WINDOWS=ON >/dev/null
cmake --build build -j "$jobs" --target windows_x86 windows_x64
for arch in x86 x64; do
  out=dist/windows-$arch
  rm -rf "$out"
  mkdir -p "$out"
  cp build/windows-$arch/modules/*.gau "$out/"
  echo "build-windows: $(ls "$out" | wc -l) modules in $out"
done
