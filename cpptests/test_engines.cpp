// The two engines over raw arrays: exact values, tiny probabilities, the
// interrupt callback and the floating-point mode they leave behind.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine.h"

namespace {

typedef double (*Engine)(int, const double*, const double*, int, const double*, InterruptCheck);

struct Description {
    int n;
    std::vector<double> lower, upper, lengths;
};

double run(Engine engine, const Description& d, InterruptCheck check = nullptr) {
    return engine(d.n, d.lower.data(), d.upper.data(), static_cast<int>(d.lower.size()),
                  d.lengths.data(), check);
}

// P(N(t) < 1 at every check point up to t) for equally spaced check points:
// (1 - t)^n, as long double.
Description no_point_before(int n, int points, double t) {
    Description d = {n, {-1}, {static_cast<double>(n) + 1}, {}};
    for (int i = 1; i <= points; ++i) {
        d.lower.push_back(-1);
        d.upper.push_back(1);
        d.lengths.push_back(t / points);
    }
    d.lower.push_back(n - 1);
    d.upper.push_back(n + 1);
    d.lengths.push_back(1 - t);
    return d;
}

// P(N(1/2) > k) = sum_{i > k} C(n, i) / 2^n in long double.
long double upper_half_tail(int n, int k) {
    long double sum = 0;
    for (int i = n; i > k; --i)
        sum += std::exp(std::lgamma(n + 1.0L) - std::lgamma(i + 1.0L) - std::lgamma(n - i + 1.0L) -
                        n * std::log(2.0L));
    return sum;
}

// The control bits of MXCSR (rounding, flush-to-zero, denormals-are-zero,
// exception masks), without the status flags that any arithmetic may raise.
#if defined(__SSE2__)
unsigned mxcsr() { return _mm_getcsr() & ~0x3Fu; }
#else
unsigned mxcsr() { return 0; }
#endif

TEST(Engines, GiveExactValuesOfWorkedDescriptions) {
    const Description d = {3, {-1, -1, 0, 1, 2}, {4, 2, 3, 4, 4}, {0.25, 0.25, 0.25, 0.25}};
    for (Engine e : {direct_engine, fft_engine}) EXPECT_NEAR(run(e, d), 9.0 / 16, 1e-15);
    // Two FFT steps of width 210: P(190 < N(1/2) < 210) for n = 400.
    const Description wide = {400, {-1, 190, 399}, {401, 210, 401}, {0.5, 0.5}};
    const double ref = static_cast<double>(upper_half_tail(400, 190) - upper_half_tail(400, 209));
    EXPECT_NEAR(run(direct_engine, wide) / ref, 1.0, 1e-14);
    EXPECT_NEAR(run(fft_engine, wide), ref, 1e-12);
}

TEST(Engines, KeepTheRelativeAccuracyOfTinyProbabilities) {
    // (1 - t)^n from 1e-120 down to below the normal range, over many steps:
    // the count distribution is rescaled by powers of two, never flushed.
    // With n < 79 every step of the FFT engine is direct, and its result is
    // the direct engine's; wider last steps go through the FFT, whose
    // round-off is relative to the largest probability only.
    struct Case { int n; int points; double t; } cases[] = {
        {300, 10, 0.6}, {760, 25, 0.6}, {500, 40, 0.75}, {1000, 7, 0.5},
        {60, 10, 0.999}, {70, 20, 0.99995}, {78, 5, 0.9999},
    };
    for (const Case& c : cases) {
        const long double ref = std::pow(1.0L - c.t, c.n);
        const Description d = no_point_before(c.n, c.points, c.t);
        const double got = run(direct_engine, d);
        if (ref < 2.2250738585072014e-308L) {
            // Below the normal range: the subnormal nearest to it, up to the
            // coarser spacing there.
            EXPECT_NEAR(got, static_cast<double>(ref), 1e-14 * static_cast<double>(ref) + 5e-324)
                << "n = " << c.n;
        } else {
            EXPECT_NEAR(got / static_cast<double>(ref), 1.0, 1e-13) << "n = " << c.n;
        }
        if (c.n < 79) {
            EXPECT_EQ(run(fft_engine, d), got) << "n = " << c.n;
        }
    }
    // Lower tails P(N(1/2) <= k) of the binomial near 1e-250 and 1e-306.
    for (int k : {280, 255}) {
        const Description d = {2000, {-1, -1, 1999}, {2001, k + 1.0, 2001}, {0.5, 0.5}};
        const long double ref = upper_half_tail(2000, 2000 - k - 1);
        EXPECT_NEAR(run(direct_engine, d) / static_cast<double>(ref), 1.0, 1e-13) << "k = " << k;
    }
}

// The description with check point 0's lower bound set to the selector.
Description selecting(Description d, double selector) {
    d.lower[0] = selector;
    return d;
}

TEST(Engines, ReturnWhatCheckPointZerosLowerBoundSelects) {
    const Description d = {3, {-1, -1, 0, 1, 2}, {4, 2, 3, 4, 4}, {0.25, 0.25, 0.25, 0.25}};
    EXPECT_NEAR(run(direct_engine, selecting(d, -2)), 7.0 / 16, 1e-15);
    EXPECT_NEAR(run(direct_engine, selecting(d, -4)), std::log(7.0 / 16), 1e-15);
    // The same as first-exit sums, asked for whatever their size.
    EXPECT_NEAR(run(direct_engine, selecting(d, -5)), 7.0 / 16, 1e-15);
    EXPECT_NEAR(run(direct_engine, selecting(d, -6)), std::log(7.0 / 16), 1e-15);
    for (Engine e : {direct_engine, fft_engine}) {
        EXPECT_NEAR(run(e, selecting(d, -3)), std::log(9.0 / 16), 1e-15);
        // 0 or more admits no start.
        EXPECT_EQ(run(e, selecting(d, 0)), 0.0);
    }
    for (double selector : {-2.0, -4.0, -5.0, -6.0})
        EXPECT_THROW(run(fft_engine, selecting(d, selector)), std::invalid_argument);
    // Nothing can leave a band of every count: 1 - P is exactly 0.
    const Description all = {5, {-4, -1, 4}, {6, 6, 6}, {0.5, 0.5}};
    EXPECT_EQ(run(direct_engine, all), -std::numeric_limits<double>::infinity());
}

TEST(Engines, SumTheFirstExitsOfTinyUpperTails) {
    // 1 - P(k < N(1/2) < n - k) = 2 P(N(1/2) > n - k - 1), from 1e-150 to
    // about 1e-700, the log beyond the range of doubles.
    for (int k : {600, 400, 255, 100}) {
        const Description d = {2000, {-2, k + 0.0, 1999}, {2001, 2000.0 - k, 2001}, {0.5, 0.5}};
        const long double ref = 2 * upper_half_tail(2000, 2000 - k - 1);
        const double logged = run(direct_engine, selecting(d, -4));
        EXPECT_NEAR(logged, static_cast<double>(std::log(ref)), 1e-12) << "k = " << k;
        if (ref > 1e-300L) {
            EXPECT_NEAR(run(direct_engine, d) / static_cast<double>(ref), 1.0, 1e-13) << "k = " << k;
        }
    }
    // No point before 1/2 at n = 10^5: the step's Poisson terms lie far
    // below the range of doubles, scaled like the band; log P = n log(1/2).
    const Description none = {100000, {-3, -1, 99999}, {100001, 1, 100001}, {0.5, 0.5}};
    EXPECT_NEAR(run(direct_engine, none) / (100000 * std::log(0.5)), 1.0, 1e-14);
}

// log P(D_n^+ >= q) by Smirnov's sum,
//   q sum_{j=0}^{J} C(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1),
// in long double.
long double log_smirnov_upper(int n, long double q) {
    std::vector<long double> terms;
    for (int j = 0; j <= n; ++j) {
        const long double rest = 1 - q - static_cast<long double>(j) / n;
        if (!(rest > 0)) break;
        terms.push_back(std::log(q) + std::lgamma(n + 1.0L) - std::lgamma(j + 1.0L) -
                        std::lgamma(n - j + 1.0L) + (n - j) * std::log(rest) +
                        (j - 1) * std::log(q + static_cast<long double>(j) / n));
    }
    long double top = terms[0];
    for (long double t : terms) top = std::max(top, t);
    long double sum = 0;
    for (long double t : terms) sum += std::exp(t - top);
    return top + std::log(sum);
}

TEST(Engines, ResolveUpperTailsFromBeyondTheBandsRange) {
    // D_n^+ >= 0.6 at n = 2000: N(t) < n t + 1200 at t = j / 2000, j = 1 ... 800.
    // The count leaves only from counts whose probabilities at rate n lie far
    // below the range of doubles next to the band's largest; at the rate
    // whose straight path meets the band's top they are held.
    Description d = {2000, {-4}, {2001}, {}};
    for (int j = 1; j <= 800; ++j) {
        d.lower.push_back(-1);
        d.upper.push_back(j + 1200.0);
        d.lengths.push_back(0.0005);
    }
    d.lower.push_back(1999);
    d.upper.push_back(2001);
    d.lengths.push_back(0.6);
    const double ref = static_cast<double>(log_smirnov_upper(2000, 0.6L));
    EXPECT_NEAR(run(direct_engine, d) / ref, 1.0, 1e-12) << ref;
}

int calls = 0;
void stop_at_third_check() {
    if (++calls == 3) throw std::runtime_error("stop");
}

TEST(Engines, StopWhenTheCheckThrowsAndRestoreTheFloatingPointMode) {
    // n = 20000 with a band of +-400 counts over 2000 steps: several hundred
    // milliseconds of work, so the check runs many times.
    Description d = {20000, {-1}, {20001}, {}};
    for (int i = 1; i < 2000; ++i) {
        const double mid = 10.0 * i;
        d.lower.push_back(std::max(-1.0, mid - 400));
        d.upper.push_back(std::min(20001.0, mid + 400));
        d.lengths.push_back(1.0 / 2000);
    }
    d.lower.push_back(19999);
    d.upper.push_back(20001);
    d.lengths.push_back(1.0 / 2000);
    const unsigned before = mxcsr();
    for (Engine e : {direct_engine, fft_engine}) {
        calls = 0;
        EXPECT_THROW(run(e, d, stop_at_third_check), std::runtime_error);
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(mxcsr(), before);
    }
    // The next call works and gives the value of an uninterrupted one.
    const double direct = run(direct_engine, d);
    EXPECT_GT(direct, 0.5);
    // Each of the 2000 FFT steps (N = 2048) adds round-off of about 3e-16 N.
    EXPECT_NEAR(run(fft_engine, d), direct, 2e-9);
    EXPECT_EQ(mxcsr(), before);
}

TEST(Engines, LeaveTheCallersFloatingPointModeAsItWas) {
#if defined(__SSE2__)
    const unsigned original = _mm_getcsr();
    const Description d = no_point_before(760, 25, 0.6);
    const double ref = static_cast<double>(std::pow(0.4L, 760));
    // The caller's own mode, flush-to-zero on or off and rounding upward or
    // to nearest, comes back unchanged.
    for (unsigned mode : {original & ~0x8040u, original | 0x8040u, (original & ~0x8040u) | 0x4000u}) {
        _mm_setcsr(mode);
        const double a = run(direct_engine, d);
        EXPECT_EQ(mxcsr(), mode & ~0x3Fu);
        const double b = run(fft_engine, d);
        EXPECT_EQ(mxcsr(), mode & ~0x3Fu);
        _mm_setcsr(original);
        // The direct engine keeps the tiny probability (rounding upward, its
        // 800 steps err by a few thousand eps); the FFT engine's last step
        // leaves round-off far above it, but a finite number.
        EXPECT_NEAR(a / ref, 1.0, 1e-11);
        EXPECT_TRUE(std::isfinite(b));
    }
    _mm_setcsr(original);
#else
    GTEST_SKIP() << "no MXCSR on this processor";
#endif
}

TEST(Engines, RefuseArraysBeyondTheLimit) {
    const Description none = {0, {}, {}, {}};
    EXPECT_THROW(direct_engine(TARVIK_MAX_N + 1, nullptr, nullptr, 0, nullptr, nullptr),
                 std::bad_array_new_length);
    // M = 256 for one step of width 120, so M + n + 1 is one past the limit.
    const double lower[] = {-1, 0}, upper[] = {0, 121}, lengths[] = {1};
    EXPECT_THROW(fft_engine(TARVIK_MAX_DOUBLES - 256, lower, upper, 2, lengths, nullptr),
                 std::bad_array_new_length);
    EXPECT_EQ(run(direct_engine, none), 1.0);
}

}  // namespace
