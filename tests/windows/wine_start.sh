#!/bin/sh
# Starts the wine server that the Windows tests share and makes their
# private wine prefix ready, so that no test waits for either:
#   wine_start.sh PREFIX PEER.exe...
# The server stays until the fixture's cleanup test stops it (ten minutes
# without a program at most, so that a run broken off leaves no server
# behind for long), however long ctest runs other tests between two wine
# tests.  Its output goes nowhere: a server that a wine program starts by
# itself would hold that test's output open, and ctest would wait for it
# until the server ended.  Each PEER (the tests' second holder of named
# blocks, one per architecture) runs once as the warm-up; the first run in
# a fresh prefix sets the prefix up, about 10 seconds.
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p600 </dev/null >/dev/null 2>&1 || true   # already running: fine
shift
for peer in "$@"; do
  timeout 180 wine "$peer" wine-warm-up 16 </dev/null >/dev/null 2>&1 || {
    echo "wine_start: the warm-up run of $peer failed in $WINEPREFIX" >&2
    exit 1
  }
done
echo "wine_start: server up, prefix $WINEPREFIX ready"
