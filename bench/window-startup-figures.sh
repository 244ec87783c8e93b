#!/usr/bin/env bash
# The start of the editor window beside a bare Qt window, each a whole program start to ready
# (the children of window_startup_bench, offscreen): ROUNDS rounds, each RUNS starts of one then
# the other, so that both meet the same load on a shared machine. Wall time (start to ready) and
# CPU time (task-clock) per start, the medians of the rounds and their ratios.
#   bench/window-startup-figures.sh BUILD_DIR [ROUNDS] [RUNS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS] [RUNS]}
rounds=${2:-9}
runs=${3:-10}
bench=$build/bench/window_startup_bench
work=$(mktemp -d /tmp/tagsmith-window-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
command -v perf >/dev/null || { echo "window-startup-figures: needs perf (linux-perf)" >&2; exit 1; }

# A working folder as a first start leaves it.
mkdir "$work/folder"
"$bench" --child labels "$work/folder" >/dev/null 2>&1

measure() {  # name child-arguments...: mean wall and CPU milliseconds of one start
  local name=$1; shift
  perf stat -r "$runs" -e task-clock "$bench" --child "$@" 2>"$work/stat" >/dev/null
  awk -v name="$name" '/task-clock/ { cpu = $1 } /seconds time elapsed/ { wall = $1 * 1000 }
                       END { gsub(",", "", cpu); print name, wall, cpu }' "$work/stat" >>"$work/results"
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
