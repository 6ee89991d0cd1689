#!/bin/sh
# Runs a command in a fresh scratch folder, with a named-block prefix of its
# own, and removes the folder afterwards.  The command's exit status is the
# script's.
dir=$(mktemp -d "${TMPDIR:-/tmp}/panel-robust-XXXXXX") || exit 125
cd "$dir" || exit 125
PANEL_SHM_PREFIX="robust-$$-" "$@"
status=$?
cd / && rm -rf "$dir"
exit $status
