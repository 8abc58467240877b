// Vector lanes for kernels written once and compiled for every instruction
// set the library uses, and the one choice among them.
//
// A kernel is a function template over a lane type L (ScalarLanes, Sse2Lanes,
// AvxLanes below): it works on L::V values of L::width doubles through L's
// operations only, so its scalar, two-lane and four-lane versions perform the
// same operations on every lane, in the same order, and give the same bits.
//
// A function that uses AvxLanes must itself be compiled for AVX.  A template
// takes its instruction set from where it is defined, not from where it is
// instantiated, so the kernels live in a source of their own, without
// include guard or #include, which the unit includes twice:
//
//   namespace plain_lanes {
//   #include "kernels.h"       // instantiated with ScalarLanes, Sse2Lanes
//   }
//   #if defined(TARVIK_SIMD_X86)
//   TARVIK_AVX_BEGIN
//   namespace avx_lanes {
//   #include "kernels.h"       // instantiated with AvxLanes
//   }
//   TARVIK_AVX_END
//   #endif
//
// and the unit calls plain_lanes::k<ScalarLanes>, plain_lanes::k<Sse2Lanes>
// or avx_lanes::k<AvxLanes> as simd_level() says.  The AVX instantiations
// are reached only through such calls, never inlined into code compiled for
// the base instruction set.
//
// Including this header switches off the contraction of a product and a sum
// into one fused multiply-add for the rest of the translation unit, so that
// every product is rounded to double before it is added and all paths and
// platforms give the same bits.  GCC keeps this whatever -ffp-contract or
// -march the build passes, on x86 and on aarch64 (where it fuses by
// default).  Clang and Apple Clang keep it at their default and with
// -ffp-contract=on or off; -ffp-contract=fast (implied by -ffast-math, which
// would also drop the recovery of infinite products) makes Clang disregard
// the pragma, and such a build may fuse.
#ifndef TARVIK_SIMD_H
#define TARVIK_SIMD_H

#include <cmath>

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TARVIK_SIMD_X86 1
#include <immintrin.h>
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#if defined(__GNUC__)
#define TARVIK_INLINE inline __attribute__((always_inline))
#define TARVIK_NOINLINE __attribute__((noinline))
#else
#define TARVIK_INLINE inline
#define TARVIK_NOINLINE
#endif

// The instruction sets a kernel can run on, narrowest first.
enum SimdLevel { kSimdScalar = 0, kSimdSse2 = 1, kSimdAvx = 2 };

// The widest level that this build, the processor and the operating system
// (which must save the AVX registers) all support, lowered to the level named
// by the environment variable TARVIK_SIMD ("scalar", "sse2" or "avx") when
// that is narrower; any other value is ignored.  Decided on the first call and
// kept for the life of the process.
SimdLevel simd_level();

// One double per value; the reference for the wider lanes and the only path
// where the compiler targets no SSE2.
struct ScalarLanes {
    typedef double V;
    static const int width = 1;
    static TARVIK_INLINE V zero() { return 0.0; }
    static TARVIK_INLINE V set1(double x) { return x; }
    static TARVIK_INLINE V broadcast(const double* p) { return *p; }
    static TARVIK_INLINE V load(const double* p) { return *p; }
    static TARVIK_INLINE V loadu(const double* p) { return *p; }
    static TARVIK_INLINE void store(double* p, V a) { *p = a; }
    static TARVIK_INLINE void storeu(double* p, V a) { *p = a; }
    static TARVIK_INLINE V add(V a, V b) { return a + b; }
    static TARVIK_INLINE V sub(V a, V b) { return a - b; }
    static TARVIK_INLINE V mul(V a, V b) { return a * b; }
    // a > b ? a : b and a < b ? a : b, lane by lane: b where either is NaN.
    static TARVIK_INLINE V max(V a, V b) { return a > b ? a : b; }
    static TARVIK_INLINE V min(V a, V b) { return a < b ? a : b; }
    // a + b, carrying a's NaN where both are NaN.  The language leaves that
    // choice to the compiler, which may swap the operands of a sum; on x86 the
    // instruction takes its first operand's NaN, so the operands are fixed.
    static TARVIK_INLINE V add_first_nan(V a, V b) {
#if defined(TARVIK_SIMD_X86)
        __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
        return a;
#else
        return a + b;
#endif
    }
    // -a: flips the sign bit only, NaN included.
    static TARVIK_INLINE V negate(V a) { return -a; }
    // Whether a or b is NaN.
    static TARVIK_INLINE bool any_nan(V a, V b) { return std::isnan(a) || std::isnan(b); }
    // (lo, hi) = the lanes of a and b interleaved: lo = (a0, b0, a2, b2, ...),
    // hi = (a1, b1, a3, b3, ...), pairs within each 128-bit half.  With one
    // lane, lo = a and hi = b.
    static TARVIK_INLINE void unpack(V a, V b, V& lo, V& hi) {
        lo = a;
        hi = b;
    }
};

#if defined(TARVIK_SIMD_X86)
// The operations of the x86 lanes whose intrinsics differ only in their
// prefix P (_mm for two lanes, _mm256 for four), each declared with ATTR.
#define TARVIK_X86_LANE_OPS(P, ATTR)                                        \
    static ATTR V zero() { return P##_setzero_pd(); }                      \
    static ATTR V set1(double x) { return P##_set1_pd(x); }                \
    static ATTR V broadcast(const double* p) { return P##_set1_pd(*p); }   \
    static ATTR V load(const double* p) { return P##_load_pd(p); }         \
    static ATTR V loadu(const double* p) { return P##_loadu_pd(p); }       \
    static ATTR void store(double* p, V a) { P##_store_pd(p, a); }         \
    static ATTR void storeu(double* p, V a) { P##_storeu_pd(p, a); }       \
    static ATTR V add(V a, V b) { return P##_add_pd(a, b); }               \
    static ATTR V sub(V a, V b) { return P##_sub_pd(a, b); }               \
    static ATTR V mul(V a, V b) { return P##_mul_pd(a, b); }               \
    static ATTR V max(V a, V b) { return P##_max_pd(a, b); }               \
    static ATTR V min(V a, V b) { return P##_min_pd(a, b); }               \
    static ATTR V negate(V a) { return P##_xor_pd(a, P##_set1_pd(-0.0)); } \
    static ATTR void unpack(V a, V b, V& lo, V& hi) {                      \
        lo = P##_unpacklo_pd(a, b);                                        \
        hi = P##_unpackhi_pd(a, b);                                        \
    }

// Two doubles per value, SSE2.
struct Sse2Lanes {
    typedef __m128d V;
    static const int width = 2;
    TARVIK_X86_LANE_OPS(_mm, TARVIK_INLINE)
    static TARVIK_INLINE V add_first_nan(V a, V b) {
        __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
        return a;
    }
    static TARVIK_INLINE bool any_nan(V a, V b) {
        return _mm_movemask_pd(_mm_cmpunord_pd(a, b)) != 0;
    }
};

// Four doubles per value, AVX without FMA; usable only in functions compiled
// for AVX (between TARVIK_AVX_BEGIN and TARVIK_AVX_END).
#define TARVIK_AVX_INLINE inline __attribute__((always_inline, target("avx")))
struct AvxLanes {
    typedef __m256d V;
    static const int width = 4;
    TARVIK_X86_LANE_OPS(_mm256, TARVIK_AVX_INLINE)
    static TARVIK_AVX_INLINE V add_first_nan(V a, V b) {
        V r;
        __asm__("vaddpd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
        return r;
    }
    static TARVIK_AVX_INLINE bool any_nan(V a, V b) {
        return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_UNORD_Q)) != 0;
    }
};
#undef TARVIK_AVX_INLINE
#undef TARVIK_X86_LANE_OPS

// Compiles the functions defined between the two for AVX (no FMA).
#if defined(__clang__)
#define TARVIK_AVX_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define TARVIK_AVX_END _Pragma("clang attribute pop")
#else
#define TARVIK_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define TARVIK_AVX_END _Pragma("GCC pop_options")
#endif
#endif

#endif
