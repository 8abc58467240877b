#!/usr/bin/env bash
# Shows that the reliability checks catch real faults: builds copies of the
# package with one fault planted in the engine each, runs the check meant to
# catch it, and fails unless every check fails on its fault.
#
#   overflow   reads one element past the count distribution   -> make sanitize (ASan)
#   leak       leaks the count distribution when the scratch     -> resource checks (leak
#              array cannot be had                                 checker; address space)
#   cast       converts an out-of-range double to int           -> make sanitize (UBSan)
#   unchecked  drops the range check of the upper bounds        -> make fuzz
#
# Takes about five minutes. Work goes to build/reliability/selftest.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
top="$root/build/reliability/selftest"
rm -rf "$top" && mkdir -p "$top"

# plant <name> <old> <new> [file]: a copy of the sources with one change in
# src/<file> (src/engine.cpp by default).
plant() {
    local name="$1" old="$2" new="$3" file="${4:-engine.cpp}" dir="$top/$1/src-tree"
    mkdir -p "$dir"
    for part in DESCRIPTION NAMESPACE R src man inst; do
        if [ -e "$root/$part" ]; then cp -r "$root/$part" "$dir/"; fi
    done
    rm -f "$dir"/src/*.o "$dir"/src/*.so
    OLD="$old" NEW="$new" FILE="$dir/src/$file" Rscript --vanilla -e '
        path <- Sys.getenv("FILE"); old <- Sys.getenv("OLD")
        text <- paste(readLines(path), collapse = "\n")
        at <- gregexpr(old, text, fixed = TRUE)[[1]]
        if (length(at) != 1 || at[1] < 0) quit(status = 1)
        text <- paste0(substr(text, 1, at - 1), Sys.getenv("NEW"),
                       substr(text, at + nchar(old), nchar(text)))
        writeLines(text, path)'
    if [ $? -ne 0 ]; then echo "selftest: cannot plant the fault '$name'; $file changed" >&2; exit 2; fi
}

san_build() {
    TARVIK_SAN_SOURCE="$top/$1/src-tree" TARVIK_SAN_LIB="$top/$1/lib-san" TARVIK_SAN_WORK="$top/$1" \
        bash "$here/sanitize.sh" install > "$top/$1/build.log" 2>&1
}
plain_build() {
    mkdir -p "$top/$1/lib"
    R CMD INSTALL --no-multiarch --library="$top/$1/lib" "$top/$1/src-tree" > "$top/$1/build-plain.log" 2>&1
}

results=()
expect_failure() {  # expect_failure <label> <log> <pattern> <command...>
    local label="$1" log="$2" pattern="$3"; shift 3
    local status=0
    "$@" > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] && grep -qE "$pattern" "$log"; then
        results+=("caught   $label")
    else
        results+=("MISSED   $label (exit status $status; log $log)")
    fi
}

plant overflow "(admitted ? P[n] : 0.0)" "(admitted ? P[n] + 0.0 * P[n + 1] : 0.0)"
san_build overflow
expect_failure "overflow: make sanitize reports the heap-buffer-overflow" "$top/overflow/check.log" \
    "ERROR: AddressSanitizer: heap-buffer-overflow" \
    env TARVIK_SAN_SOURCE="$top/overflow/src-tree" TARVIK_SAN_LIB="$top/overflow/lib-san" \
        TARVIK_SAN_WORK="$top/overflow" bash "$here/sanitize.sh" test

plant leak "    std::unique_ptr<double[]> P(new double[n + 1]);
    std::fill(P.get(), P.get() + n + 1, 0.0);
    P[0] = 1.0;
    std::unique_ptr<double[]> scratch(new double[n + 1]);" \
"    double* raw = new double[n + 1];
    std::unique_ptr<double[]> scratch(new double[n + 1]);
    std::unique_ptr<double[]> P(raw);
    std::fill(P.get(), P.get() + n + 1, 0.0);
    P[0] = 1.0;"
san_build leak
plain_build leak
expect_failure "leak: the leak checker reports it under make sanitize" "$top/leak/check.log" \
    "leak in the package" \
    env TARVIK_SAN_SOURCE="$top/leak/src-tree" TARVIK_SAN_LIB="$top/leak/lib-san" \
        TARVIK_SAN_WORK="$top/leak" bash "$here/sanitize.sh" test
expect_failure "leak: the plain resource check sees the address space grow" "$top/leak/resources.log" \
    "FAIL  direct, second array refused: address space back" \
    env R_LIBS="$top/leak/lib" Rscript --vanilla "$here/resources.R"

plant cast "        const int W = static_cast<int>(u - b - 1);" \
"        volatile double far = lambda * 1e12;
        const int W = static_cast<int>(u - b - 1) + 0 * static_cast<int>(far);"
san_build cast
expect_failure "cast: make sanitize reports the undefined conversion" "$top/cast/check.log" \
    "runtime error: .* is outside the range of representable values" \
    env TARVIK_SAN_SOURCE="$top/cast/src-tree" TARVIK_SAN_LIB="$top/cast/lib-san" \
        TARVIK_SAN_WORK="$top/cast" bash "$here/sanitize.sh" test

plant unchecked '    check_bounds(a.upper, 1, m, "upper", n);' "" init.cpp
san_build unchecked
expect_failure "unchecked: make fuzz counts crashes" "$top/unchecked/fuzz.log" \
    "fuzz: [0-9]+ calls run, [0-9]+ errored, [1-9][0-9]* crashed" \
    env TARVIK_SAN_LIB="$top/unchecked/lib-san" TARVIK_SAN_WORK="$top/unchecked" \
        TARVIK_FUZZ_SECONDS=20 TARVIK_FUZZ_LIMITS=none TARVIK_FUZZ_OUT="$top/unchecked/fuzz" \
        bash "$here/fuzz.sh" sanitized

printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q '^MISSED'
