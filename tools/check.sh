#!/usr/bin/env bash
# Builds the source tarball (vignettes included) and runs R CMD check --as-cran on
# it, PDF and HTML manuals included; fails on an error, a warning or a note.
# Arguments are passed on to R CMD check (make test passes --no-tests, having
# run the tests itself).
# The checks that need the network are off, so the only note left to a clean
# package is the one addressed to CRAN's maintainers, which is not counted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/check"
rm -rf "$out" && mkdir -p "$out"
cd "$out"
R CMD build "$root"
tarball=$(ls Tarvik_*.tar.gz)
_R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_REMOTE_=FALSE _R_CHECK_FORCE_SUGGESTS_=false R_LIBS="$root/build/lib" \
    R CMD check --as-cran "$@" "$tarball" | tee check.log
if grep -Eq "^Status: .*(ERROR|WARNING|NOTE)" check.log; then
    echo "R CMD check reported an error, a warning or a note" >&2
    exit 1
fi
