#!/usr/bin/env bash
# Every test stage of the package once (what `make test` runs after
# installing the tools):
#   install      the package into build/lib                     (make install)
#   r-suite      the R test suite against it                    (make test-r)
#   check        R CMD check --as-cran of the built tarball, without the
#                tests, which r-suite runs                      (make check)
#   san-install  the package built with AddressSanitizer and UBSan into
#                build/lib-san                                   (make sanitize-install)
#   sanitize     the R suite and the resource checks against it (make sanitize-test)
#   cpp          the C++ tests, plain and sanitized             (make test-cpp)
#   rfuzz        the R-level fuzz run against build/lib         (make rfuzz-test)
#   fuzz         the bounded fuzz run against build/lib-san     (make fuzz-test)
# r-suite and check wait for install, sanitize for san-install. The two fuzz
# runs come last, once the other stages have left the machine: their time
# budgets and the R-level run's limit on each call's time are set for a
# machine of their own. With TARVIK_JOBS (default: the cores this may run on)
# at 4 or more, the three chains before them run side by side, and so do
# r-suite and check, and the two fuzz runs; every stage may then use
# TARVIK_JOBS cores, but for the two R suites and the two fuzz runs, which
# share them (half each: R processes under the sanitizers take 0.3 to 1.2 GB).
# Below 4, one stage runs after another, each on every core.
# A stage's output goes to build/test-logs/STAGE.log and is printed when the
# stage ends. Prints a table of the stages and the totals of the tests,
# "total: N passed, N failed, N skipped" (N failed counts a stage that failed
# or did not run as one failure more); exits with status 1 if a stage failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export TARVIK_JOBS="${TARVIK_JOBS:-$(nproc)}"
logs="$root/build/test-logs"
rm -rf "$logs" && mkdir -p "$logs"
stages=(install r-suite check san-install sanitize cpp rfuzz fuzz)
make_=(make --no-print-directory)
side_by_side=$([ "$TARVIK_JOBS" -ge 4 ] && echo true || echo false)
half_jobs=$($side_by_side && echo $(( (TARVIK_JOBS + 1) / 2 )) || echo "$TARVIK_JOBS")

# Runs stage NAME (a command), its output into NAME.log; when it ends, writes
# its exit status and seconds into NAME.status and prints its log. Returns the
# command's status.
stage() {
    local name="$1"; shift
    local start secs rc=0
    start=$(date +%s)
    "$@" > "$logs/$name.log" 2>&1 || rc=$?
    secs=$(( $(date +%s) - start ))
    echo "$rc $secs" > "$logs/$name.status"
    {
        flock 9
        echo "======== $name: $*"
        cat "$logs/$name.log"
        echo "======== $name: $([ "$rc" -eq 0 ] && echo passed || echo "FAILED, exit status $rc") in $secs s"
        echo
    } 9> "$logs/print.lock"
    return "$rc"
}
# Whether stage NAME has run and passed.
passed() { [ -f "$logs/$1.status" ] && [ "$(cut -d' ' -f1 "$logs/$1.status")" = 0 ]; }

# Runs the given functions side by side and waits for them, or one after
# another on fewer than 4 cores.
run_all() {
    local f
    if $side_by_side; then
        for f in "$@"; do "$f" & done
        wait
    else
        for f in "$@"; do "$f"; done
    fi
}

r_suite() { stage r-suite env TARVIK_JOBS="$half_jobs" "${make_[@]}" test-r; }
check()   { stage check "${make_[@]}" check CHECK_ARGS=--no-tests; }
plain_chain() { stage install "${make_[@]}" install && run_all r_suite check; }
san_chain() {
    stage san-install "${make_[@]}" sanitize-install &&
        stage sanitize env TARVIK_JOBS="$half_jobs" "${make_[@]}" sanitize-test
}
cpp()   { stage cpp "${make_[@]}" test-cpp; }
rfuzz() { passed install && stage rfuzz env TARVIK_JOBS="$half_jobs" "${make_[@]}" rfuzz-test; }
fuzz()  { passed san-install && stage fuzz env TARVIK_JOBS="$half_jobs" "${make_[@]}" fuzz-test; }

start=$(date +%s)
echo "make test: ${stages[*]} with TARVIK_JOBS=$TARVIK_JOBS"
run_all plain_chain san_chain cpp
run_all rfuzz fuzz

# The table, and the totals of the R suites' expectations and the C++ tests.
passed=0; failed=0; skipped=0; broken=0
printf '%-12s %-8s %6s  %s\n' stage result time tests
for name in "${stages[@]}"; do
    log="$logs/$name.log"
    tests=""
    if [ -f "$logs/$name.status" ]; then
        read -r rc secs < "$logs/$name.status"
        result=$([ "$rc" -eq 0 ] && echo passed || echo FAILED)
        time="${secs} s"
    else
        rc=1; result="not run"; time=""
    fi
    stage_failed=0
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" 2>/dev/null | tail -1)
    if [ -n "$line" ]; then
        read -r p _ f _ s _ <<< "${line//,/}"
        passed=$((passed + p)); skipped=$((skipped + s)); stage_failed=$((stage_failed + f))
        tests="$line"
    fi
    while read -r f total; do
        passed=$((passed + total - f)); stage_failed=$((stage_failed + f))
        tests="${tests:+$tests; }$((total - f)) of $total C++ tests passed"
    done < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' \
                 "$log" 2>/dev/null)
    [ "$name" = fuzz ] && tests=$(grep -m1 -E '^fuzz: [0-9]+ calls run' "$log" 2>/dev/null)
    [ "$name" = rfuzz ] && tests=$(grep -m1 -E '^rfuzz: [0-9]+ calls,' "$log" 2>/dev/null)
    [ "$name" = check ] && tests=$(grep -m1 -E '^Status: ' "$log" 2>/dev/null)
    if [ "$rc" -ne 0 ]; then
        broken=$((broken + 1))
        [ "$stage_failed" -eq 0 ] && stage_failed=1
    fi
    failed=$((failed + stage_failed))
    printf '%-12s %-8s %6s  %s\n' "$name" "$result" "$time" "$tests"
done
echo "make test: $(( $(date +%s) - start )) s with TARVIK_JOBS=$TARVIK_JOBS; logs in build/test-logs"
echo "total: $passed passed, $failed failed, $skipped skipped"
[ "$broken" -eq 0 ]
