#!/usr/bin/env bash
# CI: the whole test suite, scale tests aside, in a build checked by
# AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails the test).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-san -DVORN_SANITIZE=ON -DVORN_WERROR=ON -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build build-san -j8 &&
  ctest --test-dir build-san --output-on-failure -j8 -LE scale
