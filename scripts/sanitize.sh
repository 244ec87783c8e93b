#!/usr/bin/env bash
# Builds the programs and tests under AddressSanitizer and UndefinedBehaviorSanitizer (preset
# sanitize: Debug, in build-sanitize/) and runs every test there. Fails on a failing test and on
# any sanitizer report. AddressSanitizer and LeakSanitizer write theirs into
# build-sanitize/sanitizer-reports/ (the preset's log_path), so that one from a program a test ran
# counts even where the test expected that program to fail; they are shown at the end.
# UndefinedBehaviorSanitizer beside AddressSanitizer (GCC 12) writes to standard error whatever
# log_path says, and ends the program with status 1: the test sees that exit status.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# The test preset runs in the configure preset's folder, as a Debug build: neither may be changed
# here.
unset TAGSMITH_BUILD_DIR TAGSMITH_BUILD_TYPE

build=$(bash scripts/build.sh --preset sanitize "$@")
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ctest --preset sanitize -j "$(nproc)" || status=$?
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  for report in "${found[@]}"; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  echo "sanitize: ${#found[@]} sanitizer report(s), above" >&2
  status=1
fi
exit "$status"
