// The engine unit's primitives that need no R objects: the log-factorial
// table, the Poisson probabilities and the scratch sizes of the FFT engine.
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

extern std::vector<double> myFactorial;
void computeFactorialUpTo(int n);
double poissonTerm(double k, double lambda);
double getPoisson(double k, double lambda);
int findMaxMemSize(int m, double* lower, double* upper);
int findCurMemSize(double lo, double up);

namespace {

void reset_table() {
    myFactorial.clear();
    myFactorial.shrink_to_fit();
}

TEST(FactorialTable, GrowsByAppendingAndNeverChangesAnEntry) {
    reset_table();
    computeFactorialUpTo(5);
    const double expected[] = {0, 0, 0.6931471805599453, 1.791759469228055,
                               3.1780538303479453, 4.787491742782046};
    ASSERT_EQ(myFactorial.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(myFactorial[i], expected[i]) << "entry " << i;

    const std::vector<double> first = myFactorial;
    computeFactorialUpTo(3);
    EXPECT_EQ(myFactorial.size(), 6u);
    computeFactorialUpTo(-1);
    EXPECT_EQ(myFactorial.size(), 6u);
    computeFactorialUpTo(7);
    ASSERT_EQ(myFactorial.size(), 8u);
    EXPECT_EQ(myFactorial.capacity(), 8u);
    EXPECT_EQ(std::memcmp(myFactorial.data(), first.data(), 6 * sizeof(double)), 0);
    // Each entry is the running sum log(i) + entry i-1, evaluated in doubles.
    for (int i = 6; i < 8; ++i) EXPECT_EQ(myFactorial[i], std::log(double(i)) + myFactorial[i - 1]);
}

TEST(FactorialTable, StartsWithOneZeroEntryForNZero) {
    reset_table();
    computeFactorialUpTo(0);
    ASSERT_EQ(myFactorial.size(), 1u);
    EXPECT_EQ(myFactorial[0], 0.0);
}

TEST(FactorialTable, AgreesWithTheLogGammaFunctionAtLargeN) {
    reset_table();
    computeFactorialUpTo(100000);
    for (int i : {10, 170, 1000, 54321, 100000}) {
        const long double ref = std::lgamma(static_cast<long double>(i) + 1);
        // The running sum rounds once per entry; its relative error stays small.
        EXPECT_NEAR(myFactorial[i], static_cast<double>(ref), 2e-14 * static_cast<double>(ref))
            << "entry " << i;
    }
}

TEST(FactorialTable, RefusesSizesBeyondTheLargestTableAndStaysUnchanged) {
    reset_table();
    computeFactorialUpTo(4);
    const std::vector<double> before = myFactorial;
    for (int n : {-2, -1000, 536870911, std::numeric_limits<int>::max()}) {
        try {
            computeFactorialUpTo(n);
            ADD_FAILURE() << "no exception for n = " << n;
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "vector::reserve");
        }
        EXPECT_EQ(myFactorial, before);
    }
}

TEST(Poisson, MatchesClosedForms) {
    reset_table();
    computeFactorialUpTo(20);
    struct Case { double k, lambda, value; } cases[] = {
        {0, 0, 1.0},
        {3, 0, 0.0},
        {2, 1.5, std::exp(-1.5) * 1.5 * 1.5 / 2},
        {0, 2.5, 0.0820849986238988},
        {10, 10, 0.1251100357211333},
    };
    for (const Case& c : cases)
        // exp turns the rounding of k log(lambda) - lambda - log k! into a
        // relative error of a few tens of eps.
        EXPECT_NEAR(getPoisson(c.k, c.lambda), c.value, 1e-13 * c.value)
            << "k = " << c.k << ", lambda = " << c.lambda;
    EXPECT_TRUE(std::isnan(getPoisson(1, -1)));
    EXPECT_TRUE(std::isnan(getPoisson(1, std::nan(""))));
    EXPECT_EQ(getPoisson(std::nan(""), 0), 0.0);
    // A mean far beyond the range of exp underflows to 0.
    EXPECT_EQ(poissonTerm(5, 1e6), 0.0);
}

TEST(ScratchSizes, SmallestPowerOfTwoNotBelowTwiceTheWidth) {
    struct Case { double lo, up; int size; } cases[] = {
        {-1, 79, 256}, {-1, 80, 256}, {-1, 128, 256}, {-1, 129, 512}, {10, 1011, 2048},
    };
    for (const Case& c : cases) EXPECT_EQ(findCurMemSize(c.lo, c.up), c.size) << c.up - c.lo - 1;

    double lower[] = {-1, 5, 20, 30};
    double upper[] = {0, 12, 35, 31};
    // Widths 12, 29 and 10: the widest sets the size.
    EXPECT_EQ(findMaxMemSize(4, lower, upper), 64);
    EXPECT_EQ(findMaxMemSize(1, lower, upper), 0);
    EXPECT_EQ(findMaxMemSize(0, nullptr, nullptr), 0);
    double flat_upper[] = {0, 0, 5, 20};
    // Widths 0, -1 and -11: none positive.
    EXPECT_EQ(findMaxMemSize(4, lower, flat_upper), 0);
}

}  // namespace
