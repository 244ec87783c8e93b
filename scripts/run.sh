#!/usr/bin/env bash
# Installs what is needed, builds, and starts Tagsmith in its working folder (work/ beside this
# repository, or $TAGSMITH_FOLDER), which the program fills on its first start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAGSMITH_BUILD_DIR:-$here/build}
folder=${TAGSMITH_FOLDER:-$here/work}

bash "$here/scripts/build.sh" -DTAGSMITH_BUILD_TESTS=OFF -DTAGSMITH_BUILD_BENCHMARKS=OFF
mkdir -p "$folder"
cd "$folder"
exec "$build/app/tagsmith" "$@"
