// Cases of the FFT unit whose results are known exactly or in closed form.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fft.h"
#include "reference.h"

namespace {

// Pairs an operation with its name so that the SCOPED_TRACE in each loop can say which one failed.
struct NamedOp {
    const char* name;
    transform_fn op;
};

// The operations that work in place on one pair of arrays. Lengths 0 and 1 must leave the data
// alone in each of them; convolution takes four arrays and is checked apart.
const NamedOp all_ops[] = {
    {"fft_swap", fft_swap},   {"fft", fft}, {"fft_no_swap", fft_no_swap},
    {"fft_negative_img", fft_negative_img}, {"ifft", ifft},
    {"ifft_no_img", ifft_no_img},
};

// The unscaled transforms. They agree at length 2, where the only root is 1 and bit reversal moves
// nothing, so neither the sign of the exponent nor the output order shows.
const NamedOp transforms[] = {
    {"fft", fft},
    {"fft_no_swap", fft_no_swap},
    {"fft_negative_img", fft_negative_img},
};

const double inf = std::numeric_limits<double>::infinity();

// Distinct values, so that after a permutation each entry tells the position it came from.
std::vector<double> iota(int n, double start) {
    std::vector<double> v(n);
    for (int k = 0; k < n; ++k) {
        v[k] = start + k;
    }
    return v;
}

}  // namespace

TEST(FftExact, LengthZeroTouchesNothing) {
    const double sentinel = 42.5;
    for (const NamedOp& t : all_ops) {
        SCOPED_TRACE(t.name);
        // Real storage filled with a sentinel shows stray writes, which the null-pointer call
        // below cannot report as a plain failure.
        std::vector<double> re(4, sentinel), im(4, sentinel);
        t.op(0, re.data(), im.data());
        EXPECT_EQ(re, std::vector<double>(4, sentinel));
        EXPECT_EQ(im, std::vector<double>(4, sentinel));
        // Any access through a null pointer would crash.
        t.op(0, nullptr, nullptr);
    }
    // One buffer cut into four quarters, so a single comparison covers all four arguments of
    // convolution.
    std::vector<double> a(16, sentinel);
    convolution(0, &a[0], &a[4], &a[8], &a[12]);
    EXPECT_EQ(a, std::vector<double>(16, sentinel));
    convolution(0, nullptr, nullptr, nullptr, nullptr);
}

// A one-point transform is the point itself, the scale 1/n is 1 and a single entry has nowhere to
// move, so exact equality holds for the inverses too.
TEST(FftExact, LengthOneLeavesArraysUnchanged) {
    for (const NamedOp& t : all_ops) {
        SCOPED_TRACE(t.name);
        double re = 3.25, im = -1.5;
        t.op(1, &re, &im);
        EXPECT_EQ(re, 3.25);
        EXPECT_EQ(im, -1.5);
    }
}

// (3+2i) + (1+5i) = 4+7i and (3+2i) - (1+5i) = 2-3i. Small integers make this arithmetic exact,
// hence EXPECT_EQ.
TEST(FftExact, LengthTwoIsSumAndDifference) {
    for (const NamedOp& t : transforms) {
        SCOPED_TRACE(t.name);
        std::vector<double> re = {3, 1}, im = {2, 5};
        t.op(2, re.data(), im.data());
        EXPECT_EQ(re, (std::vector<double>{4, 2}));
        EXPECT_EQ(im, (std::vector<double>{7, -3}));
    }
    // fft_swap does no arithmetic, so it is not among the transforms; with one index bit the
    // reversed order is the original order.
    std::vector<double> re = {3, 1}, im = {2, 5};
    fft_swap(2, re.data(), im.data());
    EXPECT_EQ(re, (std::vector<double>{3, 1}));
    EXPECT_EQ(im, (std::vector<double>{2, 5}));
}

TEST(FftExact, SwapGivesBitReversedOrder) {
    const struct {
        int n;
        // order[p] is the input index expected at position p: for n = 8, position 1 (001) holds
        // entry 4 (100).
        std::vector<double> order;
    } cases[] = {
        {4, {0, 2, 1, 3}},
        {8, {0, 4, 2, 6, 1, 5, 3, 7}},
        {16, {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // The offset of 100 keeps the two arrays apart, so a swap applied to only one of them, or
        // mixing them, shows.
        std::vector<double> re = iota(c.n, 0), im = iota(c.n, 100);
        fft_swap(c.n, re.data(), im.data());
        EXPECT_EQ(re, c.order);
        for (int p = 0; p < c.n; ++p) {
            EXPECT_EQ(im[p], 100 + c.order[p]);
        }
        // Reversing the bits twice gives the index back, so a second call must restore both
        // arrays.
        fft_swap(c.n, re.data(), im.data());
        EXPECT_EQ(re, iota(c.n, 0));
        EXPECT_EQ(im, iota(c.n, 100));
    }
}

TEST(FftExact, SwapMatchesBitReversalAtEveryLength) {
    for (int b = 0; b <= 16; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(n);
        // The imaginary parts run from -n to -1 and share no value with the real parts.
        std::vector<double> re = iota(n, 0), im = iota(n, -n);
        fft_swap(n, re.data(), im.data());
        for (int p = 0; p < n; ++p) {
            int rev = 0;
            for (int bit = 0; bit < b; ++bit) {
                // Bit number bit of p moves to place b - 1 - bit: with b = 3, p = 6 (110) gives 3
                // (011). At b = 0 the loop does not run and rev stays 0.
                rev |= ((p >> bit) & 1) << (b - 1 - bit);
            }
            ASSERT_EQ(re[p], rev) << "position " << p;
            ASSERT_EQ(im[p], rev - n) << "position " << p;
        }
    }
}

// Exact at every length: the impulse meets only the factor 1, and a constant gives differences of
// zero and sums that merely double. The comparison is by value, so a zero of either sign passes.
TEST(FftExact, ImpulseAndConstantTransformExactly) {
    const NamedOp ops[] = {{"fft", fft}, {"fft_negative_img", fft_negative_img}};
    for (const NamedOp& t : ops) {
        for (int n = 1; n <= 4096; n *= 2) {
            SCOPED_TRACE(testing::Message() << t.name << " n=" << n);
            std::vector<double> re(n, 0.0), im(n, 0.0);
            re[0] = 1.0;
            t.op(n, re.data(), im.data());
            EXPECT_EQ(re, std::vector<double>(n, 1.0));
            EXPECT_EQ(im, std::vector<double>(n, 0.0));

            std::vector<double> cre(n, 0.75), cim(n, -1.25);
            t.op(n, cre.data(), cim.data());
            std::vector<double> want_re(n, 0.0), want_im(n, 0.0);
            // All of a constant gathers in output 0 as n times its value: 6 and -10 for n = 8.
            want_re[0] = 0.75 * n;
            want_im[0] = -1.25 * n;
            EXPECT_EQ(cre, want_re);
            EXPECT_EQ(cim, want_im);
        }
    }
}

// With a single 1 at position 1, output m is the root itself, cos(2 pi m / n) + i sign sin(2 pi m
// / n), so each output checks one root and the direction of the exponent.
TEST(FftExact, ImpulseAtOneGivesRootsOfUnity) {
    const struct {
        const char* name;
        transform_fn op;
        int sign;
    } ops[] = {{"fft", fft, -1}, {"fft_negative_img", fft_negative_img, +1}};
    const long double two_pi = 6.283185307179586476925286766559005768L;
    for (const auto& t : ops) {
        for (int n = 2; n <= 4096; n *= 2) {
            SCOPED_TRACE(testing::Message() << t.name << " n=" << n);
            std::vector<double> re(n, 0.0), im(n, 0.0);
            re[1] = 1.0;
            t.op(n, re.data(), im.data());
            for (int m = 0; m < n; ++m) {
                // The reference is worked out in long double and rounded to double only at the
                // comparison.
                const long double angle = two_pi * m / n;
                const double tol = transform_error_bound(n);
                ASSERT_NEAR(re[m], static_cast<double>(cosl(angle)), tol) << m;
                ASSERT_NEAR(im[m], static_cast<double>(t.sign * sinl(angle)), tol)
                    << m;
            }
        }
    }
    // Output 1 at n = 8 has the angle pi/4, so its parts are known as sqrt(2)/2 and -sqrt(2)/2
    // without calling cosl or sinl; the tolerance here is a fixed few eps.
    std::vector<double> re(8, 0.0), im(8, 0.0);
    re[1] = 1.0;
    fft(8, re.data(), im.data());
    EXPECT_NEAR(re[1], std::sqrt(2.0) / 2, 4 * DBL_EPSILON);
    EXPECT_NEAR(im[1], -std::sqrt(2.0) / 2, 4 * DBL_EPSILON);
}

// (inf + i inf) * (1 + 0i) by the textbook formula is (inf - NaN) + i(NaN + inf),
// NaN in both parts; the IEC 60559 product is inf + i inf.  Every column-0
// butterfly of an impulse at 0 multiplies such a difference by u = 1 + 0i.
TEST(FftExact, InfiniteProductsKeepTheirInfinity) {
    const double big = DBL_MAX;
    const struct {
        int n;
        double x0re, x0im, x1re, x1im;     // input; zero beyond position 1
        double y0re, y0im, yre, yim;        // output 0, then every other output
    } cases[] = {
        {2, inf, inf, 0, 0, inf, inf, inf, inf},
        {8, -inf, inf, 0, 0, -inf, inf, -inf, inf},
        {16, inf, -inf, 0, 0, inf, -inf, inf, -inf},
        // Finite input: the difference overflows to inf + i inf.
        {2, big, big, -big, -big, 0, 0, inf, inf},
    };
    const NamedOp ops[] = {{"fft", fft}, {"fft_negative_img", fft_negative_img}};
    for (const NamedOp& t : ops) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << t.name << " n=" << c.n << " x0="
                                            << c.x0re << "," << c.x0im);
            std::vector<double> re(c.n, 0.0), im(c.n, 0.0);
            re[0] = c.x0re;
            im[0] = c.x0im;
            re[1] = c.x1re;
            im[1] = c.x1im;
            t.op(c.n, re.data(), im.data());
            EXPECT_EQ(re[0], c.y0re);
            EXPECT_EQ(im[0], c.y0im);
            for (int m = 1; m < c.n; ++m) {
                // NaN compares unequal to everything, so a product that lost its infinity fails
                // here.
                EXPECT_EQ(re[m], c.yre) << "output " << m;
                EXPECT_EQ(im[m], c.yim) << "output " << m;
            }
        }
    }
}

// Undoes the sum and difference of LengthTwoIsSumAndDifference: (4+2)/2 = 3 and (4-2)/2 = 1,
// likewise (7-3)/2 = 2 and (7+3)/2 = 5.
TEST(IfftExact, LengthTwoRestoresInput) {
    std::vector<double> re = {4, 2}, im = {7, -3};
    ifft(2, re.data(), im.data());
    EXPECT_EQ(re, (std::vector<double>{3, 1}));
    EXPECT_EQ(im, (std::vector<double>{2, 5}));
}

// An input of 2i at position 0 spreads as 2i to both outputs. ifft halves it to 1, while
// ifft_no_img must leave 2.
TEST(IfftExact, NoImgLeavesImaginaryPartsUnscaled) {
    std::vector<double> re = {0, 0}, im = {2, 0};
    ifft(2, re.data(), im.data());
    EXPECT_EQ(re, (std::vector<double>{0, 0}));
    EXPECT_EQ(im, (std::vector<double>{1, 1}));

    // The first call overwrote its input, so the same data are set up again.
    re = {0, 0};
    im = {2, 0};
    ifft_no_img(2, re.data(), im.data());
    EXPECT_EQ(re, (std::vector<double>{0, 0}));
    EXPECT_EQ(im, (std::vector<double>{2, 2}));
}

// (2+3i)(5+7i) = (10-21) + (14+15)i = -11+29i. The product replaces a; b keeps its own one-point
// transform, which equals b.
TEST(ConvolutionExact, LengthOneIsComplexProduct) {
    double ar = 2, ai = 3, br = 5, bi = 7;
    convolution(1, &ar, &ai, &br, &bi);
    EXPECT_EQ(ar, -11);
    EXPECT_EQ(ai, 29);
    EXPECT_EQ(br, 5);
    EXPECT_EQ(bi, 7);
}

// The kernel is an impulse at 1, so circular convolution turns a by one place and the last entry,
// 4, wraps round to the front.
TEST(ConvolutionExact, LengthFourWrapsAround) {
    std::vector<double> ar = {1, 2, 3, 4}, ai(4, 0.0);
    std::vector<double> br = {0, 1, 0, 0}, bi(4, 0.0);
    convolution(4, ar.data(), ai.data(), br.data(), bi.data());
    const double want_ar[] = {4, 1, 2, 3};
    // b is left holding its transform in bit-reversed order: the outputs 1, -i, -1, i for m = 0
    // ... 3 stand as 1, -1, -i, i.
    const double want_br[] = {1, -1, 0, 0};
    const double want_bi[] = {0, 0, -1, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(ar[k], want_ar[k], 8 * DBL_EPSILON) << k;
        // The imaginary parts of a come back without the division by n, so their tolerance is n =
        // 4 times that of the real parts.
        EXPECT_NEAR(ai[k], 0.0, 32 * DBL_EPSILON) << k;
        EXPECT_NEAR(br[k], want_br[k], 2 * DBL_EPSILON) << k;
        EXPECT_NEAR(bi[k], want_bi[k], 2 * DBL_EPSILON) << k;
    }
}

// Two sequences of three values have a linear convolution of 3 + 3 - 1 = 5 values, which fits in 8
// places, so nothing wraps round. For example, want[2] = 0.2*0.3 + 0.5*0.6 + 0.3*0.1 = 0.39.
TEST(ConvolutionExact, ZeroFillingGivesLinearConvolution) {
    std::vector<double> ar = {0.2, 0.5, 0.3, 0, 0, 0, 0, 0}, ai(8, 0.0);
    std::vector<double> br = {0.1, 0.6, 0.3, 0, 0, 0, 0, 0}, bi(8, 0.0);
    convolution(8, ar.data(), ai.data(), br.data(), bi.data());
    const double want[] = {0.02, 0.17, 0.39, 0.33, 0.09, 0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(ar[k], want[k], 8 * DBL_EPSILON) << k;
    }
}

TEST(ConvolutionExact, ImpulseKernelReturnsInput) {
    for (int n = 1; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> ar, ai;
        random_split(n, 77u + n, ar, ai);
        // convolution overwrites a, so the input is kept for the comparison.
        const std::vector<double> ar0 = ar, ai0 = ai;
        std::vector<double> br(n, 0.0), bi(n, 0.0);
        br[0] = 1.0;
        convolution(n, ar.data(), ai.data(), br.data(), bi.data());
        // The kernel's transform is exactly 1 everywhere, so the products leave the transform of a
        // as it is and any error comes from a's own way there and back.
        EXPECT_EQ(br, std::vector<double>(n, 1.0));
        EXPECT_EQ(bi, std::vector<double>(n, 0.0));
        // Twice the bound of one transform, for the forward and the backward pass.
        const double tol = 2 * transform_error_bound(n);
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(ar[k], ar0[k], tol) << k;
            // ai is returned n times too large by design of the operation, so both the expected
            // value and the tolerance carry the factor n.
            ASSERT_NEAR(ai[k], n * ai0[k], n * tol) << k;
        }
    }
}
