#!/usr/bin/env bash
# Installs the build's Debian packages and builds Tagsmith with a configure preset of
# CMakePresets.json, which names the preset's build folder. Prints that folder, the only line on
# standard output (the build's own output goes to stderr), so that `build=$(bash scripts/build.sh)`
# works.
# Usage: build.sh [--preset NAME] [cmake configure arguments...]
#   NAME: run (the default: the programs), test (tests and benchmarks too, warnings as errors),
#   release (as test, optimised), sanitize (see scripts/sanitize.sh) or package (see
#   scripts/package.sh). Each keeps a folder of its own, so that building one never reconfigures
#   another. $TAGSMITH_BUILD_DIR builds in another folder, $TAGSMITH_BUILD_TYPE sets the build type.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=run
if [ "${1:-}" = --preset ]; then
  preset=$2
  shift 2
fi
folder=()
[ -z "${TAGSMITH_BUILD_DIR:-}" ] || folder=(-B "$TAGSMITH_BUILD_DIR")
type=()
[ -z "${TAGSMITH_BUILD_TYPE:-}" ] || type=(-DCMAKE_BUILD_TYPE="$TAGSMITH_BUILD_TYPE")

bash "$here/scripts/install-deps.sh" >&2
configured=$(cd "$here" && cmake --preset "$preset" "${folder[@]}" "${type[@]}" "$@")
# CMake's last word on a configure names the folder it configured.
build=$(sed -n 's/^-- Build files have been written to: //p' <<<"$configured" | tail -n 1)
if [ -z "$build" ]; then
  echo "build: cmake did not say which folder preset '$preset' configured" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" >&2
echo "$build"
