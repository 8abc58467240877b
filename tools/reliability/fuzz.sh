#!/usr/bin/env bash
# The bounded fuzz run:  fuzz.sh sanitized|plain
#   sanitized  against build/lib-san, every child under the sanitizers (what
#              `make fuzz` runs; the instrumented children cost about a third
#              of the calls a plain run makes in the same time)
#   plain      against build/lib
# Fails when a child crashed or hung, an error had no message, or (sanitized)
# a sanitizer report was written. See fuzz.R for the environment variables
# (seed, time budget, jobs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mode="${1:-sanitized}"
cd "$root"
status=0
case "$mode" in
    sanitized)
        logs="${TARVIK_SAN_WORK:-$root/build/reliability}/fuzz-san-logs"
        rm -rf "$logs"
        (
            . "$here/san-env.sh" "$logs"
            R_LIBS="${TARVIK_SAN_LIB:-$root/build/lib-san}" Rscript --vanilla "$here/fuzz.R"
        ) || status=$?
        bash "$here/scan-san-logs.sh" "$logs" "${TARVIK_FUZZ_OUT:-$root/build/reliability/fuzz}" || status=1
        ;;
    plain)
        R_LIBS="${TARVIK_PLAIN_LIB:-$root/build/lib}" Rscript --vanilla "$here/fuzz.R" || status=$?
        ;;
    *) echo "usage: fuzz.sh sanitized|plain" >&2; exit 2 ;;
esac
exit "$status"
