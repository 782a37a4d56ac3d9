#!/usr/bin/env bash
# The app on a device whose storage is full from the start: a fresh data directory on a tmpfs
# with no free byte. The login page must show its words (the built-in strings, since none can
# be written), the app must run and quit normally (logs that cannot be written are dropped).
# Exits 77 (skipped) where this process may not mount a file system.
# Usage: full_disk_start.sh VIREON
set -uo pipefail
vireon=$1
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt" "$work/out"
if ! mount -t tmpfs -o size=1m tmpfs "$mnt" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  rm -rf "$work"
  exit 77
fi
trap 'umount -l "$mnt"; rm -rf "$work"' EXIT
dd if=/dev/zero of="$mnt/filler" bs=4k 2>/dev/null || true

cat > "$work/settings.toml" <<TOML
server_url = "https://127.0.0.1:1/api/"
api_key = "$(printf 'k%.0s' $(seq 1 62))"
probe_url = "http://127.0.0.1:1/"
TOML
cat > "$work/start.flow" <<'FLOW'
wait-screen LoginPage
expect-text SerialLabel "Koneen sarjanumero"
expect-text GetGuideButtonClickedText "HAE OPAS"
tap LanguageButtonClicked
tap ChangeOption_sv
expect-text GetGuideButtonClickedText "HÄMTA GUIDE"
key back
FLOW
"$vireon" --flow "$work/start.flow" --data-dir "$mnt/data" --flow-output "$work/out" \
  --settings "$work/settings.toml" --log-level warn > "$work/stdout" 2> "$work/stderr"
status=$?
cat "$work/stdout" "$work/stderr"
if [ "$status" -ne 0 ]; then
  echo "FAILED: the app ended with status $status on a full device"
  exit 1
fi
if grep -q "LOG ERROR\|terminate called" "$work/stderr"; then
  echo "FAILED: the log complained about itself or threw"
  exit 1
fi
echo "passed"
