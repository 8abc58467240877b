#include "fft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "simd.h"

#if defined(TARVIK_SIMD_X86)
#include <cpuid.h>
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
// forms it.  -ffast-math or -fcx-limited-range would drop its recovery of
// infinite products.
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

// Columns whose twiddles are formed together, then applied to every block:
// the running twiddle is advanced this many columns at a time.
const int kTile = 32;

// The stage kernels, once for the base instruction set and once for AVX.
namespace plain_lanes {
#include "fft_stage.h"
}  // namespace plain_lanes

#if defined(TARVIK_SIMD_X86)
TARVIK_AVX_BEGIN
namespace avx_lanes {
#include "fft_stage.h"
}  // namespace avx_lanes
TARVIK_AVX_END
#endif

// One stage of span d over positions 0 ... len-1 (see stage in fft_stage.h),
// by the widest lanes that level allows and the stage fills: four lanes for
// spans of 8 and more and for span 2 over 8 positions or more (span 4 has
// only two columns), two where there are at least four positions, else one.
template <bool Conjugating>
void run_stage(SimdLevel level, int len, double* re, double* im, int d, cplx w) {
#if defined(TARVIK_SIMD_X86)
    if (level == kSimdAvx && (d >= 8 || (d == 2 && len >= 8))) {
        avx_lanes::stage<AvxLanes, Conjugating>(len, re, im, d, w);
        return;
    }
    if (level >= kSimdSse2 && len >= 4) {
        plain_lanes::stage<Sse2Lanes, Conjugating>(len, re, im, d, w);
        return;
    }
#endif
    (void)level;
    plain_lanes::stage<ScalarLanes, Conjugating>(len, re, im, d, w);
}

// Stages of spans from, from/2, ... down to but excluding `to`, over
// positions 0 ... len-1.  w enters as the base before the first squaring and
// leaves squared once per stage.
template <bool Conjugating>
void stages(SimdLevel level, int len, double* re, double* im, int from, int to, cplx& w) {
    for (int d = from; d > to; d /= 2) {
        // w = e^{-2 pi i/d}, carrying the rounding of every earlier squaring.
        w = w * w;
        run_stage<Conjugating>(level, len, re, im, d, w);
    }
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
    const SimdLevel level = simd_level();
    if (n <= kBlock) {
        stages<Conjugating>(level, n, re, im, n, 1, w);
        return;
    }
    stages<Conjugating>(level, n, re, im, n, kBlock, w);
    for (int k0 = 0; k0 < n; k0 += kBlock) {
        cplx wb = w;
        stages<Conjugating>(level, kBlock, re + k0, im + k0, kBlock, 1, wb);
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

// Circular convolution of a = (a_re, a_im) with b = (b_re, b_im), four distinct
// arrays of length n:
//   a_re <- Re c,  a_im <- n * Im c,  c_k = sum_j a_j b_((k-j) mod n);
//   (b_re, b_im) <- forward transform of b in bit-reversed order, unscaled.
// With a zero beyond its first s entries, b beyond its first t, and
// s + t - 1 <= n, c is the linear convolution padded with zeros.
void convolution(int n, double* a_re, double* a_im, double* b_re, double* b_im) {
    // Both spectra come out in the same bit-reversed order, so they multiply
    // position by position; the product is reordered once, below.
    fft_no_swap(n, a_re, a_im);
    fft_no_swap(n, b_re, b_im);
    for (int p = 0; p < n; ++p) {
        const double xr = a_re[p];
        const double xi = a_im[p];
        const double yr = b_re[p];
        const double yi = b_im[p];
        // Plain real formula: the spectra of the finite data convolved here
        // are finite, so no infinity recovery is spent on this loop.
        a_im[p] = xr * yi + yr * xi;
        a_re[p] = xr * yr - xi * yi;
    }
    fft_swap(n, a_re, a_im);
    ifft_no_img(n, a_re, a_im);
}
