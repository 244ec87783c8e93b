#!/usr/bin/env bash
# Installs what is needed, builds the programs with the preset run (or into $TAGSMITH_BUILD_DIR), and starts
# Tagsmith in its working folder (work/ beside this repository, or $TAGSMITH_FOLDER), which the
# program fills on its first start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=${TAGSMITH_FOLDER:-$here/work}

build=$(bash "$here/scripts/build.sh" --preset run)
mkdir -p "$folder"
cd "$folder"
exec "$build/app/tagsmith" "$@"
