# Starting and stopping the local guide server on free loopback ports, for scripts/run and the
# flow tests. The guide server is reached over HTTPS with a certificate made for this run and
# trusted through the app's ca_file setting; the connectivity probe uses the plain HTTP
# listener, as a probe of a public site would. Source this file, then:
#   start_local_server SERVER_BINARY CONTENT_DIR WORK_DIR   sets LOCAL_SERVER_PID, LOCAL_SERVER_BASE
#   write_local_settings SETTINGS_FILE CONTENT_DIR          points the app at it
#   stop_local_server

LOCAL_SERVER_PID=""
LOCAL_SERVER_BASE=""
LOCAL_SERVER_PROBE=""
LOCAL_SERVER_CA=""

# A self-signed certificate for 127.0.0.1, valid for a month.
make_local_certificate() {
  local dir=$1
  mkdir -p "$dir"
  if [ -s "$dir/cert.pem" ] && [ -s "$dir/key.pem" ] &&
    openssl x509 -checkend 86400 -noout -in "$dir/cert.pem" > /dev/null 2>&1; then
    return 0
  fi
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" > /dev/null 2>&1
}

start_local_server() {
  local binary=$1 content=$2 work=$3
  local out="$work/guide-server.out" log="$work/guide-server.log"
  mkdir -p "$work"
  make_local_certificate "$work/tls" || { echo "Cannot make a certificate with openssl" >&2; return 1; }
  LOCAL_SERVER_CA="$work/tls/cert.pem"
  # The address lines of an earlier run must be gone before the loop below reads the file: the
  # redirection that empties it happens in the background process, possibly after the first read.
  rm -f "$out" "$log"
  "$binary" --content "$content" --listen 127.0.0.1:0 --listen-https 127.0.0.1:0 \
    --cert "$work/tls/cert.pem" --key "$work/tls/key.pem" \
    --api-key-file "$content/api-key" > "$out" 2> "$log" &
  LOCAL_SERVER_PID=$!
  local _
  for _ in $(seq 1 200); do
    LOCAL_SERVER_BASE=$(grep -oE 'https://127\.0\.0\.1:[0-9]+/api/' "$out" | head -n 1 || true)
    local plain
    plain=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/api/' "$out" | head -n 1 || true)
    if [ -n "$LOCAL_SERVER_BASE" ] && [ -n "$plain" ]; then
      LOCAL_SERVER_PROBE=${plain%api/}
      return 0
    fi
    if ! kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
      echo "The guide server ended at start; its log:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "The guide server did not report its addresses; its log:" >&2
  cat "$log" >&2
  return 1
}

write_local_settings() {
  local file=$1 content=$2
  cat > "$file" <<TOML
server_url = "$LOCAL_SERVER_BASE"
api_key = "$(tr -d '\r\n' < "$content/api-key")"
probe_url = "$LOCAL_SERVER_PROBE"
ca_file = "$LOCAL_SERVER_CA"
TOML
}

stop_local_server() {
  if [ -n "$LOCAL_SERVER_PID" ] && kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
    kill "$LOCAL_SERVER_PID" 2>/dev/null || true
    wait "$LOCAL_SERVER_PID" 2>/dev/null || true
  fi
  LOCAL_SERVER_PID=""
}
