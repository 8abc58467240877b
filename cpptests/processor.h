// What this processor runs, asked of the compiler's own run-time check
// rather than the library's, so that the tests can judge the library's.
#ifndef TARVIK_TESTS_PROCESSOR_H
#define TARVIK_TESTS_PROCESSOR_H

#include "simd.h"

// Whether this processor and its system run AVX.
inline bool processor_runs_avx() {
#if defined(TARVIK_SIMD_X86)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

#endif
