#!/usr/bin/env bash
# The test command: set-up, then the Release build and its tests, then the
# sanitizer build and its tests, then the fuzz build (clang) and its short
# fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)
status=0
for flavour in release sanitize fuzz; do
  echo "== $flavour build"
  tools/build.sh "$flavour"
  dir=build; [ "$flavour" = sanitize ] && dir=build-sanitize; [ "$flavour" = fuzz ] && dir=build-fuzz
  echo "== $flavour tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
exit $status
