#!/usr/bin/env bash
# Makes the README's picture of a preview: the first page of the sample design ASSET-TAG on the
# direct path, as tagsmith-batch preview draws it, written to docs/preview.png.
# Usage: bash scripts/preview-screenshot.sh [OUTPUT.png]   (builds the preset run first unless TAGSMITH_BATCH is set)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/preview.png}")
batch=${TAGSMITH_BATCH:-}
if [ -z "$batch" ]; then
  batch=$(bash "$here/scripts/build.sh" --preset run)/app/tagsmith-batch
fi
mkdir -p "$(dirname "$output")"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
QT_QPA_PLATFORM=offscreen "$batch" preview --line1 'PROPERTY OF' --line2 'HARBOUR FREIGHT LTD' \
  --line4 'ASSET NO. #' --line5 'IT SERVICE DESK X2207' --across 2 --separation 3 --width 40 --passes 3 \
  --controls '*27*15*' --page-width 80 --first AT24001 --last AT24012 --dpi 100 --png "$output" >/dev/null
echo "preview: $output"
