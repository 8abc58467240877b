# Sourced by the sanitizer targets:  . tools/reliability/san-env.sh <log-dir>
#
# Preloads the AddressSanitizer runtime of the compiler R builds packages with
# (R itself is not instrumented, so the runtime must come first), and sends
# every AddressSanitizer report of every process -- test children included,
# which inherit this environment -- to <log-dir>/asan.<program>.<pid>.
# UndefinedBehaviorSanitizer reports go to standard error in this setup
# whatever UBSAN_OPTIONS says, so the callers capture the output as well.
#   allocator_may_return_null=1  R expects malloc to return NULL when memory is
#                                short (its "cannot allocate vector" error).
#                                The runtime's operator new still ends the
#                                process instead of throwing std::bad_alloc;
#                                throwing-new.so restores that where needed.
#   detect_leaks=1               leak check at exit; lsan.supp keeps out the
#                                shell tools' leaks.
#   halt_on_error / -fno-sanitize-recover: the first report ends the process.
san_log_dir="$1"
san_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
san_cxx="$(R CMD config CXX | awk '{print $1}')"
san_runtime="$("$san_cxx" -print-file-name=libasan.so)"
if [ ! -e "$san_runtime" ]; then
    echo "san-env.sh: no AddressSanitizer runtime for $san_cxx (libasan.so)" >&2
    return 1 2>/dev/null || exit 1
fi
mkdir -p "$san_log_dir"
export LD_PRELOAD="$san_runtime"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:halt_on_error=1:malloc_context_size=30:log_path=$san_log_dir/asan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$san_here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TARVIK_SANITIZER_LOGS="$san_log_dir"
