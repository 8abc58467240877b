// Bit-for-bit relations between the FFT unit's operations, on random inputs
// at every length 2^0 .. 2^16.  Random values never cancel exactly, so the
// conjugation relations hold here including the signs of zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fft.h"
#include "reference.h"

namespace {

const int max_log2 = 16;

// Compares representations, so unlike == it tells -0.0 from +0.0. The sizes are checked first,
// which keeps memcmp from reading past the shorter array.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Unary minus flips the sign of zeros too, which 0 - x would not do for +0.0; same_bits would see
// the difference.
void negate(std::vector<double>& v) {
    for (double& x : v) {
        x = -x;
    }
}

}  // namespace

// The swap only moves values, so equal bits mean that fft and fft_no_swap round identically at
// every step.
TEST(FftRelations, FftIsNoSwapThenSwap) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 11u + b, re, im);
        std::vector<double> re2 = re, im2 = im;
        fft(n, re.data(), im.data());
        fft_no_swap(n, re2.data(), im2.data());
        fft_swap(n, re2.data(), im2.data());
        EXPECT_TRUE(same_bits(re, re2));
        EXPECT_TRUE(same_bits(im, im2));
    }
}

// Conjugating the input and the output of fft turns the sign of its exponent. Negation is exact
// and rounding to nearest is symmetric in sign, so the relation can be asked for bit for bit.
TEST(FftRelations, NegativeImgIsConjugateOfFftOfConjugate) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 23u + b, re, im);
        std::vector<double> re2 = re, im2 = im;
        fft_negative_img(n, re.data(), im.data());
        // Only the imaginary parts change sign in a conjugation; the second negate below
        // conjugates the result.
        negate(im2);
        fft(n, re2.data(), im2.data());
        negate(im2);
        EXPECT_TRUE(same_bits(re, re2));
        EXPECT_TRUE(same_bits(im, im2));
    }
}

TEST(FftRelations, IfftIsNegativeImgDividedByN) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 37u + b, re, im);
        std::vector<double> re2 = re, im2 = im;
        ifft(n, re.data(), im.data());
        fft_negative_img(n, re2.data(), im2.data());
        for (int k = 0; k < n; ++k) {
            // n is a power of two, so for values in the normal range the division is exact and
            // gives the same bits as multiplying by 1/n.
            re2[k] /= n;
            im2[k] /= n;
        }
        EXPECT_TRUE(same_bits(re, re2));
        EXPECT_TRUE(same_bits(im, im2));
    }
}

// The operations work in place, so each gets its own copy: ifft supplies the expected real parts,
// fft_negative_img the unscaled imaginary ones.
TEST(FftRelations, IfftNoImgKeepsIfftRealsAndUnscaledImaginaries) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 41u + b, re, im);
        std::vector<double> re_inv = re, im_inv = im;
        std::vector<double> re_back = re, im_back = im;
        ifft_no_img(n, re.data(), im.data());
        ifft(n, re_inv.data(), im_inv.data());
        fft_negative_img(n, re_back.data(), im_back.data());
        EXPECT_TRUE(same_bits(re, re_inv));
        EXPECT_TRUE(same_bits(im, im_back));
    }
}

// Holds because bit reversal is its own inverse; moving values without arithmetic must bring back
// the very same bits.
TEST(FftRelations, SwapTwiceIsIdentity) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        std::vector<double> re, im;
        random_split(n, 53u + b, re, im);
        const std::vector<double> re0 = re, im0 = im;
        fft_swap(n, re.data(), im.data());
        fft_swap(n, re.data(), im.data());
        EXPECT_TRUE(same_bits(re, re0));
        EXPECT_TRUE(same_bits(im, im0));
    }
}
