#!/usr/bin/env bash
# The web page's tests: builds the page (web/build.sh) and runs the module's
# tests in node and the page's in Debian's Chromium. Needs the native build
# (for vorn and unvorn, to make and check the fixtures): bash web/test.sh
# [NATIVE_BUILD] (default build). Installs what it lacks on Debian when run
# as root (CI); fails, never skips, where something cannot be had.
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
native=$(cd "${1:-$root/build}" && pwd)
out=${VORN_WEB_OUT:-$native/web}
fail() {
  echo "web/test.sh: $*" >&2
  exit 1
}
[ -x "$native/vorn" ] && [ -x "$native/unvorn" ] || fail "no vorn and unvorn in $native: build them first"

need=()
command -v emcc >/dev/null || need+=(emscripten)
command -v wasm-opt >/dev/null || need+=(binaryen)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || need+=(chromium)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # Node.js from another source may bring npm along and refuse Debian's.
    packages=()
    for p in "${need[@]}"; do
      if [ "$p" = npm ] && dpkg -s nodejs 2>/dev/null | grep -q '^Conflicts:.*npm'; then continue; fi
      packages+=("$p")
    done
    apt-get install -y -q "${packages[@]}"
  else
    fail "missing ${need[*]}; on Debian: apt-get install ${need[*]}"
  fi
fi
for tool in emcc node npm; do
  command -v "$tool" >/dev/null || fail "$tool is still missing after the install"
done
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 20 ] || fail "node $(node --version) is too old for the pinned Playwright: it needs node 20 or later"
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || fail "no Chromium at ${CHROMIUM:-/usr/bin/chromium} (apt-get install chromium)"

bash "$web/build.sh" "$out"

# The test tool, as pinned; it must not fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)

export VORN_BUILD=$native VORN_WEB_OUT=$out
# Both runs go ahead, whichever fails; the status says if either did.
status=0
echo "web/test.sh: the module's API in node"
(cd "$web" && node --test tests/module.test.mjs) || status=1

echo "web/test.sh: the page in Chromium"
VORN_WEB_PORT=${VORN_WEB_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
export VORN_WEB_PORT VORN_WEB_RESULTS=${VORN_WEB_RESULTS:-$out-test-results}
(cd "$web" && npx --no-install playwright test) || status=1
echo "web/test.sh: the page's screenshot is $VORN_WEB_RESULTS/page.png"
[ "$status" -eq 0 ] || fail "tests failed (above)"
