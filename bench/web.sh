#!/usr/bin/env bash
# The page's module in Debian's Chromium beside the native programs, in one
# run: restoring a squeezed text of about 20 MB (goal: within 2x unvorn -c
# -T 1), squeezing it (within 2.5x VORN_THREADS=1 vorn -), and restoreBlob
# of a 200 MB file with the module's memory (goal: under 32 MiB). Median
# wall times of RUNS runs (default 5) after one warm-up.
#
# Usage: bench/web.sh BUILD_DIR [TEXT_FILE]   (TEXT_FILE: e.g. the corpus's
# TEXT.TXT from bench/make_corpus.sh, repeated up to 20 MB; default: made up)
# Needs what web/test.sh installs (emscripten, Chromium, the npm packages).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [TEXT_FILE]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$build/vorn" ] && [ -x "$build/unvorn" ] || { echo "web bench: build vorn and unvorn in $build first" >&2; exit 1; }
out=$build/web-bench
bash "$root/web/build.sh" "$out"
[ -d "$root/web/node_modules/@playwright/test" ] ||
  (cd "$root/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-web-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$out" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server"; rm -rf "$scratch"' EXIT
NODE_PATH=$root/web/node_modules node "$root/bench/web_bench.mjs" "$build" "$scratch" "http://127.0.0.1:$port/" "${2:-}"
