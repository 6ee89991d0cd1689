#!/usr/bin/env bash
# The main job: set-up, Release build, then the panel host on its default
# scenario.  Pictures and the JSON state go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh release
mkdir -p out
exec build/host/panelhost run scenarios/default.scn
