// The kernels of direct_sums.h on every lane type the processor runs: the
// blocked sums bit for bit against the plain sum of each target over its own
// sources, k rising from +0.0, and the extreme entries against a plain scan.
// The arrays are sized to what the kernels may read and hold NaN wherever
// they must not read, so a stray read shows as NaN (or, in the sanitized
// build, as an overflow).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "processor.h"
#include "simd.h"

namespace {

namespace plain_kernels {
#include "direct_sums.h"
}  // namespace plain_kernels

#if defined(TARVIK_SIMD_X86)
TARVIK_AVX_BEGIN
namespace avx_kernels {
#include "direct_sums.h"
}  // namespace avx_kernels
TARVIK_AVX_END
#endif

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call of the blocked sums: sources k_lo ... k_hi, row terms r_lo ... r_hi,
// targets t0 ... t1.
struct SumCase {
    int k_lo, k_hi, r_lo, r_hi, t0, t1;
};

// P of t1 + 1 entries: random sources in k_lo ... k_hi (some exactly 0, the
// others over many magnitudes, subnormal products included), 0 from k_hi + 1
// to t1 - r_lo, NaN elsewhere; pois of r_hi + 1 entries, NaN below r_lo.
void fill(const SumCase& c, std::mt19937_64& rng, std::vector<double>& P,
          std::vector<double>& pois) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> expo(-1060, 0);
    P.assign(c.t1 + 1, kNaN);
    for (int k = c.k_lo; k <= c.k_hi; ++k) {
        const int e = k % 7 == 0 ? expo(rng) : expo(rng) / 40;
        P[k] = unit(rng) < 0.1 ? 0.0 : std::ldexp(unit(rng), e);
    }
    for (int k = c.k_hi + 1; k <= c.t1 - c.r_lo; ++k) P[k] = 0.0;
    pois.assign(c.r_hi + 1, kNaN);
    for (int d = c.r_lo; d <= c.r_hi; ++d) pois[d] = std::ldexp(0.5 + unit(rng), -(d - c.r_lo) / 3);
}

// The plain sums: each target over its own sources, k rising, from +0.0.
std::vector<double> plain_sums(const SumCase& c, const std::vector<double>& P,
                               const std::vector<double>& pois) {
    std::vector<double> out(c.t1 - c.t0 + 1);
    for (int T = c.t0; T <= c.t1; ++T) {
        double acc = 0.0;
        const int kb = std::max(c.k_lo, T - c.r_hi), ke = std::min(c.k_hi, T - c.r_lo);
        for (int k = kb; k <= ke; ++k) acc += P[k] * pois[T - k];
        out[T - c.t0] = acc;
    }
    return out;
}

// Empty if the blocked sums on L equal the plain ones bit for bit, otherwise
// the first target that differs.
template <class L>
std::string compare(void (*sums)(const double*, int, int, const double*, int, int, int, int,
                                 double*),
                    const SumCase& c, const std::vector<double>& P,
                    const std::vector<double>& pois) {
    const std::vector<double> want = plain_sums(c, P, pois);
    std::vector<double> got(want.size(), kNaN);
    sums(P.data(), c.k_lo, c.k_hi, pois.data(), c.r_lo, c.r_hi, c.t0, c.t1, got.data());
    for (std::size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&want[i], &got[i], sizeof(double)) != 0)
            return "target " + std::to_string(c.t0 + i) + ": " + std::to_string(got[i]) +
                   " instead of " + std::to_string(want[i]);
    return "";
}

// Cases around every way a block meets the sources: sources starting at 0
// (the kernels must not read below P), far below or above the targets, a band
// narrower or wider than the row, rows of 1 term up to longer than the
// targets, rows not starting at 0 (cut rows), and target counts that leave a
// last block moved back.
std::vector<SumCase> sum_cases() {
    std::vector<SumCase> cases;
    const int rows[][2] = {{0, 0}, {0, 1}, {3, 3}, {0, 4}, {2, 9}, {0, 22}, {0, 23}, {1, 24},
                           {0, 48}, {5, 60}, {0, 130}, {40, 700}};
    const int widths[] = {24, 25, 30, 47, 48, 71, 160, 301};
    const int starts[] = {0, 1, 17, 400};
    for (const auto& r : rows)
        for (int W : widths)
            for (int start : starts)
                for (int shape = 0; shape < 4; ++shape) {
                    SumCase c;
                    c.r_lo = r[0];
                    c.r_hi = r[1];
                    c.k_lo = start;
                    // Targets from the first source up (a band moving up by
                    // the row's mean), or starting past a gap.
                    c.t0 = start + (shape == 3 ? r[1] / 2 + 3 : r[0]);
                    c.t1 = c.t0 + W - 1;
                    // Sources ending with the band, short of it, or one
                    // source only.
                    const int full = c.t1 - c.r_lo;
                    c.k_hi = shape == 0 ? full : shape == 1 ? std::max(c.k_lo, full - 11)
                          : shape == 2 ? c.k_lo : full - W / 2;
                    if (c.k_hi < c.k_lo) c.k_hi = c.k_lo;
                    if (c.k_hi > full) c.k_hi = full;
                    if (c.k_lo > full) continue;
                    cases.push_back(c);
                }
    return cases;
}

template <class L>
void check_sums(void (*sums)(const double*, int, int, const double*, int, int, int, int, double*),
                const char* name) {
    std::mt19937_64 rng(20261222u);
    std::vector<double> P, pois;
    int checked = 0;
    for (const SumCase& c : sum_cases()) {
        if (c.t1 - c.t0 + 1 < 6 * L::width) continue;
        fill(c, rng, P, pois);
        EXPECT_EQ(compare<L>(sums, c, P, pois), "")
            << name << ": k_lo " << c.k_lo << ", k_hi " << c.k_hi << ", row " << c.r_lo << " ... "
            << c.r_hi << ", targets " << c.t0 << " ... " << c.t1;
        ++checked;
    }
    EXPECT_GT(checked, 1000) << name;
}

// m <- P[c] > m ? P[c] : m (or <) over P[from ... to], from start.
double plain_extreme(const std::vector<double>& P, int from, int to, bool largest, double start) {
    double m = start;
    for (int c = from; c <= to; ++c) m = largest ? (P[c] > m ? P[c] : m) : (P[c] < m ? P[c] : m);
    return m;
}

template <class L>
void check_extremes(double (*largest)(const double*, int, int, double),
                    double (*least)(const double*, int, int, double), const char* name) {
    std::mt19937_64 rng(7u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (int len = 0; len <= 100; ++len)
        for (int kind = 0; kind < 3; ++kind) {
            // Positive entries; with negative ones and NaNs; all below zero.
            std::vector<double> P(len + 2);
            for (double& x : P) x = kind == 2 ? -1.0 - unit(rng) * unit(rng) : std::fabs(unit(rng));
            if (kind == 1)
                for (double& x : P) x = unit(rng) < -0.6 ? kNaN : unit(rng);
            const int from = 1, to = len;
            EXPECT_EQ(largest(P.data(), from, to, 0.0), plain_extreme(P, from, to, true, 0.0))
                << name << ", length " << len << ", kind " << kind;
            EXPECT_EQ(least(P.data(), from, to, inf), plain_extreme(P, from, to, false, inf))
                << name << ", length " << len << ", kind " << kind;
        }
}

}  // namespace

TEST(DirectSums, BlockedSumsEqualThePlainSumsToTheBitOnEveryLaneType) {
    check_sums<ScalarLanes>(plain_kernels::sum_blocks<ScalarLanes>, "scalar");
#if defined(TARVIK_SIMD_X86)
    check_sums<Sse2Lanes>(plain_kernels::sum_blocks<Sse2Lanes>, "sse2");
    if (processor_runs_avx()) check_sums<AvxLanes>(avx_kernels::sum_blocks<AvxLanes>, "avx");
#endif
}

TEST(DirectSums, ExtremeEntriesEqualAPlainScanOnEveryLaneType) {
    check_extremes<ScalarLanes>(plain_kernels::extreme_entry<ScalarLanes, true>,
                                plain_kernels::extreme_entry<ScalarLanes, false>, "scalar");
#if defined(TARVIK_SIMD_X86)
    check_extremes<Sse2Lanes>(plain_kernels::extreme_entry<Sse2Lanes, true>,
                              plain_kernels::extreme_entry<Sse2Lanes, false>, "sse2");
    if (processor_runs_avx())
        check_extremes<AvxLanes>(avx_kernels::extreme_entry<AvxLanes, true>,
                                 avx_kernels::extreme_entry<AvxLanes, false>, "avx");
#endif
}
