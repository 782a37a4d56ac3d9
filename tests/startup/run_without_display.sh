#!/usr/bin/env bash
# Starts the app as a user would, on a machine without a display: it must say so on the terminal
# and exit with status 3 at once, not run on with no window.
# Usage: run_without_display.sh VIREON DATA_DIR
set -uo pipefail
vireon=$1 data=$2
rm -rf "$data"
mkdir -p "$data"
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  timeout 8 "$vireon" --data-dir "$data" 2>&1)
status=$?
if [ "$status" -ne 3 ]; then
  echo "exit status $status, expected 3; output:"
  echo "$output"
  exit 1
fi
if ! grep -q "No window can be opened" <<< "$output"; then
  echo "no word of the missing display; output:"
  echo "$output"
  exit 1
fi
