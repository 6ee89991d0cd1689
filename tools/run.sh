#!/usr/bin/env bash
# The main job: set-up, Release build, then the panel host on its default
# panel.
#   tools/run.sh          the default scenario: pictures and state in out/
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
echo
echo "The default panel in cruise:          out/panel-before.png"
echo "After HDG was pressed (label lit):    out/panel.png"
echo "The autopilot panel at its own size:  out/autopilot.png"
echo "The host's state as JSON:             out/state.json"
echo "The systems server's trace file:      out/KeloV60.Trc"
exit $status
