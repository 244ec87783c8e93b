#!/usr/bin/env bash
# Installs what is needed, builds the programs into build/ (or $TAGSMITH_BUILD_DIR), and starts
# Tagsmith in its working folder (work/ beside this repository, or $TAGSMITH_FOLDER), which the
# program fills on its first start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export TAGSMITH_BUILD_DIR=${TAGSMITH_BUILD_DIR:-$here/build}
folder=${TAGSMITH_FOLDER:-$here/work}

bash "$here/scripts/build.sh" --preset run
mkdir -p "$folder"
cd "$folder"
exec "$TAGSMITH_BUILD_DIR/app/tagsmith" "$@"
