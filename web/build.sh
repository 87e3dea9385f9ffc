#!/usr/bin/env bash
# Builds the page into one folder of static files: bash web/build.sh OUTDIR
# writes OUTDIR/index.html, its script, style and Worker, vorn.mjs and the
# module it wraps, vorn_engine.mjs with vorn.wasm (libvorn under Debian's
# emscripten, one thread). The native build is not touched; the emscripten
# build tree is OUTDIR/.build.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash web/build.sh OUTDIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$1
missing=()
for tool in emcmake emcc wasm-opt node; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web/build.sh: ${missing[*]} not found; on Debian: apt-get install emscripten binaryen nodejs" >&2
  exit 1
fi
# Debian's emscripten runs its JavaScript optimizers on Debian's node
# modules (acorn, terser), which live outside node's default path.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$out/.build
log=$out/.build.log
if ! { emcmake cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_WERROR=ON &&
  cmake --build "$build" --target vorn_engine -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "web/build.sh: the build failed (log above, in $log)" >&2
  exit 1
fi
cp "$build/vorn_engine.mjs" "$build/vorn_engine.wasm" "$out/"
mv "$out/vorn_engine.wasm" "$out/vorn.wasm"
for file in index.html page.js page.css worker.js vorn.mjs; do
  cp "$source_dir/web/$file" "$out/"
done
echo "web/build.sh: the page is in $out ($(stat -c %s "$out/vorn.wasm") bytes of WebAssembly)"
