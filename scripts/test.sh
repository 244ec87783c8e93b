#!/usr/bin/env bash
# Installs, builds (warnings are errors) into build-test/ (or $TAGSMITH_BUILD_DIR) and runs every
# test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export TAGSMITH_BUILD_DIR=${TAGSMITH_BUILD_DIR:-$here/build-test}

bash "$here/scripts/build.sh" --preset test "$@"
cd "$TAGSMITH_BUILD_DIR"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
