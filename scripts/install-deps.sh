#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tagsmith need, and the
# packages named as arguments (the extra tools of one script).
# Runs as root, or through sudo when started by another user.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins
  libgl-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql-15
  libcups2-dev cups-daemon cups-client cups-filters
  libcli11-dev
  libzint-dev zbar-tools dmtx-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-liberation2 fonts-dejavu-core
  desktop-file-utils appstream
  locales
  poppler-utils xvfb xauth x11-utils imagemagick time
  tesseract-ocr tesseract-ocr-eng
  unicode-data
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
# The PostgreSQL server is here for the tests, which start a private one of their own
# (tests/postgres); its package would start the system's cluster at once. A policy that forbids
# starting services holds it back while that package installs (a policy the machine already has
# is left alone), and only then: other services install as usual.
server=()
others=()
for p in "${missing[@]}"; do
  case $p in postgresql-*) server+=("$p") ;; *) others+=("$p") ;; esac
done
if [ ${#others[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${others[@]}"
fi
if [ ${#server[@]} -gt 0 ]; then
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Written by install-deps.sh for the time of one install.\nexit 101\n' |
      "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 0755 "$policy"
    trap '"${as_root[@]}" rm -f "$policy"' EXIT
  fi
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${server[@]}"
fi
