#!/usr/bin/env bash
# Builds the Debian packages from a configured build (vorn, libvorn1,
# libvorn-dev, python3-vorn), has lintian check each (any error or warning
# fails; informational notes are only shown), then installs the four with
# dpkg, uses them as a user would and removes them again.
#
#   bash .ci/package_test.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

build=${1:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package_test: $build is not a configured build folder" >&2
  exit 2
fi
if ! command -v lintian >/dev/null || ! command -v pkg-config >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q lintian pkg-config
fi
fail() {
  echo "package_test: FAIL: $*" >&2
  exit 1
}

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
packages=(vorn libvorn1 libvorn-dev python3-vorn)
debs=()
for name in "${packages[@]}"; do
  deb=$(ls "$build"/"${name}"_*.deb 2>/dev/null) || fail "no package $name"
  debs+=("$deb")
  echo "package_test: $deb"
  dpkg-deb --contents "$deb"
  dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './copyright' && fail "$name: copyright among the control files"
  dpkg-deb --contents "$deb" | grep -q "usr/share/doc/$name/copyright\$" || fail "$name carries no copyright file"
done
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}"
echo "package_test: lintian reports no error and no warning"

# Installed together, on this machine (CI's is thrown away after the run).
dpkg -i "${debs[@]}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; dpkg -r "${packages[@]}" >/dev/null 2>&1 || true' EXIT
cd "$tmp"
printf 'one\ntwo\r\nzzzzzzzzzz\x90\x90\x1a end' > sample.txt
/usr/bin/vorn sample.txt 2>/dev/null || fail "vorn sample.txt"
/usr/bin/type sample.tQt >listed 2>/dev/null || fail "type sample.tQt"
mkdir back && /usr/bin/unvorn -C back sample.tQt || fail "unvorn sample.tQt"
cmp -s sample.txt back/sample.txt || fail "unvorn's bytes are not the input"
cc -std=c99 -o compare "$source_dir/tests/lib/squeeze_compare.c" $(pkg-config --cflags --libs vorn) ||
  fail "a C program does not build with pkg-config vorn"
./compare sample.txt sample.tQt || fail "the packaged library's bytes are not vorn's"
/usr/bin/python3 -c 'import vorn, sys; sys.exit(vorn.restore(open("sample.tQt", "rb").read())[0].data != open("sample.txt", "rb").read())' ||
  fail "the Python package does not restore what vorn squeezed"
/usr/bin/python3 -c 'import importlib.metadata as m, vorn; assert m.version("vorn") == vorn.__version__; assert [e for e in m.distribution("vorn").entry_points if e.name == "vorn"]' ||
  fail "the Python package's metadata (version, fsspec entry point) is not found"

# Removing the packages removes every file they brought.
owned=$(dpkg -L "${packages[@]}" | sort -u)
dpkg -r "${packages[@]}" >/dev/null
left=$(printf '%s\n' "$owned" | while IFS= read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left after dpkg -r: $left"
echo "package_test: the four packages install, work together and remove cleanly"
