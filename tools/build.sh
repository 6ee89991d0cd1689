#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   tools/build.sh [release|sanitize]   (default release)
# Release builds into build/, the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=$(nproc)
case "$flavour" in
  release)  dir=build;          flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEL_SANITIZE=ON -DPANEL_BENCH=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release or sanitize)" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
