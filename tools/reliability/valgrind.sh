#!/usr/bin/env bash
# The R test suite under valgrind's memcheck, against the plain build in
# build/lib: the R process of each test file runs under R -d valgrind
# (tools/run-tests.R, TARVIK_JOBS of them side by side). Child R processes
# that tests start run without valgrind (it does not follow them), so the
# multi-gigabyte cases in them run natively. Fails when memcheck reports any
# error (invalid access, use of uninitialised values, invalid free, a definite
# leak) or the suite fails; prints the error and leak summaries of each
# process.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
logs="$root/build/reliability/valgrind"
rm -rf "$logs" && mkdir -p "$logs"
cd "$root"
vg="valgrind --tool=memcheck --error-exitcode=42 --leak-check=full --errors-for-leak-kinds=definite"
vg="$vg --show-leak-kinds=definite --suppressions=$here/valgrind.supp --log-file=$logs/memcheck.%p.log"
start=$(date +%s)
status=0
R_LIBS="${TARVIK_PLAIN_LIB:-$root/build/lib}" NOT_CRAN=true TARVIK_TEST_DEBUGGER="$vg" \
    Rscript --vanilla tools/run-tests.R || status=$?
elapsed=$(( $(date +%s) - start ))
echo "memcheck logs in $logs:"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$logs"/memcheck.*.log || true
if grep -qE "Tarvik\.so|/src/(engine|init|fft)\.cpp" "$logs"/memcheck.*.log; then
    echo "memcheck reports with the package's frames:"
    grep -B2 -A20 -E "^==[0-9]+== (Invalid|Conditional|Use of|Mismatched|Source and|Syscall param|[0-9,]+ bytes in [0-9,]+ blocks are definitely)" \
        "$logs"/memcheck.*.log | head -200
    status=1
fi
echo "valgrind run: exit status $status, ${elapsed} s"
exit "$status"
