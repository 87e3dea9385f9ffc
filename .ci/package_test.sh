#!/usr/bin/env bash
# Builds the Debian package from a configured build and has lintian check
# it, pedantic tags included: any error or warning fails (informational and
# pedantic notes are only shown).
#
#   bash .ci/package_test.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

build=${1:-build}
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package_test: $build is not a configured build folder" >&2
  exit 2
fi
if ! command -v lintian >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q lintian
fi

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/*.deb)
echo "package_test: $package"
dpkg-deb --contents "$package"
lintian --pedantic --display-info --fail-on error,warning "$package"
echo "package_test: lintian reports no error and no warning"
