#!/usr/bin/env bash
# The file(1) magic fragment: it names the squeezed files that the built
# vorn writes, with their stored names, and nothing else: not headers that
# differ from a squeezed one in a single field, not the project's own
# sources, not a few files of the system.
#
#   bash tests/host/magic_test.sh MAGIC_FILE VORN_PROGRAM SOURCE_FOLDER
#
# Exits 77 (skipped) when file(1) is not installed.
set -uo pipefail

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
magic=$(absolute "$1")
vorn=$(absolute "$2")
source_dir=$(cd "$3" && pwd)
if ! command -v file >/dev/null; then
  echo "magic_test: SKIP: file(1) not found (Debian: apt-get install file)"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "magic_test: FAIL: $*"
  failures=$((failures + 1))
}

# The fragment loads, without a warning.
if ! file -m "$magic" /dev/null >/dev/null 2>"$tmp/load.err" || [ -s "$tmp/load.err" ]; then
  echo "magic_test: FAIL: file -m $magic: $(cat "$tmp/load.err")"
  exit 1
fi

# One file's description and MIME type under the fragment alone.
describe() { file -b -m "$magic" "$1" 2>&1; }
mime_of() { file -b --mime-type -m "$magic" "$1" 2>&1; }
expect_squeezed() {  # file stored_name
  local want="vorn squeezed data, original name \"$2\"" got
  got=$(describe "$1")
  [ "$got" = "$want" ] || fail "$1: '$got', expected '$want'"
  got=$(mime_of "$1")
  [ "$got" = application/x-vorn-squeezed ] || fail "$1: MIME type '$got'"
}
expect_other() {  # file
  local got
  got=$(describe "$1")
  case $got in
    *vorn* | file:*) fail "$1: '$got', expected no squeezed file" ;;
  esac
  got=$(mime_of "$1")
  [ "$got" != application/x-vorn-squeezed ] || fail "$1 has the squeezed MIME type"
}

# Squeezed files made by vorn: text, an empty file (no decode tree), a
# single byte, the repeat marker, all 256 byte values (the largest tree),
# a long name, and two files in one stream (vorn -).
mkdir "$tmp/made"
cd "$tmp/made" || exit 2
printf 'hello\nhello\n' > REPORT.TXT
: > EMPTY.TXT
printf A > ONE.TXT
printf '\x90' > MARK.TXT
for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x "$i")"; done > ALL.BIN
printf 'a longer name\n' > 'a longer name with blanks.text'
for name in REPORT.TXT EMPTY.TXT ONE.TXT MARK.TXT ALL.BIN 'a longer name with blanks.text'; do
  "$vorn" "$name" 2>/dev/null || fail "vorn $name: exit status $?"
done
"$vorn" - ONE.TXT REPORT.TXT > BOTH.SQ 2>/dev/null || fail "vorn - ONE.TXT REPORT.TXT: exit status $?"
expect_squeezed REPORT.TQT REPORT.TXT
expect_squeezed EMPTY.TQT EMPTY.TXT
expect_squeezed ONE.TQT ONE.TXT
expect_squeezed MARK.TQT MARK.TXT
expect_squeezed ALL.BQN ALL.BIN
expect_squeezed 'a longer name with blanks.tQxt' 'a longer name with blanks.text'
expect_squeezed BOTH.SQ ONE.TXT
for name in REPORT.TXT EMPTY.TXT ONE.TXT MARK.TXT ALL.BIN; do
  expect_other "$name"
done

# Headers written by hand: a stamp trailer for them, and each case as the
# bytes of the file. The first are sound; each of the others differs from
# a sound one in the one field that its name says.
trailer='\x77\xff\x21\x0a\x00\x60\x98\x69'
name127=$(printf 'N%.0s' $(seq 127))
one_node='\x01\x00\xbe\xff\xff\xfe\x02'
sound=(
  "no-nodes|E.TXT|\x76\xff\x00\x00E.TXT\x00\x00\x00$trailer"
  "one-node|A.TXT|\x76\xff\x41\x00A.TXT\x00$one_node$trailer"
  "name-127-bytes|$name127|\x76\xff\x41\x00$name127\x00$one_node$trailer"
  "name-high-byte|\\202T.TXT|\x76\xff\x41\x00\x82T.TXT\x00$one_node$trailer"
  "256-nodes-child-255|A.TXT|\x76\xff\x41\x00A.TXT\x00\x00\x01\xff\x00\xff\xfe\x02$trailer"
  "no-trailer|A.TXT|\x76\xff\x41\x00A.TXT\x00$one_node"
)
unsound=(
  "magic|\x76\xfe\x41\x00A.TXT\x00$one_node$trailer"
  "magic-alone|\x76\xff"
  "magic-and-checksum|\x76\xff\x41\x00"
  "name-128-bytes|\x76\xff\x41\x00${name127}N\x00$one_node$trailer"
  "name-empty|\x76\xff\x41\x00\x00$one_node$trailer"
  "name-unended|\x76\xff\x41\x00A.TXT"
  "name-control-byte|\x76\xff\x41\x00A.\x01TXT\x00$one_node$trailer"
  "name-line-feed|\x76\xff\x41\x00A.TX\nT\x00$one_node$trailer"
  "name-delete-first|\x76\xff\x41\x00\x7fA.TXT\x00$one_node$trailer"
  "node-count-257|\x76\xff\x41\x00A.TXT\x00\x01\x01\xbe\xff\xff\xfe\x02$trailer"
  "node-count-negative|\x76\xff\x41\x00A.TXT\x00\xff\xff\xbe\xff\xff\xfe\x02$trailer"
  "no-nodes-no-trailer|\x76\xff\x41\x00A.TXT\x00\x00\x00\xbe\xff\xff\xfe\x02$trailer"
  "left-is-root|\x76\xff\x41\x00A.TXT\x00\x01\x00\x00\x00\xff\xfe\x02$trailer"
  "right-is-root|\x76\xff\x41\x00A.TXT\x00\x01\x00\xbe\xff\x00\x00\x02$trailer"
  "left-256|\x76\xff\x41\x00A.TXT\x00\x01\x00\x00\x01\xff\xfe\x02$trailer"
  "right-below-257|\x76\xff\x41\x00A.TXT\x00\x01\x00\xbe\xff\xfe\xfe\x02$trailer"
)
mkdir "$tmp/hand"
cd "$tmp/hand" || exit 2
for entry in "${sound[@]}"; do
  IFS='|' read -r what stored bytes <<<"$entry"
  printf "$bytes" > "$what"
  expect_squeezed "$what" "$stored"
done
for entry in "${unsound[@]}"; do
  IFS='|' read -r what bytes <<<"$entry"
  printf "$bytes" > "$what"
  expect_other "$what"
done

# No false match among the project's own files and a few of the system's.
# Only the files git tracks: what the README's examples or a build leave in
# the tree (hello.tQt) is no source. tests/golden/ holds squeezed files on
# purpose. Outside a git checkout (a source tarball) every file is taken.
project_files() {
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z | while IFS= read -r -d '' name; do
      [ -f "$source_dir/$name" ] && printf '%s\0' "$source_dir/$name"
    done
  else
    find "$source_dir" \( -name .git -o -path "$source_dir/build*" \) -prune -o -type f -print0
  fi
}
cd "$tmp" || exit 2
while IFS= read -r -d '' path; do
  case $path in "$source_dir"/tests/golden/*) continue ;; esac
  expect_other "$path"
done < <(project_files)
for path in /bin/sh /bin/ls /etc/passwd /usr/share/misc/magic.mgc /usr/lib/os-release; do
  [ -f "$path" ] && expect_other "$path"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "magic_test: squeezed files named, near misses and other files left alone"
