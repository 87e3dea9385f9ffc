#!/usr/bin/env bash
# The bash completions of vorn and unvorn, run as bash-completion runs them:
# the words of a command line as bash splits them (at blanks, and at the
# ':' and '=' of COMP_WORDBREAKS), then the completion function, then what
# it left in COMPREPLY, sorted, against what it should be.
#
#   bash tests/host/completion_test.sh COMPLETION_FOLDER
#
# Exits 77 (skipped) when bash-completion is not installed.
set -uo pipefail

completions=$(cd "$1" && pwd)
library=${BASH_COMPLETION_LIBRARY:-/usr/share/bash-completion/bash_completion}
if [ ! -f "$library" ]; then
  echo "completion_test: SKIP: $library not found (Debian: apt-get install bash-completion)"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# unvorn's folder: squeezed names of both cases and lengths, a plain file,
# a .sql file (named like a squeezed one), a folder.
mkdir -p "$tmp/u/sub" "$tmp/u/plain/deeper"
touch "$tmp/u/a.tqt" "$tmp/u/C.CQ" "$tmp/u/b.txt" "$tmp/u/dump.sql" "$tmp/u/-x.tQt"
touch "$tmp/u/plain/x.txt" "$tmp/u/plain/y.bin"
# vorn's folder: a file to squeeze, one with a blank, names vorn refuses as
# squeezed already, a folder, and drive B: mapped to a folder of its own.
mkdir -p "$tmp/v/sub" "$tmp/drive_b"
touch "$tmp/v/REPORT.TXT" "$tmp/v/my notes.txt" "$tmp/v/REPORT.TQT" "$tmp/v/dump.sql"
touch "$tmp/drive_b/NOTE.TXT" "$tmp/drive_b/OLD.TQT"

# One case: folder, expected replies (sorted), then the command line as
# typed, the cursor at its end (a final blank: a new, empty word).
cases=(
  "u|-x.tQt C.CQ a.tqt dump.sql plain sub|unvorn "
  "u|a.tqt|unvorn a"
  "u/plain|deeper x.txt y.bin|unvorn "
  "u|--verbose --version|unvorn --ver"
  "u|--decompress --directory=|unvorn --d"
  "u|-c|unvorn -c"
  "u|plain sub|unvorn -C "
  "u|plain sub|unvorn -tC "
  "u|plain sub|unvorn --directory "
  "u|plain sub|unvorn --directory="
  "u|sub|unvorn --directory=s"
  "u|plain sub|unvorn --dir "
  "u||unvorn -T "
  "u||unvorn --threads="
  "u|--test --threads= --to-stdout|unvorn --t"
  "u|-x.tQt|unvorn -- -"
  "u|-x.tQt C.CQ a.tqt b.txt dump.sql plain sub|unvorn -z "
  "u|-x.tQt C.CQ a.tqt b.txt dump.sql plain sub|unvorn -vz -- "
  "u|b.txt|unvorn --squeeze b"
  "u|-x.tQt C.CQ a.tqt dump.sql plain sub|unvorn -z -d "
  "u|--salvage --squeeze --stdout|unvorn --s"
  "u|--recursive --rm|unvorn --r"
  "u||unvorn -z --name="
  "v|- REPORT.TXT a: b: my\\ notes.txt|vorn "
  "v|B:|vorn B"
  "v|REPORT.TXT|vorn R"
  "v|NOTE.TXT|vorn b:"
  "v|NOTE.TXT|vorn B:N"
  "v|REPORT.TXT|vorn a:R"
  "v||vorn c:"
  "v|--help|vorn --h"
  "v||vorn x --h"
)

# The words of a command line as bash hands them to a completion: split at
# blanks, and each run of ':' or '=' a word of its own.
split_words() {
  local line=$1 word="" c i
  words=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == ' ' ]]; then
      [[ -n $word ]] && words+=("$word")
      word=""
    elif [[ $c == [:=] ]]; then
      [[ -n $word && $word != *[:=] ]] && { words+=("$word"); word=""; }
      word+=$c
    else
      [[ $word == *[:=] ]] && { words+=("$word"); word=""; }
      word+=$c
    fi
  done
  words+=("$word")
}

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r folder expected line <<<"$entry"
  split_words "$line"
  command=${words[0]}
  got=$(cd "$tmp/$folder" &&
    DOS_DRIVE_B="$tmp/drive_b" bash --norc --noprofile -c '
      source "$1" || exit 3
      source "$2" || exit 3
      COMP_LINE=$3
      COMP_POINT=${#COMP_LINE}
      shift 3
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      COMPREPLY=()
      "_$1"
      printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "
    ' completion "$library" "$completions/$command" "$line" "${words[@]}" 2>"$tmp/stderr")
  got=${got% }
  if [ "$got" != "$expected" ] || [ -s "$tmp/stderr" ]; then
    echo "completion_test: FAIL: '$line' in $folder: got '$got', expected '$expected'"
    cat "$tmp/stderr"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "completion_test: ${#cases[@]} command lines complete as they should"
