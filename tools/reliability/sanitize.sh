#!/usr/bin/env bash
# The package under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   sanitize.sh install   build the instrumented package into build/lib-san
#   sanitize.sh test      run the testthat suite against it, with the
#                         sanitizer runtime preloaded into R (and into every
#                         child R process the tests start), then the
#                         resource checks; any report fails
#
# The build works on a copy of the sources (build/reliability/san-src) without
# the objects of the plain build in src/, which it leaves alone and which may be
# being built at the same time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# Overridable, for builds of other source trees (selftest.sh):
#   TARVIK_SAN_SOURCE  package sources (default: the repository)
#   TARVIK_SAN_LIB     library to install into (default: build/lib-san)
#   TARVIK_SAN_WORK    scratch directory (default: build/reliability)
source_root="${TARVIK_SAN_SOURCE:-$root}"
lib="${TARVIK_SAN_LIB:-$root/build/lib-san}"
work="${TARVIK_SAN_WORK:-$root/build/reliability}"
copy="$work/san-src/Tarvik"
logs="$work/sanitize-logs"
shim="$work/throwing-new.so"

install() {
    rm -rf "$copy" && mkdir -p "$copy" "$lib"
    local parts=()
    for part in DESCRIPTION NAMESPACE R src man inst; do
        if [ -e "$source_root/$part" ]; then parts+=("$part"); fi
    done
    tar -C "$source_root" --exclude='*.o' --exclude='*.so' --exclude='*.dll' -cf - "${parts[@]}" |
        tar -C "$copy" -xf -
    # The installed library cannot be test-loaded here: it needs the runtime
    # preloaded, which the next step does.
    R_MAKEVARS_USER="$here/Makevars.sanitize" \
        R CMD INSTALL --preclean --no-test-load --no-multiarch --library="$lib" "$copy"
    mkdir -p "$work"
    "$(R CMD config CXX | awk '{print $1}')" -O2 -shared -fPIC -o "$shim" "$here/throwing-new.cpp"
    (
        . "$here/san-env.sh" "$work/sanitize-load"
        R_LIBS="$lib" Rscript --vanilla -e 'library(Tarvik); stopifnot(is.loaded("_Tarvik_compute_prob"))'
    )
}

run_tests() {
    rm -rf "$logs"
    . "$here/san-env.sh" "$logs"
    local status=0
    cd "$root"
    # Left out: the files that test R's own dispatch to parallel workers and
    # the drawing of plots, whose calls into the package other files make too.
    TARVIK_TEST_EXCLUDE="test-parallel.R test-plot.R" R_LIBS="$lib" NOT_CRAN=true \
        Rscript --vanilla tools/run-tests.R 2>&1 | tee "$logs/test-suite.log" || status=$?
    echo "test suite under the sanitizers: exit status $status"
    local rstatus=0
    LD_PRELOAD="$shim $LD_PRELOAD" ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" \
        R_LIBS="$lib" Rscript --vanilla "$here/resources.R" 2>&1 | tee "$logs/resources.log" \
        || rstatus=$?
    echo "resource checks under the sanitizers: exit status $rstatus"
    unset LD_PRELOAD
    local scan=0
    bash "$here/scan-san-logs.sh" "$logs" || scan=$?
    [ "$status" -eq 0 ] && [ "$rstatus" -eq 0 ] && [ "$scan" -eq 0 ]
}

case "${1:-}" in
    install) install ;;
    test) run_tests ;;
    *) echo "usage: sanitize.sh install|test" >&2; exit 2 ;;
esac
