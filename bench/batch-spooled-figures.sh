#!/usr/bin/env bash
# Time and peak memory of `tagsmith-batch print --pdf` for 10,000 and 1,000 labels of three lines
# (one across), beside the bare QPrinter loop of spooled_pdf_bench drawing the same lines. Each
# measurement runs ROUNDS times, interleaved; the best and the median time and the highest peak
# count.
#   bench/batch-spooled-figures.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-3}
work=$(mktemp -d /tmp/tagsmith-spooled-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

job=("$build/app/tagsmith-batch" print --line1 'SERIAL #' --line2 'BIN 4 SHELF 12' --line3 'LOT 2026-12'
     --across 1 --width 40 --separation 0 --first 1 --pdf "$work/out.pdf" --last)

measure() {  # name command...
  local name=$1; shift
  rm -f "$work/out.pdf"
  /usr/bin/time -f "%e %M" -o "$work/time" "$@"
  echo "$name $(cat "$work/time")" >> "$work/results"
}

for _ in $(seq "$rounds"); do
  measure batch10000 "${job[@]}" 10000
  measure bare10000 "$build/bench/spooled_pdf_bench" --bare-loop 10000 "$work/out.pdf"
  measure batch1000 "${job[@]}" 1000
  measure bare1000 "$build/bench/spooled_pdf_bench" --bare-loop 1000 "$work/out.pdf"
done
median() { awk -v n="$1" '$1 == n { print $2 }' "$work/results" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { awk -v n="$1" -v med="$(median "$1")" '$1 == n { if (t == "" || $2 < t) t = $2; if ($3 > m) m = $3 } END { print t " s (median " med " s), peak " m " KB" }' "$work/results"; }
echo "tagsmith-batch --pdf, 10,000 labels: $(best batch10000)"
echo "bare QPrinter loop,   10,000 labels: $(best bare10000)"
echo "tagsmith-batch --pdf,  1,000 labels: $(best batch1000)"
echo "bare QPrinter loop,    1,000 labels: $(best bare1000)"
echo "ratio of the medians, 10,000 labels: $(awk -v b="$(median batch10000)" -v q="$(median bare10000)" 'BEGIN { printf "%.2f", b / q }')"
