#!/usr/bin/env bash
# Installs, builds (warnings are errors) and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAGSMITH_BUILD_DIR:-$here/build}

bash "$here/scripts/build.sh" -DTAGSMITH_BUILD_TESTS=ON -DTAGSMITH_WARNINGS_AS_ERRORS=ON
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
