#!/usr/bin/env bash
# The shared-mime-info package file, checked one of two ways:
#
#   bash tests/host/mime_test.sh xml MIME_FILE
#     well-formed XML (xmllint)
#   bash tests/host/mime_test.sh database MIME_FILE VORN_PROGRAM
#     update-mime-database builds a database from it in a temporary folder,
#     without a word of warning, with the type, its comment and its magic
#     and no file-name pattern; where gio is installed, it also names a
#     file squeezed by vorn with the type, and a plain file not.
#
# Exits 77 (skipped) when the tool of the way asked for is not installed.
set -uo pipefail

mode=$1
mime_file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
type=application/x-vorn-squeezed

fail() {
  echo "mime_test: FAIL: $*"
  exit 1
}

if [ "$mode" = xml ]; then
  if ! command -v xmllint >/dev/null; then
    echo "mime_test: SKIP: xmllint not found (Debian: apt-get install libxml2-utils)"
    exit 77
  fi
  xmllint --noout "$mime_file" || fail "xmllint --noout $mime_file"
  echo "mime_test: $mime_file is well-formed"
  exit 0
fi

[ "$mode" = database ] || { echo "mime_test: unknown way '$mode'" >&2; exit 2; }
vorn=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
if ! command -v update-mime-database >/dev/null; then
  echo "mime_test: SKIP: update-mime-database not found (Debian: apt-get install shared-mime-info)"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data/mime/packages"
cp "$mime_file" "$tmp/data/mime/packages/"
# The folder is on the search path, so update-mime-database has no cause to
# say anything.
XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$tmp/data" \
  update-mime-database "$tmp/data/mime" >"$tmp/out" 2>"$tmp/err" ||
  fail "update-mime-database: exit status $?: $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] && [ ! -s "$tmp/err" ] ||
  fail "update-mime-database said: $(cat "$tmp/out" "$tmp/err")"

definition="$tmp/data/mime/$type.xml"
[ -f "$definition" ] || fail "no $type.xml in the database"
grep -q '<comment>vorn squeezed file</comment>' "$definition" ||
  fail "$type.xml has no comment: $(cat "$definition")"
grep -q -a -F "[50:$type]" "$tmp/data/mime/magic" ||
  fail "the database's magic has no rule for $type"
! grep -q -F "$type" "$tmp/data/mime/globs2" ||
  fail "the database has a file-name pattern for $type: $(grep -F "$type" "$tmp/data/mime/globs2")"

if command -v gio >/dev/null; then
  cd "$tmp" || exit 2
  printf 'hello\nhello\n' > REPORT.TXT
  cp REPORT.TXT dump.sql
  "$vorn" REPORT.TXT 2>/dev/null || fail "vorn REPORT.TXT: exit status $?"
  content_type() {
    XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$tmp/data:/usr/share" \
      gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
  }
  [ "$(content_type REPORT.TQT)" = "$type" ] ||
    fail "gio takes REPORT.TQT for '$(content_type REPORT.TQT)'"
  for plain in REPORT.TXT dump.sql; do
    [ "$(content_type "$plain")" != "$type" ] || fail "gio takes $plain for $type"
  done
  echo "mime_test: the database names squeezed files $type, and only them"
else
  echo "mime_test: the database holds $type (gio not installed: no file was named with it)"
fi
