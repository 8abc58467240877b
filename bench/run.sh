#!/usr/bin/env bash
# Builds the C++ benchmarks in build/bench and runs every benchmark script
# once against the package installed in build/lib (bench/suite.R), each
# writing its section of bench/README.md; bench.R also draws
# bench/timings.png. Run from the top of the tree (make bench does, after
# installing the package and the tools). Builds with TARVIK_JOBS cores
# (default: the cores it may run on); the variables that choose what runs
# are listed at the top of bench/suite.R and in bench/README.md.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/bench -j "${TARVIK_JOBS:-$(nproc)}" > /dev/null
R_LIBS="$root/build/lib" Rscript --vanilla bench/suite.R build/bench bench/README.md
