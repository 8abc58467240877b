// Accuracy of the FFT unit against long-double references, on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft.h"
#include "reference.h"

namespace {

// Each test draws seeded random arrays, keeps a long-double copy, runs the library in place on the
// doubles and bounds the error relative to the size of the result. The reference FFT is itself
// first held against the direct sum. The transform tests take every power of two up to 2^20, while
// the convolution test stops at 1024 because its reference costs n^2 products.
const int max_log2 = 20;

long double norm2(const std::vector<lcomplex>& v) {
    long double s = 0;
    for (const lcomplex& z : v) {
        // std::norm is the squared modulus, so the root is taken once, after the sum.
        s += std::norm(z);
    }
    return std::sqrt(s);
}

}  // namespace

// The long-double FFT stands in for the direct sum beyond 2^11; both must
// agree far below the double errors being measured.
TEST(Reference, FftMatchesDirectSum) {
    for (int n = 1; n <= 2048; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 5u + n, re, im);
        const std::vector<lcomplex> x = to_lcomplex(re, im);
        for (int sign : {-1, +1}) {
            const std::vector<lcomplex> direct = direct_dft(x, sign);
            const std::vector<lcomplex> fast = reference_fft(x, sign);
            long double worst = 0;
            for (int m = 0; m < n; ++m) {
                worst = std::max(worst, std::abs(direct[m] - fast[m]));
            }
            // For an 80-bit long double, whose epsilon is about 1.1e-19, this allows roughly nine
            // epsilons.
            EXPECT_LE(worst / max_abs(direct), 1e-18L) << "sign " << sign;
        }
    }
}

TEST(FftAccuracy, TransformsWithinBoundAtEveryLength) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        EXPECT_LE(worst_transform_error(fft, -1, n), transform_error_bound(n));
        // Sign +1 is the unscaled backward sum, so no division by n is expected here.
        EXPECT_LE(worst_transform_error(fft_negative_img, +1, n),
                  transform_error_bound(n));
    }
}

TEST(FftAccuracy, InverseRestoresInput) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 97u + b, re, im);
        // Copied before the transforms overwrite re and im.
        const std::vector<lcomplex> x = to_lcomplex(re, im);
        fft(n, re.data(), im.data());
        ifft(n, re.data(), im.data());
        // Two transforms run in sequence, hence twice the bound for one.
        EXPECT_LE(max_abs_error(re, im, x) / max_abs(x),
                  2 * transform_error_bound(n));
    }
}

// Checked against |c_k| <= ||a||_2 ||b||_2, the natural scale of the
// rounding of a convolution through transforms.
TEST(ConvolutionAccuracy, MatchesDirectCircularConvolution) {
    for (int n = 1; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> ar, ai, br, bi;
        random_split(n, 131u + n, ar, ai);
        random_split(n, 137u + n, br, bi);
        const std::vector<lcomplex> a = to_lcomplex(ar, ai);
        const std::vector<lcomplex> bvec = to_lcomplex(br, bi);
        const std::vector<lcomplex> c = direct_circular_convolution(a, bvec);
        // Must be copied before convolution overwrites br and bi.
        std::vector<double> bre_fft = br, bim_fft = bi;
        fft_no_swap(n, bre_fft.data(), bim_fft.data());

        convolution(n, ar.data(), ai.data(), br.data(), bi.data());
        long double worst_re = 0, worst_im = 0;
        for (int k = 0; k < n; ++k) {
            worst_re = std::max(worst_re, std::fabs(ar[k] - c[k].real()));
            // Only real parts come back divided by n: with n = 4 and c_k = 1 + 2i, ar[k] is 1 and
            // ai[k] is 8.
            worst_im = std::max(worst_im, std::fabs(ai[k] - n * c[k].imag()));
        }
        const long double scale = norm2(a) * norm2(bvec);
        // Three sweeps contribute rounding: two forward, one backward.
        EXPECT_LE(worst_re / scale, 3 * transform_error_bound(n));
        EXPECT_LE(worst_im / (n * scale), 3 * transform_error_bound(n));
        // Callers find b's unreordered forward transform left in its arrays, with exactly equal
        // values.
        EXPECT_EQ(br, bre_fft);
        EXPECT_EQ(bi, bim_fft);
    }
}
