#!/usr/bin/env bash
# Time of `tagsmith-batch import` and of `tagsmith-batch copy` from a catalogue file into a
# catalogue on a PostgreSQL server, beside psql's `\copy` of the same CSV into a table of the same
# columns with a unique index on the Label ID: 100,000 designs, over the unix socket of a private
# server (tests/postgres/pg-server.sh) that the script starts and stops. Every run goes into a new
# database, and each of them creates its table, as a first import does. Each measurement runs
# ROUNDS times, interleaved; the best time counts (the machine is shared). Goal: both within 1.5x
# of psql.
#   bench/pg-import-figures.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
batch=$build/app/tagsmith-batch
server=/tmp/tagsmith-pg-figures-$$
work=$(mktemp -d /tmp/tagsmith-pg-import-XXXXXX)
trap 'bash "$here/../tests/postgres/pg-server.sh" stop "$server"; rm -rf "$work"' EXIT
bash "$here/../tests/postgres/pg-server.sh" start "$server"
[ ! -e "$server/unavailable" ] || { cat "$server/unavailable" >&2; exit 1; }
uri() { echo "postgresql:///$1?host=$server&user=tagsmith"; }

columns=LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,LabelWidth,PrintHeadPasses,PrinterControls,CharactersAcross
awk -v n=100000 -v header="$columns" 'BEGIN {
  printf "%s\r\n", header
  for (i = 0; i < n; i++)
    printf "Label-%07d,\"ACME Pumps Ltd, Unit %d\",Serial No. #,Made in Testland,,,,3,6,26,6,\"27,64,27,\"\"E\"\"\",80\r\n", (i * 7919) % n, i % 97
}' > "$work/100k.csv"
"$batch" import --database "$work/source.db" "$work/100k.csv" > /dev/null

cat > "$work/anchor.sql" <<'SQL'
CREATE TABLE "Labels" ("LabelID" text, "Line1" text, "Line2" text, "Line3" text, "Line4" text, "Line5" text, "Line6" text, "NumberOfLabelsAcross" text, "LabelSeperation" text, "LabelWidth" text, "PrintHeadPasses" text, "PrinterControls" text, "CharactersAcross" text); CREATE UNIQUE INDEX "LabelID" ON "Labels" ("LabelID");
SQL

database=0
measure() {  # name command... (DB in the command stands for a new database's URI)
  local name=$1; shift
  database=$((database + 1))
  psql -q "$(uri postgres)" -c "CREATE DATABASE figures_$database"
  local args=() target
  target=$(uri "figures_$database")
  for arg in "$@"; do args+=("${arg//DB/"$target"}"); done
  /usr/bin/time -f "%e" -o "$work/time" "${args[@]}" > /dev/null
  echo "$name $(cat "$work/time")" >> "$work/results"
  psql -q "$(uri postgres)" -c "DROP DATABASE figures_$database"
}
psql_copy() {  # uri
  psql -q -v ON_ERROR_STOP=1 "$1" -f "$work/anchor.sql" -c "\\copy \"Labels\" FROM '$work/100k.csv' WITH (FORMAT csv, HEADER true)"
}
export -f psql_copy; export work
for _ in $(seq "$rounds"); do
  # shellcheck disable=SC2016 # expanded by the inner shell
  measure psql bash -c 'psql_copy "$0"' DB
  measure import "$batch" import --database DB "$work/100k.csv"
  measure copy "$batch" copy --from "$work/source.db" --to DB
done
best() { awk -v n="$1" '$1 == n { if (t == "" || $2 < t) t = $2 } END { print t }' "$work/results"; }
psql_best=$(best psql) import_best=$(best import) copy_best=$(best copy)
echo "psql \\copy, 100,000 designs:                $psql_best s"
echo "tagsmith-batch import, 100,000 designs:     $import_best s ($(awk -v a="$import_best" -v b="$psql_best" 'BEGIN { printf "%.2f", a / b }')x)"
echo "tagsmith-batch copy file->server, 100,000:  $copy_best s ($(awk -v a="$copy_best" -v b="$psql_best" 'BEGIN { printf "%.2f", a / b }')x)"
