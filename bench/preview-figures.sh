#!/usr/bin/env bash
# Time and peak memory of `tagsmith-batch preview` writing the first page (150 dpi PNG) of a job of
# 10 and of 1,000,000 labels, on both paths. Each measurement runs ROUNDS times, interleaved; the
# best time and the highest peak count.
#   bench/preview-figures.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-3}
work=$(mktemp -d /tmp/tagsmith-preview-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
cd "$work"

job=("$build/app/tagsmith-batch" preview --line1 'ASSET #' --line2 'PROPERTY OF' --line3 ACME --line4 'DEPT 4'
     --line5 'CALL 555 0100' --controls '*27*15*' --font1 'Arial,14,bold' --font2 'Times New Roman,10,italic'
     --png "$work/page.png" --first 1 --last)

measure() {  # name command...
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  echo "$name $(cat "$work/time")" >> "$work/results"
}

for _ in $(seq "$rounds"); do
  measure direct10 "${job[@]}" 10
  measure direct1000000 "${job[@]}" 1000000
  measure spooled10 "${job[@]}" 10 --pdf "$work/never.pdf"
  measure spooled1000000 "${job[@]}" 1000000 --pdf "$work/never.pdf"
done
best() { awk -v n="$1" '$1 == n { if (t == "" || $2 < t) t = $2; if ($3 > m) m = $3 } END { print t " s, peak " m " KB" }' "$work/results"; }
echo "direct path,         10 labels: $(best direct10)"
echo "direct path,  1,000,000 labels: $(best direct1000000)"
echo "spooled path,        10 labels: $(best spooled10)"
echo "spooled path, 1,000,000 labels: $(best spooled1000000)"
