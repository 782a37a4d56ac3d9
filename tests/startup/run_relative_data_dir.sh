#!/usr/bin/env bash
# Starts `vireon --flow` from a working directory with `--data-dir data`, a path relative to it,
# on a data directory that holds one stored offline guide (H8A1001). The guide must open with
# every picture: no picture may fail to load, and the data directory must be logged as an
# absolute path.
# Usage: run_relative_data_dir.sh VIREON GUIDE_TREE FLOW WORK_DIR
set -euo pipefail
vireon=$1 tree=$2 flow=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data/offline"
cp -r "$tree" "$work/data/offline/H8A1001"
status=0
(cd "$work" && "$vireon" --flow "$flow" --data-dir data --flow-output out --log-level info \
  > stdout.txt 2> stderr.txt) || status=$?
cat "$work/stderr.txt"
if [ "$status" -ne 0 ]; then
  echo "the app ended with status $status"
  exit 1
fi
if grep -q "Cannot decode\|not a file path" "$work/stderr.txt" "$work/data/errors.log"; then
  echo "a picture of the guide failed to load"
  exit 1
fi
grep -qF "Data directory: $work/data" "$work/stdout.txt" "$work/stderr.txt" "$work/data/vireon.log" || {
  echo "the data directory was not made absolute"
  exit 1
}
