#!/usr/bin/env bash
# Installs a build into a temporary prefix, checks that the programs and
# their manual pages are where they belong, with the files that tell the
# host about squeezed files, and runs the installed programs once: squeeze a
# file with vorn, list it back with type, restore it with unvorn, name it
# with the installed magic fragment.
#
#   bash .ci/install_test.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

build=${1:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "install_test: $build is not a configured build folder" >&2
  exit 2
fi

source "$source_dir/.ci/scratch_prefix.sh"

# Shows two files side by side in hex when they differ.
same_bytes() {  # expected actual what
  if ! cmp -s "$1" "$2"; then
    echo "--- expected $3:" >&2; od -A d -c "$1" >&2
    echo "--- got:" >&2; od -A d -c "$2" >&2
    fail "$3 differs"
  fi
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

# Every program that has a manual page is installed with its page, compressed.
for page in "$source_dir"/man/*.1; do
  name=$(basename "$page" .1)
  [ -x "$prefix/bin/$name" ] || fail "bin/$name not installed"
  gzip -t "$prefix/share/man/man1/$name.1.gz" 2>/dev/null ||
    fail "share/man/man1/$name.1.gz not installed or not gzip"
  zcmp -s "$page" "$prefix/share/man/man1/$name.1.gz" ||
    fail "share/man/man1/$name.1.gz is not man/$name.1"
done
for doc in copyright changelog.gz; do
  [ -f "$prefix/share/doc/vorn/$doc" ] || fail "share/doc/vorn/$doc not installed"
done
# The host's files, installed as they are in the source tree: the magic
# fragment, the MIME type and the completions (none for type, whose name is
# the shell's built-in).
installed_as() {  # source installed
  [ -f "$prefix/$2" ] || fail "$2 not installed"
  cmp -s "$source_dir/$1" "$prefix/$2" || fail "$2 is not $1"
}
installed_as packaging/vorn.magic share/vorn/vorn.magic
installed_as packaging/vorn-mime.xml share/mime/packages/vorn.xml
installed_as packaging/bash-completion/vorn share/bash-completion/completions/vorn
installed_as packaging/bash-completion/unvorn share/bash-completion/completions/unvorn
[ ! -e "$prefix/share/bash-completion/completions/type" ] ||
  fail "share/bash-completion/completions/type installed: it would take over the shell's built-in"

work="$tmp/work"
mkdir "$work"
cd "$work"

# Line feeds, a CR LF line end, a run, the repeat marker byte 0x90 and a 0x1A.
printf 'one\ntwo\r\nzzzzzzzzzz\x90\x90\x1a end' > sample.txt
# What type lists for it: standard output is a DOS text stream (LF -> CR LF).
printf 'one\r\ntwo\r\r\nzzzzzzzzzz\x90\x90\x1a end' > expected.out

status=0
"$prefix/bin/vorn" sample.txt >vorn.out 2>vorn.err || status=$?
[ "$status" -eq 0 ] || { cat vorn.err >&2; fail "vorn sample.txt: exit status $status"; }
[ -f sample.tQt ] || fail "vorn sample.txt did not write sample.tQt"
printf '\r\nvorn: sample.txt -> sample.tQt: reading, analyzing, squeezing, done.' > expected.err
same_bytes expected.err vorn.err "standard error of vorn sample.txt"
[ ! -s vorn.out ] || fail "vorn sample.txt wrote to standard output"
[ "$(head -c 2 sample.tQt | od -A n -t x1 | tr -d ' ')" = 76ff ] ||
  fail "sample.tQt does not begin with the squeezed magic 76 FF"

# The shell's own built-in "type" would shadow the program: run it by path.
status=0
"$prefix/bin/type" sample.tQt >type.out 2>type.err || status=$?
[ "$status" -eq 0 ] || { cat type.err >&2; fail "type sample.tQt: exit status $status"; }
same_bytes expected.out type.out "standard output of type sample.tQt"
printf '\r\n\r\n======================== Listing sample.tQt ========================\r\n' > expected.err
printf '\r\nsample.tQt -> sample.txt\r\n\r\n' >> expected.err
same_bytes expected.err type.err "standard error of type sample.tQt"

# env finds the program on PATH, past the shell's built-in.
PATH="$prefix/bin:$PATH" env type sample.tQt >env.out 2>/dev/null ||
  fail "env type sample.tQt failed"
same_bytes expected.out env.out "standard output of env type sample.tQt"

status=0
"$prefix/bin/type" >type.out 2>type.err || status=$?
[ "$status" -eq 1 ] || fail "type without arguments: exit status $status, not 1"
printf 'Usage: type name ...\r\n' > expected.err
same_bytes expected.err type.err "standard error of type without arguments"

# unvorn gives the exact bytes back, next to the squeezed file's own name.
mkdir back
status=0
"$prefix/bin/unvorn" -C back sample.tQt >unvorn.out 2>unvorn.err || status=$?
[ "$status" -eq 0 ] || { cat unvorn.err >&2; fail "unvorn sample.tQt: exit status $status"; }
[ ! -s unvorn.out ] && [ ! -s unvorn.err ] || fail "unvorn sample.tQt printed something"
same_bytes sample.txt back/sample.txt "the file that unvorn restored"

# file(1) names the squeezed file with the installed fragment.
if command -v file >/dev/null; then
  described=$(file -b -m "$prefix/share/vorn/vorn.magic" sample.tQt 2>&1)
  [ "$described" = 'vorn squeezed data, original name "sample.txt"' ] ||
    fail "file -m share/vorn/vorn.magic sample.tQt: '$described'"
fi

echo "install_test: installed vorn, type and unvorn work"
