#!/usr/bin/env bash
# Builds and runs the standalone C++ tests of the FFT and engine units (each
# FFT test once per SIMD path: scalar, SSE2, AVX) twice: plainly in build/,
# and under AddressSanitizer and UndefinedBehaviorSanitizer in build-san/.
# Uses TARVIK_JOBS cores (default: the cores it may run on). Works from any
# directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="${TARVIK_JOBS:-$(nproc)}"

run_suite() {
  local dir="$1"
  local sanitize="$2"
  cmake -S "$here" -B "$dir" -DTARVIK_SANITIZE="$sanitize"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite "$here/build" OFF
run_suite "$here/build-san" ON
