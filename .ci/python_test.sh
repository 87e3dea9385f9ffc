#!/usr/bin/env bash
# Installs a build into a temporary prefix (and under DESTDIR into /usr) and
# uses the Python package from there as a user would: Debian's python3 with
# the prefix's dist-packages on its path, no VORN_LIBRARY and no
# LD_LIBRARY_PATH. The package must load the library of its own prefix, give
# the installed vorn's bytes and run vorn.bulk.
#
#   bash .ci/python_test.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

build=${1:-build}
build=$(cd "$build" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
unset VORN_LIBRARY LD_LIBRARY_PATH PYTHONPATH

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "python_test: FAIL: $*" >&2
  exit 1
}

version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install-usr.log" ||
  { cat "$tmp/install-usr.log" >&2; fail "cmake --install --prefix /usr failed"; }

cd "$tmp"
printf 'one\ntwo\r\nzzzzzzzzzz\x90\x90\x1a end' > SAMPLE.TXT
touch -d '1994-07-02 13:45:58' SAMPLE.TXT
"$prefix/bin/vorn" - SAMPLE.TXT > expected.sq 2>/dev/null || fail "vorn - SAMPLE.TXT"

# Debian's python3 looks in lib/python3/dist-packages under /usr and in
# lib/python3.X/dist-packages under any other prefix.
for site in "$prefix/lib/python$version/dist-packages:$prefix" "$tmp/root/usr/lib/python3/dist-packages:$tmp/root/usr"; do
  dir=${site%%:*}
  root=${site#*:}
  [ -f "$dir/vorn/__init__.py" ] || fail "vorn not installed in $dir"
  [ -f "$dir/vorn/bulk/__main__.py" ] || fail "vorn.bulk not installed in $dir"
  PYTHONPATH="$dir" "$python" - "$root" <<'PY' || fail "the package installed in $dir"
import datetime, os, sys
import vorn
root = os.path.realpath(sys.argv[1])
loaded = os.path.realpath(vorn._library.lib._name)
assert loaded.startswith(root + os.sep), "loaded %s, not the library of %s" % (loaded, root)
data = open("SAMPLE.TXT", "rb").read()
squeezed = vorn.squeeze(data, "SAMPLE.TXT", datetime.datetime(1994, 7, 2, 13, 45, 58))
assert squeezed == open("expected.sq", "rb").read(), "the bytes are not vorn's"
assert vorn.restore(squeezed)[0].data == data
# The metadata beside the package: its version, its files, fsspec's entry point.
import importlib.metadata as metadata
assert metadata.version("vorn") == vorn.__version__, metadata.version("vorn")
listed = {str(f) for f in metadata.files("vorn")}
here = os.path.dirname(os.path.dirname(vorn.__file__))
on_disk = {os.path.relpath(os.path.join(d, f), here) for top in ("vorn", "vorn-%s.dist-info" % vorn.__version__)
           for d, _, names in os.walk(os.path.join(here, top)) for f in names if "__pycache__" not in d}
assert listed == on_disk, "RECORD differs from the files: %s" % sorted(listed ^ on_disk)
[entry] = [e for e in metadata.distribution("vorn").entry_points if e.name == "vorn"]
assert os.path.isfile(os.path.join(here, "vorn", "py.typed"))
try:
    import fsspec
except ImportError:
    print("python_test: fsspec is not installed; vorn:// not tried")
else:
    with fsspec.open("vorn://expected.sq") as f:
        assert f.read() == data, "vorn:// does not restore"
PY
  rm -rf tree out
  mkdir -p tree/sub && cp -p SAMPLE.TXT tree/sub/
  PYTHONPATH="$dir" "$python" -m vorn.bulk squeeze tree out --workers 2 -q || fail "vorn.bulk squeeze from $dir"
  cmp -s out/sub/SAMPLE.TQT expected.sq || fail "vorn.bulk's squeezed file is not vorn's ($dir)"
done
echo "python_test: the package installed for python$version and under /usr loads its prefix's library"
