#!/usr/bin/env bash
# The test command: set-up, then the Release build and its tests, then the
# sanitizer build and its tests, then the fuzz build (clang) and its short
# fuzz runs.  The Release build also cross-builds the Windows module files
# (x86 and x64) and its tests include theirs: the files read as files, and
# the modules and the Windows host run under wine, in a private wine prefix
# in build/ with one wine server that a test fixture starts.  PANEL_JOBS
# sets the number of parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=${PANEL_JOBS:-$(nproc)}
status=0
for flavour in release sanitize fuzz; do
  echo "== $flavour build"
  tools/build.sh "$flavour"
  dir=build; [ "$flavour" = sanitize ] && dir=build-sanitize; [ "$flavour" = fuzz ] && dir=build-fuzz
  echo "== $flavour tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
exit $status
