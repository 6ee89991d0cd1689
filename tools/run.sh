#!/usr/bin/env bash
# The main job: set-up, Release build, then the panel host on its default
# panel.
#   tools/run.sh          the default scenario: pictures and state in out/, and a
#                         film of a minute of the recorded flight
#   tools/run.sh serve    the live panel in the browser (the demo flight ready to play)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh release
if [ "${1:-}" = serve ]; then
  shift
  exec build/host/panelhost serve panels/default.panel "$@"
fi
mkdir -p out
status=0
(cd out && ../build/host/panelhost run ../scenarios/default.scn) || status=$?
# A minute of the recorded flight over Keflavik: the altimeter setting raised
# and lowered again, the alternator off, the left turn through north, the
# start of the descent.  Run in a folder of its own, where its systems server
# writes its trace file, so that the scenario's stays as it was.
mkdir -p out/flight
(cd out/flight && ../../build/host/panelhost film ../../panels/default.panel \
  --feed ../../recordings/keflavik-c172.csv --map ../../panels/keflavik-c172.map \
  --from 130 --to 190 -o ../flight.webm) || status=$?
echo
echo "The default panel in cruise:          out/panel-before.png"
echo "After HDG was pressed (label lit):    out/panel.png"
echo "The autopilot panel at its own size:  out/autopilot.png"
echo "The host's state as JSON:             out/state.json"
echo "The systems server's trace file:      out/KeloV60.Trc"
echo "A minute of the recorded flight:      out/flight.webm (WebM, opens in a browser or a video player)"
exit $status
