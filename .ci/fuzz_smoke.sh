#!/usr/bin/env bash
# CI: builds the fuzz targets with clang and runs each for a short while
# (FUZZ_SECONDS, default 25); fails on any crash, leak or hang found.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang libclang-rt-dev
fi
BUILD_JOBS=${BUILD_JOBS:-8} fuzz/run_fuzzers.sh "${FUZZ_SECONDS:-25}" "$PWD/build-fuzz"
