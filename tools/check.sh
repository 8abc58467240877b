#!/usr/bin/env bash
# Builds the source tarball and runs R CMD check on it; fails on an error or warning.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/check"
rm -rf "$out" && mkdir -p "$out"
cd "$out"
R CMD build --no-manual "$root"
tarball=$(ls Tarvik_*.tar.gz)
_R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_REMOTE_=FALSE _R_CHECK_FORCE_SUGGESTS_=false R_LIBS="$root/build/lib" \
    R CMD check --no-manual --as-cran --no-build-vignettes "$tarball" | tee check.log
if grep -Eq "^Status: .*(ERROR|WARNING)" check.log; then
    echo "R CMD check reported an error or a warning" >&2
    exit 1
fi
