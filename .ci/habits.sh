#!/usr/bin/env bash
# CI: the habits of the tree that no compiler checks. Every CMakeLists names
# its sources (no file(GLOB)), and no code file outside tests/, fuzz/ and
# bench/ is over 600 lines (a longer one holds two ideas: split it; a module is
# one idea whole, not a file per function).
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
if globs=$(git grep -n -E 'file\((GLOB|GLOB_RECURSE)' -- '*CMakeLists.txt' '*.cmake'); then
  echo "habits: sources found by a glob, not named:" >&2
  echo "$globs" >&2
  status=1
fi
long=$(git ls-files -- '*.cc' '*.h' '*.c' '*.py' '*.sh' '*.cmake' '*CMakeLists.txt' .ci/run |
  grep -vE '^(tests|fuzz|bench)/' | xargs wc -l | awk '$2 != "total" && $1 > 600 { print $2 ": " $1 " lines" }')
if [ -n "$long" ]; then
  echo "habits: files over 600 lines:" >&2
  echo "$long" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "habits: sources named, no code file over 600 lines"
exit "$status"
