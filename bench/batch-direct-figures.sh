#!/usr/bin/env bash
# Time and peak memory of `tagsmith-batch print` writing the million-label direct job (about
# 498 MB) into a new file, beside `head -c` writing as many bytes into a new file, and beside the
# same job for 1,000 labels. Each measurement runs ROUNDS times, interleaved; the best and the
# median time are shown (the machine may be shared: the slower rounds measure the neighbours).
# FOLDER should be on the disk the operator prints to (ext4, not tmpfs): on ext4 a file that was
# truncated is written back in full at its close, which tmpfs never shows.
#   bench/batch-direct-figures.sh BUILD_DIR [FOLDER] [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [FOLDER] [ROUNDS]}
folder=${2:-/tmp}
rounds=${3:-3}
batch=$build/app/tagsmith-batch
work=$(mktemp -d "$folder/tagsmith-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT

job=("$batch" print --line1 'PART #' --line2 'BIN 4 SHELF 12' --across 1 --width 40 --passes 6
     --separation 1 --first 1 --output "$work/out" --last)

measure() {  # name command...: prints "seconds kilobytes"
  local name=$1; shift
  rm -f "$work/out"
  # An older file with data is emptied before it is written, as an operator's out.prn would be.
  [ "$name" != batch-over ] || printf 'old' > "$work/out"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$@"
  echo "$name $(cat "$work/time")"
}

echo "file system of $folder: $(df --output=fstype "$folder" | tail -n 1)"
"${job[@]}" 1000000
size=$(stat -c %s "$work/out")
results=$work/results
for _ in $(seq "$rounds"); do
  {
    measure head sh -c "head -c $size /dev/zero > '$work/out'"
    measure batch "${job[@]}" 1000000
    measure batch-over "${job[@]}" 1000000
    measure batch1000 "${job[@]}" 1000
  } >> "$results"
done
echo "stream size: $size bytes"
median() { awk -v n="$1" '$1 == n { print $2 }' "$results" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { awk -v n="$1" -v med="$(median "$1")" '$1 == n { if (t == "" || $2 < t) t = $2; if ($3 > m) m = $3 } END { print t " s (median " med " s), peak " m " KB" }' "$results"; }
echo "head -c $size:        $(best head)"
echo "batch, 1,000,000 labels:  $(best batch)"
echo "  over an older file:     $(best batch-over)"
echo "batch, 1,000 labels:      $(best batch1000)"
awk '$1 == "head" { if (h == "" || $2 < h) h = $2 } $1 == "batch" { if (b == "" || $2 < b) b = $2 }
     END { if (h > 0) printf "ratio batch / head: %.2f\n", b / h }' "$results"
echo "ratio of the medians: $(awk -v b="$(median batch)" -v h="$(median head)" 'BEGIN { printf "%.2f", b / h }')"
