// The engine unit's primitives: the Poisson probabilities and the transform
// length of an FFT step.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"

namespace {

TEST(Poisson, MatchesClosedFormsAndTheCertainZero) {
    struct Case { double k, lambda, value; } cases[] = {
        {0, 0, 1.0},
        {3, 0, 0.0},
        {2, 1.5, std::exp(-1.5) * 1.5 * 1.5 / 2},
        {0, 2.5, 0.0820849986238988},
        {10, 10, 0.1251100357211333},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(poisson_prob(c.k, c.lambda), c.value, 1e-15 * c.value)
            << "k = " << c.k << ", lambda = " << c.lambda;
    EXPECT_TRUE(std::isnan(poisson_prob(1, -1)));
    EXPECT_TRUE(std::isnan(poisson_prob(1, std::nan(""))));
    EXPECT_TRUE(std::isnan(poisson_prob(1, std::numeric_limits<double>::infinity())));
    EXPECT_EQ(poisson_prob(std::nan(""), 0), 0.0);
    // A mean far beyond the range of exp underflows to 0.
    EXPECT_EQ(poisson_prob(5, 1e6), 0.0);
}

// Values of exp(k log(lambda) - lambda - lgamma(k + 1)) evaluated with 256-bit
// arithmetic, rounded to 20 digits: counts and means up to 2e8, at the mode,
// in the tails and on both sides of every switch of stirlerr and bd0.
TEST(Poisson, FullRelativeAccuracyAtEveryCountAndMean) {
    struct Case { double k, lambda, value; } cases[] = {
        {2, 1.5, 0.25102143016698355755},
        {0, 2.5, 0.082084998623898795170},
        {10, 10, 0.12511003572113329898},
        {1000, 1000, 0.012614611348721499718},
        {1e+05, 99700, 0.00080368421858142956575},
        {1e+06, 1e+06, 0.00039894224715624402970},
        {1e+07, 10010000, 8.5287270587622251011e-7},
        {1e+07, 1e+07, 0.00012615662504970278928},
        {50, 0.001, 3.2846631106433820453e-215},
        {3, 250, 6.9510161863054072747e-103},
        {1005000, 1e+06, 1.5141581028614220741e-9},
        {1e+08, 1e+08, 3.9894228006898077774e-5},
        {20, 0.5, 2.3775421711883457511e-25},
        {700, 1000, 2.0957369143803183593e-24},
        {1300, 1000, 1.6065606386097060576e-20},
        {31, 30.5, 0.071169112968980069890},
        {36, 40, 0.053931843121144607338},
        {81, 79.25, 0.043440069345017328570},
        {501, 499.5, 0.017780411257012145625},
        {2e+08, 200010000, 2.1969747537833565980e-5},
    };
    for (const Case& c : cases) {
        // The exponent's absolute error becomes the relative error of the
        // term: a few eps times (1 + |log term|), the condition of exp.
        const double bound = 4e-16 * (1 + std::fabs(std::log(c.value)));
        EXPECT_NEAR(poisson_prob(c.k, c.lambda) / c.value, 1.0, bound)
            << "k = " << c.k << ", lambda = " << c.lambda;
    }
}

TEST(Poisson, TermsAgreeWithTheRecurrenceInLongDouble) {
    // dpois(k + 1) = dpois(k) lambda / (k + 1) from dpois(0) = exp(-lambda),
    // in long double: over a few hundred steps it drifts far less than 1e-16.
    for (double lambda : {0.3, 7.0, 95.5, 600.0}) {
        long double p = std::exp(-static_cast<long double>(lambda));
        for (int k = 0; k < 1500; ++k) {
            const double got = poisson_prob(k, lambda);
            if (p > 1e-290L) {
                EXPECT_NEAR(got / static_cast<double>(p), 1.0, 8e-16 * (1 + std::fabs(std::log(got))))
                    << "k = " << k << ", lambda = " << lambda;
            }
            p = p * lambda / (k + 1);
        }
    }
}

TEST(TransformLength, SmallestPowerOfTwoNotBelowTheSpanTimesTheWidth) {
    struct Case { int width, length; } cases[] = {
        {1, 2}, {79, 256}, {80, 256}, {128, 256}, {129, 512}, {1000, 2048}, {1 << 28, 1 << 29},
        // wider steps exceed every size limit: the length stops at 2^30
        {(1 << 29) + 1, 1 << 30},
    };
    for (const Case& c : cases) EXPECT_EQ(transform_length(c.width), c.length) << c.width;
    // The rule the header states for the R code's cost model.
    for (int w = 1; w < 5000; ++w) {
        const int N = transform_length(w);
        EXPECT_TRUE(N >= TARVIK_TRANSFORM_SPAN * w && N / 2 < TARVIK_TRANSFORM_SPAN * w && (N & (N - 1)) == 0)
            << w;
    }
}

}  // namespace
