#!/usr/bin/env bash
# Installs the build's Debian packages and builds Tagsmith.
# Usage: build.sh [--preset NAME] [cmake configure arguments...]
#   NAME is a configure preset of CMakePresets.json: run (the default: the programs, in build/),
#   test (tests and benchmarks too, warnings as errors, in build-test/), release (build-release/)
#   or sanitize (build-sanitize/, see scripts/sanitize.sh). Each keeps a folder of its own, so
#   that building one never reconfigures the other. $TAGSMITH_BUILD_DIR overrides the folder,
#   $TAGSMITH_BUILD_TYPE the build type.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=run
if [ "${1:-}" = --preset ]; then
  preset=$2
  shift 2
fi
case $preset in
  run) default_dir=$here/build ;;
  test) default_dir=$here/build-test ;;
  release) default_dir=$here/build-release ;;
  sanitize) default_dir=$here/build-sanitize ;;
  *) echo "build: unknown preset '$preset' (run, test, release or sanitize)" >&2; exit 2 ;;
esac
build=${TAGSMITH_BUILD_DIR:-$default_dir}
type=()
[ -z "${TAGSMITH_BUILD_TYPE:-}" ] || type=(-DCMAKE_BUILD_TYPE="$TAGSMITH_BUILD_TYPE")

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" --preset "$preset" "${type[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
