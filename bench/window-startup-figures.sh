#!/usr/bin/env bash
# The start of the editor window beside a bare Qt window, each a whole program start to ready
# (the children of window_startup_bench, offscreen): ROUNDS rounds, each RUNS starts of one then
# the other, so that both meet the same load on a shared machine. Wall time (start to ready) and
# CPU time (user and system) per start, the medians of the rounds and their ratios.
#   bench/window-startup-figures.sh BUILD_DIR [ROUNDS] [RUNS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS] [RUNS]}
rounds=${2:-9}
runs=${3:-10}
bench=$build/bench/window_startup_bench
work=$(mktemp -d /tmp/tagsmith-window-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work

# A working folder as a first start leaves it.
mkdir "$work/folder"
"$bench" --child labels "$work/folder" >/dev/null 2>&1

measure() {  # name child-arguments...: mean wall and CPU milliseconds of one start over $runs
  local name=$1 start end; shift
  start=$(date +%s%N)
  # shellcheck disable=SC2016 # the inner bash expands its own arguments
  /usr/bin/time -f "%U %S" -o "$work/time" \
    bash -c 'for _ in $(seq "$1"); do "${@:2}" >/dev/null 2>&1 || exit 1; done' _ "$runs" "$bench" --child "$@"
  end=$(date +%s%N)
  awk -v name="$name" -v ns=$((end - start)) -v n="$runs" \
    '{ print name, ns / n / 1e6, ($1 + $2) * 1000 / n }' "$work/time" >>"$work/results"
}
for _ in $(seq "$rounds"); do
  measure bare bare
  measure editor labels "$work/folder"
done
median() {  # name column
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/results" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for column in 2 3; do
  what=$([ "$column" = 2 ] && echo "wall" || echo "CPU ")
  bare=$(median bare "$column") editor=$(median editor "$column")
  printf '%s: bare window %.1f ms, editor %.1f ms, ratio %.2f\n' "$what" "$bare" "$editor" \
    "$(awk -v e="$editor" -v b="$bare" 'BEGIN { print e / b }')"
done
