#!/bin/sh
# Runs a command with HOME in a fresh temporary folder (the plug-in writes its presets there).
HOME="$(mktemp -d)"
export HOME
"$@"
status=$?
rm -rf "$HOME"
exit $status
