#!/usr/bin/env bash
# Runs one flow against the app as a fresh install: empties the flow's data directory, starts
# the local guide server on the sample content, points the app at it, runs `vireon --flow` and
# stops the server. Fails when the app's exit status is not 0. SIZE (WxH) sets the screen size.
# A line "# app-options: ..." in the flow adds those options to the app's command line (a flow of
# the cabin flow starts with "# app-options: --start cabin"). A line "# before: OTHER.flow" runs
# that flow of the same folder first, on the same data directory, so this one is a second start
# of the app. A line "# change-content: SCRIPT SERIAL" (with "# before:") runs the flows on a
# copy of the content and, between them, runs that script of the folder on the copy and waits
# until the server publishes the changed guide of SERIAL: this flow meets a new version of it.
# TEXT_SIZE (percent) starts the app with that text size chosen.
# Usage: run_flow.sh VIREON SERVER CONTENT FLOW DATA_DIR OUTPUT_DIR [SIZE [TEXT_SIZE]]
set -euo pipefail
vireon=$1 server=$2 content=$3 flow=$4 data=$5 output=$6 size=${7:-} text_size=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/local-server.sh"

rm -rf "$data"
mkdir -p "$data" "$output"
read -r change change_serial <<< "$(sed -n 's/^# change-content: //p' "$flow" | head -n 1)"
if [ -n "$change" ]; then
  rm -rf "$output/content"
  cp -r "$content" "$output/content"
  content=$output/content
fi
trap stop_local_server EXIT
start_local_server "$server" "$content" "$output/server"
write_local_settings "$output/settings.toml" "$content"
run_one() {
  local app_options
  read -r -a app_options <<< "$(sed -n 's/^# app-options: //p' "$1" | head -n 1)"
  "$vireon" --flow "$1" --data-dir "$data" --flow-output "$output" \
    --settings "$output/settings.toml" --log-level warn "${app_options[@]}" \
    ${size:+--size "$size"} ${text_size:+--text-size "$text_size"}
}
before=$(sed -n 's/^# before: //p' "$flow" | head -n 1)
if [ -n "$before" ]; then
  run_one "$(dirname "$flow")/$before"
fi
if [ -n "$change" ]; then
  manifest="${LOCAL_SERVER_BASE}getManifest/$change_serial/$(cat "$content/api-key")"
  digest() {
    curl -s --cacert "$LOCAL_SERVER_CA" "$manifest" |
      python3 -c 'import json, sys; print(json.load(sys.stdin).get("digest", ""))' 2>/dev/null || true
  }
  old=$(digest)
  bash "$(dirname "$flow")/$change" "$content"
  for _ in $(seq 1 300); do
    [ "$(digest)" != "$old" ] && break
    sleep 0.1
  done
  if [ "$(digest)" = "$old" ]; then
    echo "The server did not publish the changed guide $change_serial" >&2
    exit 1
  fi
fi
run_one "$flow"
