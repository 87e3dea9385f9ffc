#!/usr/bin/env bash
# CI: every C and C++ file of the tree is in the one formatting style
# (.clang-format, Debian's clang-format 14); prints what would change.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang-format
fi
git ls-files -z -- '*.cc' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
echo "format_check: every C and C++ file is formatted"
