#!/usr/bin/env bash
# The start of tagsmith-batch: a 3-label direct job, each into a new file, beside the start of a
# bare QCoreApplication program (bench/BareCoreStart.cpp). Each measurement is BATCH runs in a
# row; ROUNDS measurements of each, alternating; the medians and their ratio are shown.
#   bench/batch-startup-figures.sh BUILD_DIR [ROUNDS] [BATCH]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS] [BATCH]}
rounds=${2:-11}
runs=${3:-20}
work=$(mktemp -d /tmp/tagsmith-startup-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT

milliseconds() {  # command...: mean milliseconds of one run over $runs runs
  local start end
  start=$(date +%s%N)
  for run in $(seq "$runs"); do "$@" "$run"; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.2f\n", ns / n / 1e6 }'
}
bare() { "$build/bench/bare_core_start"; }
job() {
  "$build/app/tagsmith-batch" print --line1 'PART #' --line2 'BIN 4' --first 1 --last 3 \
    --output "$work/out-$round-$1.prn"
}

for round in $(seq "$rounds"); do
  echo "bare $(milliseconds bare)" >> "$work/results"
  echo "batch $(milliseconds job)" >> "$work/results"
done
median() { awk -v n="$1" '$1 == n { print $2 }' "$work/results" | sort -n |
           awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "bare QCoreApplication start:       $(median bare) ms (median of $rounds)"
echo "tagsmith-batch, 3-label direct job: $(median batch) ms (median of $rounds)"
echo "ratio: $(awk -v b="$(median batch)" -v q="$(median bare)" 'BEGIN { printf "%.2f", b / q }')"
