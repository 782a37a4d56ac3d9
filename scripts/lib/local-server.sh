# Starting and stopping the local guide server on free loopback ports, for scripts/run and the
# flow tests. Source it, then:
#   start_local_server SERVER_BINARY CONTENT_DIR LOG_FILE   sets LOCAL_SERVER_PID, LOCAL_SERVER_BASE
#   write_local_settings SETTINGS_FILE CONTENT_DIR          points the app at it
#   stop_local_server

LOCAL_SERVER_PID=""
LOCAL_SERVER_BASE=""

start_local_server() {
  local binary=$1 content=$2 log=$3
  "$binary" --content "$content" --listen 127.0.0.1:0 --api-key-file "$content/api-key" \
    > "$log" 2>&1 &
  LOCAL_SERVER_PID=$!
  local _
  for _ in $(seq 1 200); do
    LOCAL_SERVER_BASE=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/api/' "$log" | head -n 1 || true)
    [ -n "$LOCAL_SERVER_BASE" ] && return 0
    if ! kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
      echo "The guide server ended at start; its log:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "The guide server did not report its address; its log:" >&2
  cat "$log" >&2
  return 1
}

write_local_settings() {
  local file=$1 content=$2
  cat > "$file" <<TOML
server_url = "$LOCAL_SERVER_BASE"
api_key = "$(tr -d '\r\n' < "$content/api-key")"
probe_url = "${LOCAL_SERVER_BASE%api/}"
TOML
}

stop_local_server() {
  if [ -n "$LOCAL_SERVER_PID" ] && kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
    kill "$LOCAL_SERVER_PID" 2>/dev/null || true
    wait "$LOCAL_SERVER_PID" 2>/dev/null || true
  fi
  LOCAL_SERVER_PID=""
}
