#include "fft.h"

#include <cmath>
#include <complex>
#include <cstdint>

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
// Every product goes through std::complex<double>, i.e. IEC 60559 complex
// multiplication: where the textbook formula yields NaN in both parts from an
// infinite operand or an overflowing partial product, the result is the
// correctly signed infinity instead (e.g. (inf + i inf) * (1 + 0i)).  The
// formula stays inline; the recovery routine runs only when both parts come
// out NaN.  -ffast-math or -fcx-limited-range would drop the recovery.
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
    for (int d = n; d > 1; d /= 2) {
        // w = e^{-2 pi i/d}, carrying the rounding of every earlier squaring.
        w = w * w;
        const int h = d / 2;
        // Exact 1 + 0i: column 0 takes no twiddle rounding.
        cplx u(1.0, 0.0);
        for (int j = 0; j < h; ++j) {
            // u = w^j after j successive products; its error grows with j.
            for (int k = j; k < n; k += d) {
                const int l = k + h;
                const double rk = re[k];
                const double ik = im[k];
                const double rl = re[l];
                const double il = im[l];
                re[k] = rk + rl;
                im[k] = ik + il;
                if (Conjugating) {
                    // conj((x_k - x_l) * conj(u)) = conj(x_k - x_l) * u.
                    const cplx t = cplx(rk - rl, il - ik) * u;
                    re[l] = t.real();
                    im[l] = -t.imag();
                } else {
                    const cplx t = cplx(rk - rl, ik - il) * u;
                    re[l] = t.real();
                    im[l] = t.imag();
                }
            }
            u = u * w;
        }
    }
}

}  // namespace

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
