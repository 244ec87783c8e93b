#!/usr/bin/env bash
# Builds the Debian package of Tagsmith with the preset package, in its own folder (or
# $TAGSMITH_PACKAGE_DIR), checks it with lintian and prints the path of the .deb: the only line on
# standard output, so that `deb=$(bash scripts/package.sh)` works; the rest goes to stderr.
# Arguments go to cmake's configure step (for example -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
# Install it with:  apt-get install ./build-package/tagsmith_VERSION_ARCH.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and file let CPack compute the library dependencies;
# lintian checks the result.
bash "$here/scripts/install-deps.sh" dpkg-dev file lintian >&2

# Debian's own compiler and linker flags (optimisation, hardening), as a Debian build sets them;
# build type None adds nothing of CMake's own on top.
cd "$here"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The preset package gives build type None and prefix /usr, and so the multiarch library folder
# (lib/x86_64-linux-gnu/tagsmith for the system printer module), where a private module belongs
# and which needs no ldconfig call.
build=$(TAGSMITH_BUILD_DIR=${TAGSMITH_PACKAGE_DIR:-} TAGSMITH_BUILD_TYPE='' \
  bash "$here/scripts/build.sh" --preset package \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@")

rm -f "$build"/tagsmith_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tagsmith_*.deb)
[ -f "${debs[0]}" ] || { echo "package: cpack made no tagsmith_*.deb in $build" >&2; exit 1; }

# Errors fail the script; warnings and notes are shown for the one who ships the package.
echo "package: lintian ${debs[0]}" >&2
lintian --fail-on error --info "${debs[0]}" >&2
echo "${debs[0]}"
