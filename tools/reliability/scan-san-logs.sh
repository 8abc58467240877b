#!/usr/bin/env bash
# Scans the sanitizer output of a run:  scan-san-logs.sh <dir>...
# Reads the sanitizer logs (asan.*, ubsan.*) and the captured output of the
# processes (*.log) in each directory. Fails (status 1) on any
# AddressSanitizer or UndefinedBehaviorSanitizer error in any process, and on
# any leak report whose allocation stack passes through the package's code;
# prints every such report. (UBSan writes to standard error whatever its
# log_path, so the processes' captured output is read too.) Leak reports
# without the package's frames (none are expected: R and the shell tools
# leave none that the leak checker reports) are listed but do not fail the
# scan.
set -uo pipefail
own='Tarvik\.so|/src/(engine|init|fft)\.cpp|compute_prob|run_engine|direct_engine|fft_engine|_Tarvik_'
errors=0; leaks=0; foreign=0
shopt -s nullglob
files=()
for dir in "$@"; do files+=("$dir"/asan.* "$dir"/ubsan.* "$dir"/*.log); done
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: UndefinedBehaviorSanitizer' "$f"; then
        errors=$((errors + 1))
        echo "=== sanitizer error: $f"; cat "$f"
    elif grep -q 'LeakSanitizer' "$f"; then
        if grep -qE "$own" "$f"; then
            leaks=$((leaks + 1))
            echo "=== leak in the package: $f"; cat "$f"
        else
            foreign=$((foreign + 1))
            echo "--- leak report outside the package (not counted): $f"
            grep -m1 -A4 -E '^(Direct|Indirect) leak' "$f"
        fi
    fi
done
echo "sanitizer output in $*: $errors error reports, $leaks package leak reports, $foreign other leak reports"
[ "$errors" -eq 0 ] && [ "$leaks" -eq 0 ]
