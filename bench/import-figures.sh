#!/usr/bin/env bash
# Time and peak memory of `tagsmith-batch import` beside the sqlite3 shell's `.import` of the same
# CSV into a table of the same columns with a unique index on the Label ID, in a new catalogue
# each time. The shell cannot fold letter case as Tagsmith does (it has no Unicode rule), so its
# table is the one SQLite can index by itself: LabelID with a unique NOCASE index. Peak memory is
# also measured for 1,000 and 1,000,000 designs: an import that streams holds the same at both.
# Each measurement runs ROUNDS times, interleaved; the best time counts (the machine is shared).
#   bench/import-figures.sh BUILD_DIR [FOLDER] [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [FOLDER] [ROUNDS]}
folder=${2:-/tmp}
rounds=${3:-3}
batch=$build/app/tagsmith-batch
work=$(mktemp -d "$folder/tagsmith-import-XXXXXX")
trap 'rm -rf "$work"' EXIT

columns=LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,LabelWidth,PrintHeadPasses,PrinterControls,CharactersAcross
make_csv() {  # designs file
  awk -v n="$1" -v header="$columns" 'BEGIN {
    printf "%s\r\n", header
    for (i = 0; i < n; i++)
      printf "Label-%07d,\"ACME Pumps Ltd, Unit %d\",Serial No. #,Made in Testland,,,,3,6,26,6,\"27,64,27,\"\"E\"\"\",80\r\n", (i * 7919) % n, i % 97
  }' > "$2"
}
make_csv 100000 "$work/100k.csv"
make_csv 1000 "$work/1k.csv"
make_csv 1000000 "$work/1m.csv"

# The schema is handed to sqlite3 as one quoted argument; its quotes are SQL's.
# shellcheck disable=SC2089
schema="CREATE TABLE Labels (LabelID TEXT NOT NULL COLLATE NOCASE, Line1 TEXT NOT NULL DEFAULT '', Line2 TEXT NOT NULL DEFAULT '', Line3 TEXT NOT NULL DEFAULT '', Line4 TEXT NOT NULL DEFAULT '', Line5 TEXT NOT NULL DEFAULT '', Line6 TEXT NOT NULL DEFAULT '', NumberOfLabelsAcross TEXT NOT NULL DEFAULT '', LabelSeperation TEXT NOT NULL DEFAULT '', LabelWidth TEXT NOT NULL DEFAULT '', PrintHeadPasses TEXT NOT NULL DEFAULT '', PrinterControls TEXT NOT NULL DEFAULT '', CharactersAcross TEXT NOT NULL DEFAULT ''); CREATE UNIQUE INDEX LabelID ON Labels (LabelID COLLATE NOCASE);"

measure() {  # name command...: appends "name seconds kilobytes"
  local name=$1; shift
  rm -f "$work/db" "$work/db-journal"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  echo "$name $(cat "$work/time")" >> "$work/results"
}
shell_import() {  # csv
  sqlite3 "$work/db" "$schema"
  sqlite3 "$work/db" ".import --csv --skip 1 $1 Labels"
}
export -f shell_import
# shellcheck disable=SC2090 # read by shell_import as one quoted argument
export work schema
for _ in $(seq "$rounds"); do
  # shellcheck disable=SC2016 # expanded by the inner bash, which has $work exported
  measure shell bash -c 'shell_import "$work/100k.csv"'
  measure batch "$batch" import --database "$work/db" "$work/100k.csv"
  measure batch1k "$batch" import --database "$work/db" "$work/1k.csv"
  measure batch1m "$batch" import --database "$work/db" "$work/1m.csv"
done
best() { awk -v n="$1" '$1 == n { if (t == "" || $2 < t) t = $2; if ($3 > m) m = $3 } END { print t " s, peak " m " KB" }' "$work/results"; }
echo "sqlite3 .import, 100,000 designs:  $(best shell)"
echo "tagsmith-batch import, 100,000:    $(best batch)"
echo "tagsmith-batch import, 1,000:      $(best batch1k)"
echo "tagsmith-batch import, 1,000,000:  $(best batch1m)"
awk '$1 == "shell" { if (s == "" || $2 < s) s = $2 } $1 == "batch" { if (b == "" || $2 < b) b = $2 }
     $1 == "batch1k" && $3 > k { k = $3 } $1 == "batch1m" && $3 > m { m = $3 }
     END { if (s > 0) printf "time ratio batch / shell: %.2f\n", b / s; printf "peak memory 1,000,000 - 1,000: %.1f MiB\n", (m - k) / 1024 }' "$work/results"
