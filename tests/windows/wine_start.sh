#!/bin/sh
# Starts the wine server that the Windows tests share and makes their
# private wine prefix ready, so that no test waits for either:
#   wine_start.sh PREFIX PEER.exe...
# The server stays 5 seconds after its last program ends.  Its output goes
# nowhere: a server started by a test itself would hold that test's output
# open, and ctest would wait for it.  Each PEER (the tests' second holder of
# named blocks, one per architecture) runs once as the warm-up; the first
# run in a fresh prefix sets the prefix up, about 10 seconds.
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p5 </dev/null >/dev/null 2>&1 || true   # already running: fine
shift
for peer in "$@"; do
  timeout 180 wine "$peer" wine-warm-up 16 </dev/null >/dev/null 2>&1 || {
    echo "wine_start: the warm-up run of $peer failed in $WINEPREFIX" >&2
    exit 1
  }
done
echo "wine_start: server up, prefix $WINEPREFIX ready"
