#!/usr/bin/env bash
# Starts `vireon --flow` without --settings and without --server, on a data directory that holds
# one stored offline guide (H8A1001). The app must start, warn that no server is set and work
# offline: the flow opens the stored guide and is told there is no connection for another one.
# Usage: run_without_settings.sh VIREON GUIDE_TREE FLOW WORK_DIR
set -euo pipefail
vireon=$1 tree=$2 flow=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data/offline"
cp -r "$tree" "$work/data/offline/H8A1001"
status=0
"$vireon" --flow "$flow" --data-dir "$work/data" --flow-output "$work" --log-level warn \
  2> "$work/stderr.txt" || status=$?
cat "$work/stderr.txt"
if [ "$status" -ne 0 ]; then
  echo "the app ended with status $status"
  exit 1
fi
grep -q "server_url is not set; the app works offline" "$work/stderr.txt" || {
  echo "no warning that the server is not set"
  exit 1
}
