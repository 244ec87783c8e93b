#!/usr/bin/env bash
# Photographs the editor window for the README: starts tagsmith in a fresh working folder (so the
# first start's sample design is on screen) on a virtual X server and writes docs/screenshot.png.
# Usage: bash scripts/screenshot.sh [OUTPUT.png]   (builds the preset run first unless TAGSMITH_BIN is set)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/screenshot.png}")
binary=${TAGSMITH_BIN:-}
if [ -z "$binary" ]; then
  binary=$(bash "$here/scripts/build.sh" --preset run)/app/tagsmith
fi
mkdir -p "$(dirname "$output")"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# Inside the virtual display: start the program, wait for its window, give it a second for the
# start-up load, then take the window alone (there is no window manager, so no frame).
# shellcheck disable=SC2016 # expanded by the shell inside the virtual display, not here
shoot='
  "$0" --folder "$1/work" & pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
  id=
  for attempt in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"Tagsmith\": \\(\"tagsmith\"/ { print \$1; exit }")
    [ -n "$id" ] && break
    kill -0 $pid || { echo "screenshot: tagsmith ended early" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshot: no window named Tagsmith appeared" >&2; exit 1; }
  sleep 1
  timeout 30 import -window "$id" "$2"
'
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c "$shoot" "$binary" "$folder" "$output"
echo "screenshot: $output"
