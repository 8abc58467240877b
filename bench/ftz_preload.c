/* Loaded with LD_PRELOAD, sets the flush-to-zero and denormals-are-zero bits
 * of MXCSR for the whole process before R starts: the peer against which
 * bench.R measures what subnormal arithmetic costs the engines. */
#include <xmmintrin.h>

__attribute__((constructor)) static void set_flush_to_zero(void) {
    _mm_setcsr(_mm_getcsr() | 0x8040u);
}
