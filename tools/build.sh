#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   tools/build.sh [release|sanitize|fuzz]   (default release)
# Release builds into build/, the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-sanitize/, the fuzz build (clang,
# libFuzzer and both sanitizers; the fuzz targets are its only tests) into
# build-fuzz/.  PANEL_JOBS sets the number of parallel jobs (default: one
# per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${PANEL_JOBS:-$(nproc)}
case "$flavour" in
  release)  dir=build;          flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEL_SANITIZE=ON -DPANEL_BENCH=OFF) ;;
  fuzz)     dir=build-fuzz;     flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEL_FUZZ=ON -DPANEL_BENCH=OFF
                                       -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, sanitize or fuzz)" >&2; exit 2 ;;
esac
# The fuzz build needs its fuzz programs and what they load, nothing else.
targets=(); [ "$flavour" = fuzz ] && targets=(--target fuzz_targets)
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
