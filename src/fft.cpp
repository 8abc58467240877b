#include "fft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "simd.h"

#if defined(TARVIK_SIMD_X86)
#include <cpuid.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86 with GCC or Clang the stage sweep also has an AVX version, compiled
// for that instruction set alone (no FMA, so no product is ever fused into a
// sum) and taken when the processor runs it; it does the same operations, four
// lanes at a time instead of two.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TARVIK_AVX 1
#include <immintrin.h>
#endif

// The butterfly helpers are small and sit in the innermost loops; the
// compiler is told to inline them wherever it can.
#if defined(__GNUC__)
#define TARVIK_INLINE inline __attribute__((always_inline))
#define TARVIK_NOINLINE __attribute__((noinline))
#define TARVIK_AVX_FN __attribute__((target("avx")))
#define TARVIK_AVX_INLINE inline __attribute__((always_inline, target("avx")))
#else
#define TARVIK_INLINE inline
#define TARVIK_NOINLINE
#endif

namespace {

typedef std::complex<double> cplx;

// Returns the 32 bits of v in reverse order: swaps adjacent bits, then bit
// pairs, nibbles and bytes, and finally exchanges the two 16-bit halves.
inline std::uint32_t reverse_bits(std::uint32_t v) {
    v = ((v & 0x55555555u) << 1) | ((v & 0xAAAAAAAAu) >> 1);
    v = ((v & 0x33333333u) << 2) | ((v & 0xCCCCCCCCu) >> 2);
    v = ((v & 0x0F0F0F0Fu) << 4) | ((v & 0xF0F0F0F0u) >> 4);
    v = ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8);
    return (v << 16) | (v >> 16);
}

#if defined(__GNUC__)
// The run-time routine behind complex multiplication of doubles, which
// follows the IEC 60559 rules for infinite and NaN operands.
__extension__ typedef _Complex double gnu_complex;
extern "C" gnu_complex __muldc3(double, double, double, double);
#endif

// (x, y) = (ur + i ui) * (a + ib) as the slow path of complex multiplication
// forms it.
inline void complex_product_slow(double ur, double ui, double a, double b, double& x, double& y) {
#if defined(__GNUC__)
    const gnu_complex t = __muldc3(ur, ui, a, b);
    x = __extension__ __real__ t;
    y = __extension__ __imag__ t;
#else
    const cplx t = cplx(ur, ui) * cplx(a, b);
    x = t.real();
    y = t.imag();
#endif
}

// The lower output of a butterfly: the product of the difference a + ib and
// the twiddle ur + i ui, real part a ur - b ui, imaginary part a ui + b ur.
// Where a part of that formula comes out NaN, the product is taken from the
// IEC 60559 routine instead, twiddle first: where both parts are NaN from an
// infinite operand or an overflowing partial product it returns the
// correctly signed infinity, e.g. (inf + i inf) * (1 + 0i) = inf + i inf, and
// otherwise the same values with the NaNs it propagates.  Finite products,
// the common case, cost four products and two sums inline.  -ffast-math or
// -fcx-limited-range would drop the recovery.
TARVIK_INLINE void twiddle_product(double a, double b, double ur, double ui, double& x, double& y) {
    x = a * ur - b * ui;
    y = a * ui + b * ur;
    if (std::isnan(x) || std::isnan(y)) complex_product_slow(ur, ui, a, b, x, y);
}

// One butterfly on the upper position k and the lower position l = k + h,
// twiddle u = ur + i ui; all four values are read before any is written.
//   upper  x_k + x_l
//   lower  (x_k - x_l) * u         (Conjugating = false)
//   lower  (x_k - x_l) * conj(u)   (Conjugating = true), formed as
//          conj(conj(x_k - x_l) * u)
template <bool Conjugating>
TARVIK_INLINE void butterfly(double* re, double* im, int k, int l, double ur, double ui) {
    const double rk = re[k];
    const double ik = im[k];
    const double rl = re[l];
    const double il = im[l];
    re[k] = rl + rk;
    im[k] = il + ik;
    double x, y;
    twiddle_product(rk - rl, Conjugating ? il - ik : ik - il, ur, ui, x, y);
    re[l] = x;
    im[l] = Conjugating ? -y : y;
}

#if defined(__SSE2__)
// a + b lane by lane, with a as the first operand of the instruction: where
// both are NaN the sum carries a's NaN. The language leaves that choice to
// the compiler; the butterflies fix it (lower input first), so that a NaN
// comes out of every code path of the transforms with the same bits.
TARVIK_INLINE __m128d add_lower_first(__m128d a, __m128d b) {
#if defined(__GNUC__)
    __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
    return a;
#else
    return _mm_add_pd(a, b);
#endif
}

// Lane by lane, (x, y) = the product of (a, b) and the twiddle (ur, ui) by the
// slow path wherever x or y is NaN; the other lanes keep their values.
TARVIK_NOINLINE void products_slow(__m128d a, __m128d b, __m128d ur, __m128d ui, __m128d& x,
                                   __m128d& y) {
    double av[2], bv[2], urv[2], uiv[2], xv[2], yv[2];
    _mm_storeu_pd(av, a);
    _mm_storeu_pd(bv, b);
    _mm_storeu_pd(urv, ur);
    _mm_storeu_pd(uiv, ui);
    _mm_storeu_pd(xv, x);
    _mm_storeu_pd(yv, y);
    for (int lane = 0; lane < 2; ++lane)
        if (std::isnan(xv[lane]) || std::isnan(yv[lane]))
            complex_product_slow(urv[lane], uiv[lane], av[lane], bv[lane], xv[lane], yv[lane]);
    x = _mm_loadu_pd(xv);
    y = _mm_loadu_pd(yv);
}

// Two butterflies at once, lane by lane: upper values (rk, ik), lower values
// (rl, il), twiddles (ur, ui).  Leaves the upper outputs in (sr, si) and the
// lower ones in (x, y).  Each lane performs exactly the operations of
// butterfly(); a lane with NaN in a part of its product takes the slow path.
template <bool Conjugating>
TARVIK_INLINE void butterfly_lanes(__m128d rk, __m128d ik, __m128d rl, __m128d il, __m128d ur,
                                   __m128d ui, __m128d& sr, __m128d& si, __m128d& x,
                                   __m128d& y) {
    sr = add_lower_first(rl, rk);
    si = add_lower_first(il, ik);
    const __m128d a = _mm_sub_pd(rk, rl);
    const __m128d b = Conjugating ? _mm_sub_pd(il, ik) : _mm_sub_pd(ik, il);
    x = _mm_sub_pd(_mm_mul_pd(a, ur), _mm_mul_pd(b, ui));
    y = _mm_add_pd(_mm_mul_pd(a, ui), _mm_mul_pd(b, ur));
    if (_mm_movemask_pd(_mm_cmpunord_pd(x, y)) != 0) products_slow(a, b, ur, ui, x, y);
    // Negation flips the sign bit only, as the scalar -y does.
    if (Conjugating) y = _mm_xor_pd(y, _mm_set1_pd(-0.0));
}

// The span-2 butterflies of the blocks at k and k2 (each block is the pair
// of positions k, k+1), twiddle 1 + 0i; k2 = k does one block.
template <bool Conjugating>
TARVIK_INLINE void butterfly_span2(double* re, double* im, int k, int k2) {
    const __m128d r0 = _mm_loadu_pd(re + k), r1 = _mm_loadu_pd(re + k2);
    const __m128d i0 = _mm_loadu_pd(im + k), i1 = _mm_loadu_pd(im + k2);
    __m128d sr, si, x, y;
    butterfly_lanes<Conjugating>(_mm_unpacklo_pd(r0, r1), _mm_unpacklo_pd(i0, i1),
                                 _mm_unpackhi_pd(r0, r1), _mm_unpackhi_pd(i0, i1),
                                 _mm_set1_pd(1.0), _mm_setzero_pd(), sr, si, x, y);
    _mm_storeu_pd(re + k2, _mm_unpackhi_pd(sr, x));
    _mm_storeu_pd(im + k2, _mm_unpackhi_pd(si, y));
    _mm_storeu_pd(re + k, _mm_unpacklo_pd(sr, x));
    _mm_storeu_pd(im + k, _mm_unpacklo_pd(si, y));
}
#endif

// Columns whose twiddles are formed together, then applied to every block:
// the running twiddle is advanced this many columns at a time.
const int kTile = 32;

#if defined(__SSE2__)
// Columns j0 ... j0 + Cols - 1 (Cols a power of two from 2 to kTile) of every
// block of span d in positions 0 ... len-1, with the columns' twiddles
// (ur, ui). Each pair of columns loads the next pair's values before it
// stores its own: a load that follows a store to another array at the same
// offset within a page (re and im, or blocks d apart, often are) would wait
// for the store on some processors, although the two never overlap.
template <bool Conjugating, int Cols>
void tile_blocks(int len, double* re, double* im, int d, int j0, const double* ur,
                 const double* ui) {
    const int h = d / 2;
    for (int k = j0; k < len; k += d) {
        __m128d rk = _mm_loadu_pd(re + k), ik = _mm_loadu_pd(im + k);
        __m128d rl = _mm_loadu_pd(re + k + h), il = _mm_loadu_pd(im + k + h);
        for (int p = 0; p < Cols; p += 2) {
            __m128d sr, si, x, y;
            butterfly_lanes<Conjugating>(rk, ik, rl, il, _mm_loadu_pd(ur + p),
                                         _mm_loadu_pd(ui + p), sr, si, x, y);
            const int kp = k + p;
            if (p + 2 < Cols) {
                rk = _mm_loadu_pd(re + kp + 2);
                ik = _mm_loadu_pd(im + kp + 2);
                rl = _mm_loadu_pd(re + kp + 2 + h);
                il = _mm_loadu_pd(im + kp + 2 + h);
            }
            _mm_storeu_pd(re + kp, sr);
            _mm_storeu_pd(im + kp, si);
            _mm_storeu_pd(re + kp + h, x);
            _mm_storeu_pd(im + kp + h, y);
        }
    }
}

// The span-2 stage over positions 0 ... len-1: the only column, u = 1 + 0i.
template <bool Conjugating>
void span2_stage(int len, double* re, double* im) {
    int k = 0;
    for (; k + 4 <= len; k += 4) butterfly_span2<Conjugating>(re, im, k, k + 2);
    if (k < len) butterfly_span2<Conjugating>(re, im, k, k);
}
#endif

#if defined(TARVIK_AVX)
// Whether the processor (and the system, which must save the wider
// registers) runs AVX instructions.
bool have_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

// The AVX counterparts of add_lower_first, products_slow and butterfly_lanes,
// four lanes at a time: each lane performs exactly the operations of
// butterfly().
TARVIK_AVX_INLINE __m256d add_lower_first(__m256d a, __m256d b) {
    __m256d r;
    __asm__("vaddpd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}

TARVIK_NOINLINE TARVIK_AVX_FN void products_slow(__m256d a, __m256d b, __m256d ur, __m256d ui,
                                                 __m256d& x, __m256d& y) {
    double av[4], bv[4], urv[4], uiv[4], xv[4], yv[4];
    _mm256_storeu_pd(av, a);
    _mm256_storeu_pd(bv, b);
    _mm256_storeu_pd(urv, ur);
    _mm256_storeu_pd(uiv, ui);
    _mm256_storeu_pd(xv, x);
    _mm256_storeu_pd(yv, y);
    for (int lane = 0; lane < 4; ++lane)
        if (std::isnan(xv[lane]) || std::isnan(yv[lane]))
            complex_product_slow(urv[lane], uiv[lane], av[lane], bv[lane], xv[lane], yv[lane]);
    x = _mm256_loadu_pd(xv);
    y = _mm256_loadu_pd(yv);
}

template <bool Conjugating>
TARVIK_AVX_INLINE void butterfly_lanes(__m256d rk, __m256d ik, __m256d rl, __m256d il,
                                       __m256d ur, __m256d ui, __m256d& sr, __m256d& si,
                                       __m256d& x, __m256d& y) {
    sr = add_lower_first(rl, rk);
    si = add_lower_first(il, ik);
    const __m256d a = _mm256_sub_pd(rk, rl);
    const __m256d b = Conjugating ? _mm256_sub_pd(il, ik) : _mm256_sub_pd(ik, il);
    x = _mm256_sub_pd(_mm256_mul_pd(a, ur), _mm256_mul_pd(b, ui));
    y = _mm256_add_pd(_mm256_mul_pd(a, ui), _mm256_mul_pd(b, ur));
    if (_mm256_movemask_pd(_mm256_cmp_pd(x, y, _CMP_UNORD_Q)) != 0)
        products_slow(a, b, ur, ui, x, y);
    if (Conjugating) y = _mm256_xor_pd(y, _mm256_set1_pd(-0.0));
}

// tile_blocks with four columns per register (Cols = 4 ... kTile).
template <bool Conjugating, int Cols>
TARVIK_AVX_FN void tile_blocks_avx(int len, double* re, double* im, int d, int j0,
                                   const double* ur, const double* ui) {
    const int h = d / 2;
    for (int k = j0; k < len; k += d) {
        __m256d rk = _mm256_loadu_pd(re + k), ik = _mm256_loadu_pd(im + k);
        __m256d rl = _mm256_loadu_pd(re + k + h), il = _mm256_loadu_pd(im + k + h);
        for (int p = 0; p < Cols; p += 4) {
            __m256d sr, si, x, y;
            butterfly_lanes<Conjugating>(rk, ik, rl, il, _mm256_loadu_pd(ur + p),
                                         _mm256_loadu_pd(ui + p), sr, si, x, y);
            const int kp = k + p;
            if (p + 4 < Cols) {
                rk = _mm256_loadu_pd(re + kp + 4);
                ik = _mm256_loadu_pd(im + kp + 4);
                rl = _mm256_loadu_pd(re + kp + 4 + h);
                il = _mm256_loadu_pd(im + kp + 4 + h);
            }
            _mm256_storeu_pd(re + kp, sr);
            _mm256_storeu_pd(im + kp, si);
            _mm256_storeu_pd(re + kp + h, x);
            _mm256_storeu_pd(im + kp + h, y);
        }
    }
}

// stage() with the AVX butterflies where a stage has four columns or more;
// spans 2 and 4 keep the two-lane ones.
template <bool Conjugating>
TARVIK_AVX_FN void stage_avx(int len, double* re, double* im, int d, cplx w) {
    const int h = d / 2;
    if (h == 1) {
        span2_stage<Conjugating>(len, re, im);
        return;
    }
    const int cols = h < kTile ? h : kTile;
    double ur[kTile], ui[kTile];
    cplx u(1.0, 0.0);
    for (int j0 = 0; j0 < h; j0 += cols) {
        for (int j = 0; j < cols; ++j) {
            ur[j] = u.real();
            ui[j] = u.imag();
            u = u * w;
        }
        switch (cols) {
            case 2: tile_blocks<Conjugating, 2>(len, re, im, d, j0, ur, ui); break;
            case 4: tile_blocks_avx<Conjugating, 4>(len, re, im, d, j0, ur, ui); break;
            case 8: tile_blocks_avx<Conjugating, 8>(len, re, im, d, j0, ur, ui); break;
            case 16: tile_blocks_avx<Conjugating, 16>(len, re, im, d, j0, ur, ui); break;
            default: tile_blocks_avx<Conjugating, kTile>(len, re, im, d, j0, ur, ui); break;
        }
    }
}
#endif

// One stage of span d over positions 0 ... len-1 (len a multiple of d), with
// the stage's base w = e^{-2 pi i/d} as the sweep formed it.  Column j of
// every block uses u_j, where u_0 = 1 + 0i exactly and u_{j+1} = u_j * w:
// w^j after j successive products.  The columns are taken kTile at a time:
// their twiddles are formed in order, continuing the same chain (the chain is
// only paused, never restarted or shortened), and then every block
// k0 = 0, d, 2d, ... is swept over those columns, so memory is walked in
// order and each cache line is used whole.  The butterflies of one
// stage touch disjoint positions, so their order does not change any value.
template <bool Conjugating>
void stage(int len, double* re, double* im, int d, cplx w) {
    const int h = d / 2;
#if defined(__SSE2__)
    if (h == 1) {
        span2_stage<Conjugating>(len, re, im);
        return;
    }
#endif
    const int cols = h < kTile ? h : kTile;  // h and kTile are powers of two
    double ur[kTile], ui[kTile];
    cplx u(1.0, 0.0);
    for (int j0 = 0; j0 < h; j0 += cols) {
        for (int j = 0; j < cols; ++j) {
            ur[j] = u.real();
            ui[j] = u.imag();
            u = u * w;
        }
#if defined(__SSE2__)
        switch (cols) {
            case 2: tile_blocks<Conjugating, 2>(len, re, im, d, j0, ur, ui); break;
            case 4: tile_blocks<Conjugating, 4>(len, re, im, d, j0, ur, ui); break;
            case 8: tile_blocks<Conjugating, 8>(len, re, im, d, j0, ur, ui); break;
            case 16: tile_blocks<Conjugating, 16>(len, re, im, d, j0, ur, ui); break;
            default: tile_blocks<Conjugating, kTile>(len, re, im, d, j0, ur, ui); break;
        }
#else
        for (int k = j0; k < len; k += d)
            for (int j = 0; j < cols; ++j)
                butterfly<Conjugating>(re, im, k + j, k + j + h, ur[j], ui[j]);
#endif
    }
}

// Stages of spans from, from/2, ... down to but excluding `to`, over
// positions 0 ... len-1, by stage_avx when avx is set.  w enters as the base
// before the first squaring and leaves squared once per stage.
template <bool Conjugating>
void stages(int len, double* re, double* im, int from, int to, cplx& w, bool avx) {
    for (int d = from; d > to; d /= 2) {
        // w = e^{-2 pi i/d}, carrying the rounding of every earlier squaring.
        w = w * w;
#if defined(TARVIK_AVX)
        if (avx) {
            stage_avx<Conjugating>(len, re, im, d, w);
            continue;
        }
#endif
        stage<Conjugating>(len, re, im, d, w);
    }
    (void)avx;
}

// Blocks of this many positions (both arrays: 256 KiB) run their remaining
// stages one block after another, while they stay in the core's cache.
const int kBlock = 1 << 14;

// Decimation-in-frequency stage sweep on (re, im), n a power of two (n <= 1:
// nothing to do).  Output is in bit-reversed order.
//
// A stage with span d treats every block of d consecutive positions starting
// at a multiple of d as a sequence y of its own, h = d/2, w_d = e^{-2 pi i/d}:
//   top half     y_k + y_{k+h}            transforms to the even outputs of y,
//   bottom half  (y_k - y_{k+h}) * w_d^k  transforms to the odd outputs of y,
// for k = 0..h-1.  Spans run n, n/2, ..., 2; afterwards position p holds
// output rev_b(p).
//
// Conjugating = false: forward butterfly, lower output (y_k - y_{k+h}) * u.
// Conjugating = true:  lower output (y_k - y_{k+h}) * conj(u), which runs the
// whole sweep with conjugate twiddles and so gives the backward transform.
//
// Spans above kBlock run stage by stage over the whole array; then each block
// of kBlock positions runs all smaller spans, since a block's remaining stages
// read and write only the block.  Each block forms its bases by the same
// squarings from the same w, and its twiddles by the same products, so every
// butterfly sees the values a stage-by-stage sweep would give it.
template <bool Conjugating>
void stage_sweep(int n, double* re, double* im) {
    if (n <= 1) {
        return;
    }
    const double pi = 3.141592653589793;
    const double theta = pi / n;
    // Half the first stage's angle: the base is squared before each stage.
    // One sine and one cosine per call; every other twiddle is a product.
    cplx w(std::cos(theta), -std::sin(theta));
#if defined(TARVIK_AVX)
    const bool avx = have_avx();
#else
    const bool avx = false;
#endif
    if (n <= kBlock) {
        stages<Conjugating>(n, re, im, n, 1, w, avx);
        return;
    }
    stages<Conjugating>(n, re, im, n, kBlock, w, avx);
    for (int k0 = 0; k0 < n; k0 += kBlock) {
        cplx wb = w;
        stages<Conjugating>(kBlock, re + k0, im + k0, kBlock, 1, wb, avx);
    }
}

// The widest level this build and this processor run.  AVX needs both the
// instructions (CPUID leaf 1, ECX bit 28) and a system that saves the wider
// registers on a context switch: OSXSAVE (ECX bit 27) set, and XCR0 enabling
// the SSE and AVX state (bits 1 and 2).
SimdLevel supported_level() {
#if defined(TARVIK_SIMD_X86)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return kSimdSse2;
    const unsigned avx = 1u << 28, osxsave = 1u << 27;
    if ((c & avx) == 0 || (c & osxsave) == 0) return kSimdSse2;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));
    return (lo & 6u) == 6u ? kSimdAvx : kSimdSse2;
#else
    return kSimdScalar;
#endif
}

// supported_level(), lowered to TARVIK_SIMD when that names a narrower level.
SimdLevel detect_level() {
    const SimdLevel top = supported_level();
    const char* env = std::getenv("TARVIK_SIMD");
    if (env == nullptr) return top;
    SimdLevel asked = top;
    if (std::strcmp(env, "scalar") == 0) asked = kSimdScalar;
    if (std::strcmp(env, "sse2") == 0) asked = kSimdSse2;
    if (std::strcmp(env, "avx") == 0) asked = kSimdAvx;
    return asked < top ? asked : top;
}

}  // namespace

SimdLevel simd_level() {
    // Initialised once, on first use; thread-safe by the language's rules.
    static const SimdLevel level = detect_level();
    return level;
}

// Permutes (re, im) in place: the values at positions i and rev_b(i) change
// places, b = log2(n).  Each mirrored pair is exchanged once, when its smaller
// index is visited; self-mirrored positions stay.  n = 0 or 1: no change.
void fft_swap(int n, double* re, double* im) {
    // n = 1 needs no work and would need a shift by 32, which is undefined.
    if (n <= 1) {
        return;
    }
    // log2 is exact for powers of two, so truncation gives b itself.
    const int b = static_cast<int>(std::log2(static_cast<double>(n)));
    const unsigned shift = 32u - static_cast<unsigned>(b);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t ui = static_cast<std::uint32_t>(i);
        const std::uint32_t r = reverse_bits(ui) >> shift;
        if (r > ui) {
            const double tr = re[i];
            re[i] = re[r];
            re[r] = tr;
            const double ti = im[i];
            im[i] = im[r];
            im[r] = ti;
        }
    }
}

// (re, im) <- X, X_m = sum_j x_j e^{-2 pi i jm/n}; natural order in and out.
// Bit for bit fft_no_swap followed by fft_swap.
void fft(int n, double* re, double* im) {
    stage_sweep<false>(n, re, im);
    fft_swap(n, re, im);
}

// (re, im) <- X as fft computes it, left in bit-reversed order.
void fft_no_swap(int n, double* re, double* im) {
    stage_sweep<false>(n, re, im);
}

// (re, im) <- Y, Y_m = sum_j x_j e^{+2 pi i jm/n} (unscaled); natural order in
// and out.  Bit for bit conj(fft(conj(x))): the conjugating butterfly mirrors
// the forward one, as negation commutes with rounding.  The one exception is
// the sign of a zero: an exact cancellation a + b = 0 gives +0 on both paths,
// which the outer conjugation turns into -0 on one of them.
void fft_negative_img(int n, double* re, double* im) {
    stage_sweep<true>(n, re, im);
    fft_swap(n, re, im);
}

// (re, im) <- x, x_j = (1/n) sum_m X_m e^{+2 pi i jm/n}: the inverse of fft,
// computed as conj(fft(conj(X))) / n, which equals fft_negative_img / n bit
// for bit up to the sign of zeros.
void ifft(int n, double* re, double* im) {
    for (int k = 0; k < n; ++k) {
        im[k] = -im[k];
    }
    fft(n, re, im);
    // Divide rather than multiply by 1/n, so that each value is exactly the
    // backward transform divided by n.
    for (int k = 0; k < n; ++k) {
        im[k] = (-im[k]) / n;
        re[k] = re[k] / n;
    }
}

// re <- Re of the inverse transform; im <- n times its imaginary part, i.e.
// the backward transform's imaginary part as fft_negative_img leaves it.
// The real parts equal those of ifft bit for bit.
void ifft_no_img(int n, double* re, double* im) {
    fft_negative_img(n, re, im);
    for (int k = 0; k < n; ++k) {
        re[k] = re[k] / n;
    }
}

// Circular convolution of a = (aRe, aIm) with b = (bRe, bIm), four distinct
// arrays of length n:
//   aRe <- Re c,  aIm <- n * Im c,  c_k = sum_j a_j b_((k-j) mod n);
//   (bRe, bIm) <- forward transform of b in bit-reversed order, unscaled.
// With a zero beyond its first s entries, b beyond its first t, and
// s + t - 1 <= n, c is the linear convolution padded with zeros.
void convolution(int n, double* aRe, double* aIm, double* bRe, double* bIm) {
    // Both spectra come out in the same bit-reversed order, so they multiply
    // position by position; the product is reordered once, below.
    fft_no_swap(n, aRe, aIm);
    fft_no_swap(n, bRe, bIm);
    for (int p = 0; p < n; ++p) {
        const double xr = aRe[p];
        const double xi = aIm[p];
        const double yr = bRe[p];
        const double yi = bIm[p];
        // Plain real formula: the spectra of the finite data convolved here
        // are finite, so no infinity recovery is spent on this loop.
        aIm[p] = xr * yi + yr * xi;
        aRe[p] = xr * yr - xi * yi;
    }
    fft_swap(n, aRe, aIm);
    ifft_no_img(n, aRe, aIm);
}
