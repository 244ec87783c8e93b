#!/usr/bin/env bash
# Installs, builds with the preset test (warnings are errors; its folder, or $TAGSMITH_BUILD_DIR)
# and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

build=$(bash "$here/scripts/build.sh" --preset test "$@")
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
