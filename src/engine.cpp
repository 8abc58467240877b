// The engine unit: Poisson probabilities and the direct and FFT-accelerated
// engines over raw arrays (see engine.h).
//
// Floating point. While an engine runs it holds the x86 flush-to-zero and
// denormals-are-zero modes (FlushToZero) and restores the caller's mode on
// every way out, an exception included; Poisson rows hold only terms
// in the normal range (grid_term), on every processor. A product or sum that
// would be subnormal then becomes +0, and no time goes to subnormal numbers;
// each such contribution lies below 2^-1022 in the engine's units. So that
// tiny probabilities keep their relative accuracy all the same, the sources
// of a step whose largest entry lies below kRescaleBelow are multiplied by an
// exact power of two, whose exponent the result takes off at the end
// (keep_in_range): what is flushed then lies below 2^-958 of a band's largest
// entry; so is a row whose terms that a step uses all lie below 2^-958
// (row_scale). Products by powers of two are exact, so wherever nothing
// underflows the results are those of the unscaled arithmetic, bit for bit.
// Besides, a direct step leaves out the products that can change no count
// that matters by 2^-90 of its value (cut_row).

#include <algorithm>
#include <utility>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine.h"
#include "fft.h"
#include "simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The direct steps' blocked sums for every lane width (direct_sums.h).
namespace plain_lanes {
#include "direct_sums.h"
}
#if defined(TARVIK_SIMD_X86)
TARVIK_AVX_BEGIN
namespace avx_lanes {
#include "direct_sums.h"
}
TARVIK_AVX_END
#endif

// The facts that the header states for the R code's cost model.
static_assert(DBL_MIN_EXP - 1 == -TARVIK_NORMAL_BITS, "doubles are normal down to 2^-1022");
#if defined(TARVIK_SIMD_X86)
static_assert(6 * AvxLanes::width == TARVIK_BLOCK_TARGETS, "a block is six registers of lanes");
#endif

namespace {

const int kSmallStep = TARVIK_SMALL_STEP;

// stirlerr(k) = log(k!) - (k + 1/2) log(k) + k - log(2 pi) / 2, k = 1 ... 30,
// correctly rounded (evaluated with 300-bit arithmetic).
const double kStirlingError[31] = {
    0.0,
    0.0810614667953272582197, 0.0413406959554092940938, 0.0276779256849983391488,
    0.0207906721037650931115, 0.0166446911898211921632, 0.0138761288230707479987,
    0.0118967099458917700951, 0.0104112652619720964975, 0.00925546218271273291773,
    0.00833056343336287125647, 0.00757367548795184079497, 0.00694284010720952986566,
    0.00640899418800420706844, 0.00595137011275884773562, 0.00555473355196280137104,
    0.00520765591960964044072, 0.00490139594843473786072, 0.00462915374933402859243,
    0.00438556024923232426829, 0.00416631969199692245746, 0.00396795421864085961729,
    0.00378761806844443457787, 0.00362296022468309470738, 0.00347202138297876696295,
    0.00333315563672809287581, 0.00320497022805503801118, 0.00308627868260877706326,
    0.00297606398355040882602, 0.00287344936235246638755, 0.00277767492975269360359};

// stirlerr(k) for a whole k >= 1: the table up to 30, beyond it Stirling's
// series 1/(12k) - 1/(360k^3) + 1/(1260k^5) - 1/(1680k^7) + 1/(1188k^9),
// cut where the first term left out is below 3e-17 (so below 1e-16 of
// every exponent it enters).
double stirlerr(double k) {
    if (k <= 30) return kStirlingError[static_cast<int>(k)];
    const double s0 = 1.0 / 12, s1 = 1.0 / 360, s2 = 1.0 / 1260, s3 = 1.0 / 1680, s4 = 1.0 / 1188;
    const double k2 = k * k;
    if (k > 500) return (s0 - s1 / k2) / k;
    if (k > 80) return (s0 - (s1 - s2 / k2) / k2) / k;
    if (k > 35) return (s0 - (s1 - (s2 - s3 / k2) / k2) / k2) / k;
    return (s0 - (s1 - (s2 - (s3 - s4 / k2) / k2) / k2) / k2) / k;
}

// bd0(x, mu) = x log(x / mu) + mu - x >= 0 for x >= 0, mu > 0, with a small
// relative error. With v = (x - mu) / (x + mu),
//   x log(x / mu) = 2x (v + v^3/3 + v^5/5 + ...),   mu - x = -v (x + mu),
// so bd0 = (x - mu) v + 2x (v^3/3 + v^5/5 + ...): for |v| < 1/2 this series,
// summed until a term no longer changes the sum (at most about 26 terms),
// avoids the cancellation of the direct form, which is used beyond, where
// x log(x / mu) is at most 2.5 times bd0.
double bd0(double x, double mu) {
    const double d = x - mu;
    if (std::fabs(d) < 0.5 * (x + mu)) {
        double v = d / (x + mu);
        double s = d * v;
        double term = 2 * x * v;
        v *= v;
        for (int j = 1; j < 200; ++j) {
            term *= v;
            const double next = s + term / (2 * j + 1);
            if (next == s) break;
            s = next;
        }
        return s;
    }
    return x * std::log(x / mu) + mu - x;
}

// ------------------------------------------------- results far below 1 ----

// log 2 split for exact products e * kLn2Hi (|e| < 2^20): kLn2Hi + kLn2Lo is
// log 2 to about 1e-26.
const double kLn2Hi = 6.93147180369123816490e-01;
const double kLn2Lo = 1.90821492927058770002e-10;
const double kLog2Pi = 1.83787706640934548356;  // log(2 pi)

// e log 2 for a whole e, rounded once.
double times_ln2(double e) { return e * kLn2Hi + e * kLn2Lo; }

// log dpois(k, lambda) for a whole k >= 0 and a finite lambda > 0 (or k = 0),
// in poisson_term's saddle-point form: an absolute error of a few units of
// 1e-16 times (1 + |result|).
double log_poisson(double k, double lambda) {
    if (k == 0) return -lambda;
    return -stirlerr(k) - bd0(k, lambda) - 0.5 * (kLog2Pi + std::log(k));
}

// log dpois(n, n), the divisor of every result.
double log_poisson_at_mean(int n) { return n == 0 ? 0.0 : log_poisson(n, n); }

// dpois(k, lambda) for lambda != 0 and a whole k >= 0, in the saddle-point
// form
//   dpois(k, lambda) = exp(-stirlerr(k) - bd0(k, lambda)) / sqrt(2 pi k),  k >= 1,
//   dpois(0, lambda) = exp(-lambda),
// whose exponent is formed without cancellation: its absolute error, and so
// the relative error of the result, is a few units of 1e-16 times
// (1 + |exponent|), at every k and lambda. A negative, infinite or NaN lambda
// gives NaN.
double poisson_term(double k, double lambda) {
    if (!(lambda > 0 && lambda <= std::numeric_limits<double>::max()))
        return std::numeric_limits<double>::quiet_NaN();
    if (k == 0) return std::exp(-lambda);
    const double kInvSqrt2Pi = 0.398942280401432677939946059934;
    return kInvSqrt2Pi * std::exp(-stirlerr(k) - bd0(k, lambda)) / std::sqrt(k);
}

}  // namespace

// dpois(k, lambda) (engine.h): lambda = 0 is the variable that is 0 with
// certainty; a NaN lambda counts as non-zero and gives NaN.
double poisson_prob(double k, double lambda) {
    if (lambda != 0) return poisson_term(k, lambda);
    return k == 0 ? 1.0 : 0.0;
}

// The smallest power of two not less than TARVIK_TRANSFORM_SPAN w, for
// w >= 1, at most 2^30 (a wider step exceeds every size limit anyway, so the
// engine refuses it).
int transform_length(int w) {
    long long N = 1;
    while (N < static_cast<long long>(TARVIK_TRANSFORM_SPAN) * w && N < (1LL << 30)) N <<= 1;
    return static_cast<int>(N);
}

namespace {

// Scratch length of the FFT engine: 0 when m < 2 or no step width
//   w_i = trunc(upper[i+1] - lower[i] - 1),   i = 0 ... m-2,
// (lower[0] read as a0) is positive; otherwise transform_length(max w_i).
int scratch_length(int m, double a0, const double* lower, const double* upper) {
    if (m < 2) return 0;
    int widest = 0;
    for (int i = 0; i + 1 < m; ++i)
        widest = std::max(widest, static_cast<int>(upper[i + 1] - (i == 0 ? a0 : lower[i]) - 1));
    return widest > 0 ? transform_length(widest) : 0;
}

// ------------------------------------------------------- floating point ----

// Holds the flush-to-zero (bit 15) and denormals-are-zero (bit 6) bits of
// MXCSR set for its lifetime, and restores MXCSR as it found it, status flags
// included, when it ends, on every way out. Subnormal results then become +0
// and subnormal operands read as 0, which spares the processor's slow path
// for them. Without SSE2 it does nothing.
class FlushToZero {
  public:
#if defined(__SSE2__)
    FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~FlushToZero() { _mm_setcsr(saved_); }
#else
    FlushToZero() : saved_(0) {}
#endif
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

  private:
    unsigned saved_;
};

// A band whose largest entry lies below this is scaled up, so that its
// products with Poisson terms in the normal range lose nothing that matters
// against that entry: only those below 2^-958 of it can be flushed.
const double kRescaleBelow = std::ldexp(1.0, -64);

// ------------------------------------------------------ interrupt clock ----

// Work between two interrupt checks, in estimated nanoseconds: about 2 ms.
const double kCheckEvery = 2e6;
// Estimated cost of one multiply-add of a direct sum, of one Poisson term,
// and of a transform per N log2 N, in nanoseconds; only the order matters.
const double kMaddCost = 0.1;
const double kTermCost = 40;
const double kButterflyCost = 8;

struct Clock {
    double work;          // estimated work since the last check
    InterruptCheck check; // may be null: nothing to check
};

// Adds ns to the clock and runs the check once kCheckEvery is reached.
void tick(Clock* clock, double ns) {
    clock->work += ns;
    if (clock->work >= kCheckEvery) {
        clock->work = 0;
        if (clock->check) clock->check();
    }
}

// ---------------------------------------------------------- Poisson rows ----

// Whether every Poisson term at mean lambda is a finite number: lambda = 0
// (certainly 0) or a finite positive mean. A negative, infinite or NaN mean
// makes the terms NaN, and those steps keep the term-by-term loops, which
// carry NaN through every product exactly as the terms meet it.
bool finite_terms(double lambda) {
    return lambda == 0 || (lambda > 0 && lambda <= std::numeric_limits<double>::max());
}

// Range of the non-zero entries of a tabulated Poisson row.
struct TermRange {
    int lo;  // first non-zero entry
    int hi;  // last non-zero entry; hi < lo when there is none
};

// The saddle-point term of a Poisson row for count d: poisson_prob(d, lambda)
// when it is a normal double, else +0 (the product of a subnormal term with
// any count probability would be subnormal: flushed to zero while an engine
// runs).
double row_term(int d, double lambda) {
    const double v = poisson_prob(static_cast<double>(d), lambda);
    return v >= DBL_MIN ? v : 0.0;
}


// The sums of one direct step, for the targets T = t0 ... t1:
//   out[T - t0] = sum_k P[k] * pois[T - k],
// over the sources k = k_lo ... k_hi with T - k in lo ... hi (the non-zero
// range of pois), in increasing k, each sum starting from +0.0. Only
// pois[lo ... hi] is read, and P up to t1 - lo, where it must be 0 above
// k_hi (a direct step finds k_hi among the sources up to there).
//
// These are the step's sums over all sources s ... T, whenever every P[k] in
// s ... T is finite and zero outside k_lo ... k_hi, and every pois[d] is finite:
// each term left out is a finite value times +0, a signed zero, and a sum
// that starts at +0.0 is never -0, so adding a signed zero leaves it as it
// is. Blocks of 6, 12 or 24 targets (scalar, SSE2 or AVX lanes, as
// simd_level() allows) take the row's terms together, target by target with
// the sources in the same order; the terms a block adds beyond a target's
// own sources (at the band's edges) are such zeros too, so every path gives
// the same bits. A last block that would run past t1 is moved back to end at
// t1, so that some targets are summed twice, to the same values.
void direct_sums(const double* P, int k_lo, int k_hi, const double* pois, TermRange r, int t0,
                 int t1, double* out) {
    if (t1 < t0) return;
    if (k_hi < k_lo || r.hi < r.lo) {
        std::fill(out, out + (t1 - t0 + 1), 0.0);
        return;
    }
    const int count = t1 - t0 + 1;
    const SimdLevel level = simd_level();
#if defined(TARVIK_SIMD_X86)
    if (level == kSimdAvx && count >= 6 * AvxLanes::width) {
        avx_lanes::sum_blocks<AvxLanes>(P, k_lo, k_hi, pois, r.lo, r.hi, t0, t1, out);
        return;
    }
    if (level >= kSimdSse2 && count >= 6 * Sse2Lanes::width) {
        plain_lanes::sum_blocks<Sse2Lanes>(P, k_lo, k_hi, pois, r.lo, r.hi, t0, t1, out);
        return;
    }
#endif
    if (count >= 6 * ScalarLanes::width) {
        plain_lanes::sum_blocks<ScalarLanes>(P, k_lo, k_hi, pois, r.lo, r.hi, t0, t1, out);
        return;
    }
    (void)level;
    for (int T = t0; T <= t1; ++T) {
        const int kb = std::max(k_lo, T - r.hi);
        const int ke = std::min(k_hi, T - r.lo);
        double acc = 0.0;
        for (int k = kb; k <= ke; ++k) acc += P[k] * pois[T - k];
        out[T - t0] = acc;
    }
}


// The first and last k in from ... to with P[k] != 0, or {to + 1, to} when
// there is none (also when to < from).
void nonzero_span(const double* P, int from, int to, int& first, int& last) {
    while (from <= to && P[from] == 0) ++from;
    while (to >= from && P[to] == 0) --to;
    first = from;
    last = to;
    if (first > last) {
        first = to + 1;
        last = to;
    }
}

// Rows whose terms that a step uses all lie below this are scaled up: only
// then can a product with the band's largest entry (at least
// kRescaleBelow) fall below the normal range.
const double kScaleRowBelow = std::ldexp(1.0, -958);

// The largest exponent by which a row is scaled up. Rows whose terms lie
// further below are taken as 0: every product of theirs lies below
// 2^-(2^30) of the band's largest entry. Means and lengths that keep the
// engines' contract (lengths adding up to 1, n <= TARVIK_MAX_N) stay within
// it but for steps that take the count up by more than about 10^7 in a
// time of less than 10^-100. Bounded so, the scale of a description of up
// to 2^31 steps fits a long long.
const int kRowScaleLimit = 1 << 30;

// The row_scale of a row whose terms are taken as 0.
const int kRowBelowRange = -1;

// The exponent k by which the Poisson row at mean lambda is scaled up for a
// step whose products use its terms d_lo ... d_hi only, where these all lie
// below kScaleRowBelow (a band far from the mean of its step), 0 otherwise,
// and kRowBelowRange where k would exceed kRowScaleLimit. They then lie on
// one side of the mode, so the largest is term d_hi (below the mode) or d_lo
// (above it), and 2^k times it lies in [1/2, 1). Without it such a step's
// products would be flushed to zero, as the band's would without
// keep_in_range.
int row_scale(double lambda, int d_lo, int d_hi) {
    if (d_hi < d_lo || !(lambda > 0 && lambda <= std::numeric_limits<double>::max())) return 0;
    const double mode = std::floor(lambda);
    if (mode >= d_lo && mode <= d_hi) return 0;
    const double l = log_poisson(mode > d_hi ? d_hi : d_lo, lambda);
    if (l >= std::log(kScaleRowBelow)) return 0;
    const double k = -std::floor(l / (kLn2Hi + kLn2Lo)) - 1;
    return k <= kRowScaleLimit ? static_cast<int>(k) : kRowBelowRange;
}

// pois[d] = dpois(d, lambda) 2^k for d = d_lo ... d_hi where that is a normal
// double (k = row_scale(lambda, d_lo, d_hi) > 0), from the largest on (each
// term from its log, log_poisson) to the first one below the normal range;
// below the range entries 0 ... d_lo-1 are +0 where d_lo is above the mode.
// Returns the non-zero range, within d_lo ... d_hi.
TermRange tabulate_scaled(double lambda, int d_lo, int d_hi, int k, double* pois) {
    const double shift = times_ln2(k);
    const bool below = std::floor(lambda) > d_hi;
    TermRange r = {below ? d_hi + 1 : d_lo, below ? d_hi : d_lo - 1};
    for (int d = below ? d_hi : d_lo; below ? d >= d_lo : d <= d_hi; d += below ? -1 : 1) {
        const double v = std::exp(log_poisson(d, lambda) + shift);
        if (!(v >= DBL_MIN)) break;
        pois[d] = v;
        if (below) r.lo = d; else r.hi = d;
    }
    if (below) std::fill(pois, pois + r.lo, 0.0);
    return r;
}

// Terms of a Poisson row between two saddle-point terms (row_term) come from
// the one nearer the mode by the ratio of consecutive terms: each ratio adds
// about one rounding, so no term strays by more than about kAnchorEvery
// roundings from its saddle-point value, which itself is correct to a few
// roundings times (1 + |log term|).
const int kAnchorEvery = 16;

// |count - grid| modulo kAnchorEvery for whole doubles: exact where both lie
// below 2^53; beyond that (a mean far above any count, every term of its row
// below the normal range) merely defined, where a conversion of the mean to
// an integer type would not be.
int anchor_offset(double count, double grid) {
    return static_cast<int>(std::fmod(std::fabs(count - grid), kAnchorEvery));
}

// dpois(d, lambda) as Poisson rows hold it, for a whole d >= 0 and a lambda
// with finite_terms(lambda), lambda > 0: the saddle-point term (row_term) at
// the counts d = mode + j kAnchorEvery, mode = floor(lambda), and between
// them, from the one nearer the mode,
//   dpois(d - 1) = dpois(d) d / lambda (below the mode),
//   dpois(d + 1) = dpois(d) lambda / (d + 1) (above it);
// +0 where that is below the normal range. It depends on d and lambda alone,
// so rows of any reach agree term by term.
double grid_term(int d, double lambda) {
    const double mode = std::floor(lambda);
    const int k = anchor_offset(d, mode);
    double v = row_term(d >= mode ? d - k : d + k, lambda);
    if (d >= mode) {
        for (int j = d - k + 1; j <= d; ++j) v = v * (lambda / j);
    } else {
        for (int j = d + k - 1; j >= d; --j) v = v * ((j + 1) / lambda);
    }
    return v >= DBL_MIN ? v : 0.0;
}

// pois[d] = grid_term(d, lambda) for d = 0 ... d_max, for a lambda with
// finite_terms(lambda), computing only the non-zero run, outward from the
// mode floor(lambda) (or d_max, below it). The terms fall away from the mode,
// so the first one below the normal range ends each side: below it the
// entries are written as 0 with fill_all only; above it the end sets
// *complete (every later entry is +0, also for lambda = 0, whose row is
// 1, 0, 0, ...) and, with fill_all, the rest of the row up to d_max is written
// as 0. Returns the range of the non-zero entries, which is all that is read
// of a row tabulated without fill_all.
TermRange tabulate_poisson(double lambda, int d_max, bool fill_all, double* pois,
                           bool* complete = nullptr) {
    TermRange r = {0, -1};
    if (complete) *complete = false;
    if (d_max < 0) return r;
    if (lambda == 0) {
        pois[0] = 1.0;
        if (fill_all) std::fill(pois + 1, pois + d_max + 1, 0.0);
        if (complete) *complete = true;
        r.hi = 0;
        return r;
    }
    const double grid = std::floor(lambda);
    const int mode = grid < d_max ? static_cast<int>(grid) : d_max;
    const double top = grid_term(mode, lambda);
    if (top == 0) {
        // Only possible where the mode was cut at d_max below a rising run.
        if (fill_all) std::fill(pois, pois + d_max + 1, 0.0);
        return r;
    }
    pois[mode] = top;
    int lo = mode;
    // phase = (grid - d) mod kAnchorEvery; grid >= mode >= d here.
    int phase = anchor_offset(mode, grid);
    for (int d = mode - 1; d >= 0; --d) {
        if (++phase == kAnchorEvery) phase = 0;
        const double v = phase == 0 ? row_term(d, lambda) : pois[d + 1] * ((d + 1) / lambda);
        if (!(v >= DBL_MIN)) break;
        pois[d] = v;
        lo = d;
    }
    if (fill_all) std::fill(pois, pois + lo, 0.0);
    int hi = mode;
    // phase = (d - grid) mod kAnchorEvery; the loop runs only where mode = grid.
    phase = 0;
    for (int d = mode + 1; d <= d_max; ++d) {
        if (++phase == kAnchorEvery) phase = 0;
        const double v = phase == 0 ? row_term(d, lambda) : pois[d - 1] * (lambda / d);
        if (!(v >= DBL_MIN)) {
            if (complete) *complete = true;
            break;
        }
        pois[d] = v;
        hi = d;
    }
    if (fill_all) std::fill(pois + hi + 1, pois + d_max + 1, 0.0);
    r.lo = lo;
    r.hi = hi;
    return r;
}

// Poisson rows of recent steps. A row depends only on the mean and on how far
// it reaches, and the steps of a description often come back to a few means
// (the Kolmogorov-Smirnov descriptions to a handful), so rows are kept and
// handed out again for a bitwise equal mean: the same doubles as a fresh
// tabulation, without its exponentials.
const int kRowSlots = 64;

struct RowSlot {
    double lambda;
    int reach;      // entries 0 ... reach hold the row; -1: slot empty
    bool complete;  // every entry past the row is +0
    TermRange r;    // non-zero entries
    double deficit; // row_deficit of the row
    double* row;    // capacity entries
    long last_use;
};

struct RowCache {
    RowSlot slot[kRowSlots];
    int slots;      // slots laid out: no more than the steps of a description
    int used;       // slots 0 ... used - 1 have held a row
    int capacity;   // entries per slot row
    long clock;
    int last;       // the slot of the last hit
    double* spare;  // a row of spare_length entries, for rows no slot holds
};

// The slots a description of `steps` steps can use: one a step at most.
int row_slots(int steps) { return std::max(1, std::min(kRowSlots, steps)); }

// Doubles that init_rows lays out: a spare row of spare_length entries and
// row_slots(steps) rows of slot_length.
std::size_t row_store_length(int spare_length, int slot_length, int steps) {
    return static_cast<std::size_t>(spare_length) +
           static_cast<std::size_t>(row_slots(steps)) * slot_length;
}

// Lays the spare row and the slots out in store (row_store_length doubles).
void init_rows(RowCache& c, double* store, int spare_length, int slot_length, int steps) {
    c.spare = store;
    store += spare_length;
    c.slots = row_slots(steps);
    c.used = 0;
    c.capacity = slot_length;
    c.clock = 0;
    c.last = 0;
    for (int i = 0; i < c.slots; ++i) {
        RowSlot& t = c.slot[i];
        t.row = store + static_cast<std::size_t>(i) * slot_length;
        t.deficit = 0;
        t.reach = -1;
        t.lambda = 0;
        t.complete = false;
        t.r.lo = 0;
        t.r.hi = -1;
        t.last_use = 0;
    }
}

// Terms below this fraction of a Poisson row's largest add nothing that
// matters to the row's sum (at most about 2^-60 of it in all).
const double kTailNegligible = std::ldexp(1.0, -70);
// Rows of larger means are not summed: their steps are few and costly, so
// the drift below stays small against their own round-off.
const double kDeficitMeanLimit = 1024;

// The rounding drift of the Poisson row at mean lambda:
//   deficit = sum_d grid_term(d, lambda) - 1
// over the terms from kTailNegligible of the largest (at the mode) up, in
// increasing d, with Neumaier's compensation (the sum's own error is a few
// units of 1e-32). It depends on lambda alone: the terms come from a row
// tabulated up to reach with non-zero range r (the others there are 0), and
// those beyond reach are computed as rows hold them (grid_term). 0 for
// lambda = 0, above kDeficitMeanLimit and for a mean whose terms are not
// finite.
//
// Why: every term is correct to a few roundings, but a description uses the
// same rows again and again, so their errors do not average out: a step
// multiplies the distribution inside a band by about 1 + deficit (exactly so
// where the distribution is flat over the row's reach), and over m steps the
// result drifts by the sum of the deficits, about m 1e-16, where the random
// part of the rounding grows only as sqrt(m) 1e-16. The engines divide that
// sum out of the result.
double row_deficit(double lambda, const double* row, TermRange r, int reach) {
    if (!(lambda > 0 && lambda <= kDeficitMeanLimit)) return 0.0;
    const int mode = static_cast<int>(std::floor(lambda));
    const auto term = [&](int d) {
        return d > reach ? grid_term(d, lambda) : d >= r.lo && d <= r.hi ? row[d] : 0.0;
    };
    const double tail = term(mode) * kTailNegligible;
    int lo = mode;
    while (lo > 0 && term(lo - 1) >= tail) --lo;
    double sum = 0, carry = 0;
    for (int d = lo;; ++d) {
        const double x = term(d);
        if (d > mode && x < tail) break;
        const double t = sum + x;
        carry += sum >= x ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    // sum - 1 is exact: sum lies within a factor 2 of 1.
    return (sum - 1) + carry;
}

// A row holding grid_term(d, lambda), as tabulate_poisson gives it, for
// d = 0 ... d_max (d_max >= 0, finite_terms(lambda)), with *r set to its
// non-zero range within 0 ... d_max (all that may be read of it), and
// *deficit set to row_deficit(lambda)
// (where the step reaches less far than the row, the terms it leaves out
// carry mass out of the band, not rounding). The row comes
// from a slot when one holds the mean and reaches far enough; otherwise it is
// tabulated into a free or else the least recently used slot, or, when it
// would not fit there, into the spare row. A slot's row reaches twice as far
// as the step asks (as far as the slot allows), so that steps whose reach
// grows one count at a time, as at the ends of a Kolmogorov-Smirnov
// description, tabulate a mean a few times, not once a step. Tabulations are
// charged to the clock.
const double* poisson_row(RowCache& c, double lambda, int d_max, TermRange* r, double* deficit,
                          Clock* clock) {
    ++c.clock;
    // From the slot of the last hit on: steps often repeat their mean.
    for (int j = 0; j < c.used; ++j) {
        const int i = c.last + j < c.used ? c.last + j : c.last + j - c.used;
        RowSlot& t = c.slot[i];
        if (t.reach >= 0 && t.lambda == lambda && (t.complete || t.reach >= d_max)) {
            t.last_use = c.clock;
            c.last = i;
            *r = t.r;
            *deficit = t.deficit;
            // Entries past d_max are not read: a step's targets lie at most
            // d_max above its sources.
            if (r->hi > d_max) r->hi = d_max;
            if (r->lo > r->hi) {
                r->lo = 0;
                r->hi = -1;
            }
            return t.row;
        }
    }
    RowSlot* oldest = &c.slot[0];
    if (c.used < c.slots) {
        oldest = &c.slot[c.used++];
    } else {
        for (int i = 1; i < c.slots; ++i)
            if (c.slot[i].last_use < oldest->last_use) oldest = &c.slot[i];
    }
    if (c.capacity > 0) {
        RowSlot& t = *oldest;
        const int reach = static_cast<int>(
            std::min<long long>(2LL * d_max + 8, static_cast<long long>(c.capacity) - 1));
        bool complete = false;
        TermRange got = tabulate_poisson(lambda, reach, false, t.row, &complete);
        tick(clock, kTermCost * (got.hi - got.lo + 1));
        if (complete || reach >= d_max) {
            t.lambda = lambda;
            t.reach = reach;
            t.complete = complete;
            t.r = got;
            t.deficit = row_deficit(lambda, t.row, got, reach);
            t.last_use = c.clock;
            c.last = static_cast<int>(&t - c.slot);
            *deficit = t.deficit;
            if (got.hi > d_max) got.hi = d_max;
            if (got.lo > got.hi) {
                got.lo = 0;
                got.hi = -1;
            }
            *r = got;
            return t.row;
        }
        t.reach = -1;
    }
    *r = tabulate_poisson(lambda, d_max, false, c.spare);
    tick(clock, kTermCost * (r->hi - r->lo + 1));
    *deficit = row_deficit(lambda, c.spare, *r, d_max);
    return c.spare;
}

// ----------------------------------------------------------------- steps ----

// Products below this fraction of a target's value are left out of its sum.
const double kNegligible = std::ldexp(1.0, -TARVIK_NEGLIGIBLE_BITS);

// Multiplies P[from ... to] by the power of two 2^e that puts their largest
// entry, *largest, in [1/2, 1) when it is positive and below kRescaleBelow,
// and adds e to *scale (the distribution then holds 2^scale times the
// probabilities) and updates *largest. Products by a power of two are exact.
void keep_in_range(double* P, int from, int to, double* largest, long long* scale) {
    if (!(*largest > 0) || *largest >= kRescaleBelow) return;
    int e;
    std::frexp(*largest, &e);
    // A subnormal largest entry (no flush-to-zero on this processor) has
    // e down to -1073; 2^1022 is the largest factor that is a normal double.
    const int up = std::min(-e, 1022);
    const double factor = std::ldexp(1.0, up);
    for (int c = from; c <= to; ++c) P[c] *= factor;
    *largest *= factor;
    *scale += up;
}

// The largest (kLargest) or least of P[from ... to], from start, on the
// widest lanes simd_level() allows (extreme_entry in direct_sums.h) where
// the entries fill them eight times at least; fewer go on one lane.
template <bool kLargest>
double extreme_entry(const double* P, int from, int to, double start) {
#if defined(TARVIK_SIMD_X86)
    const SimdLevel level = simd_level();
    const int count = to - from + 1;
    if (level == kSimdAvx && count >= 8 * AvxLanes::width)
        return avx_lanes::extreme_entry<AvxLanes, kLargest>(P, from, to, start);
    if (level >= kSimdSse2 && count >= 8 * Sse2Lanes::width)
        return plain_lanes::extreme_entry<Sse2Lanes, kLargest>(P, from, to, start);
#endif
    return plain_lanes::extreme_entry<ScalarLanes, kLargest>(P, from, to, start);
}

// The largest of P[from ... to] (0 for none); NaN entries are passed over.
double largest_entry(const double* P, int from, int to) {
    return extreme_entry<true>(P, from, to, 0.0);
}

// The least of P[from ... to] (+inf for none), for finite entries.
double least_entry(const double* P, int from, int to) {
    return extreme_entry<false>(P, from, to, std::numeric_limits<double>::infinity());
}

// The row of a direct step with its negligible tails cut. Every product
// P[k] * row[T - k] of a sum is >= 0, so a target's sum is at least any one
// of its products; L, the least of such lower bounds over the targets that
// matter (keep_from ... keep_to: those a later step or the result reads), takes
// one product per target, at the row's mode where the source exists. A term
// below tau = kNegligible L / max P can only make products below kNegligible
// times the value of each such target, so the tails of the row beyond the
// last terms >= tau on either side of the mode (where the row falls
// monotonically) are dropped: *r is narrowed (the sums read only the terms
// of *r, so the row itself is left as it is). With S
// terms per sum, a target that matters then moves by at most S kNegligible of
// its value per step, m S 2^-90 over m steps. Targets without any product are
// exactly 0 with or without the cut; a lower bound that is 0 (a zero entry,
// or an underflow) keeps the row whole. largest is the largest of
// P[k_lo ... k_hi].
void cut_row(const double* P, int k_lo, int k_hi, double largest, const double* row, TermRange* r,
             double lambda, int keep_from, int keep_to) {
    if (k_hi < k_lo || r->hi < r->lo || keep_from > keep_to || !(largest > 0)) return;
    const int mode = static_cast<int>(std::min(std::max(std::floor(lambda), static_cast<double>(r->lo)),
                                               static_cast<double>(r->hi)));
    const double inf = std::numeric_limits<double>::infinity();
    double bound = inf;
    // Targets T whose source T - mode lies in k_lo ... k_hi: P[T - mode] row[mode].
    const int in_lo = std::max(keep_from, k_lo + mode), in_hi = std::min(keep_to, k_hi + mode);
    if (in_lo <= in_hi) {
        bound = least_entry(P, in_lo - mode, in_hi - mode) * row[mode];
        if (!(bound > 0)) return;
    }
    // The others: the source nearest to T - mode.
    for (int T = keep_from; T <= keep_to; ++T) {
        if (T == in_lo && in_lo <= in_hi) T = in_hi + 1;
        if (T > keep_to) break;
        const int kb = std::max(k_lo, T - r->hi), ke = std::min(k_hi, T - r->lo);
        if (kb > ke) continue;
        const int k = std::min(std::max(T - mode, kb), ke);
        const double v = P[k] * row[T - k];
        if (!(v > 0)) return;
        bound = std::min(bound, v);
    }
    if (bound == inf) return;
    const double tau = bound / largest * kNegligible;
    // The last d >= mode with row[d] >= tau, and the first d <= mode.
    int lo = mode, hi = r->hi;
    while (lo < hi) {
        const int mid = hi - (hi - lo) / 2;
        if (row[mid] >= tau) lo = mid; else hi = mid - 1;
    }
    const int new_hi = lo;
    lo = r->lo;
    hi = mode;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (row[mid] >= tau) hi = mid; else lo = mid + 1;
    }
    r->lo = lo;
    r->hi = new_hi;
}

// One direct step, shared by both engines: for the targets T = t0 ... t1
// (t0 >= s),
//   out[T - t0] = sum_{k = s}^{T} P[k] * dpois(T - k, lambda),   k rising,
// each sum starting from +0.0; the targets keep_from ... keep_to are those
// that a later step or the result reads. With blocked (every P[k] and every
// term a finite number) the terms come from one Poisson row, cut to the terms
// that matter for those targets (cut_row), and the sums from direct_sums, in
// chunks of targets small enough for the clock to tick about every
// kCheckEvery: each target gets the same products in the same order, only
// products with an exact zero factor left out, or a row term below the
// normal range (a subnormal product), or one cut as negligible. The cut
// depends only on P, the row and the targets that matter, so both engines
// make the same sums, and the row's deficit (row_deficit) is added to *drift.
// Where every term that the step's products use lies far below the normal
// range (row_scale), the row is 2^k dpois instead (tabulate_scaled), k is
// added to *scale and no deficit to *drift. Otherwise the sums run term by
// term with poisson_prob, which carries NaN through every product. Where
// growth is given, *growth is set to a factor by which an absolute error of
// the sources may grow into the targets: the power of two of keep_in_range
// times the sum of the row's terms that the sums read.
void direct_step(double* P, int s, int t0, int t1, int keep_from, int keep_to, double lambda,
                 bool blocked, RowCache& rows, double* out, long long* scale, double* drift,
                 Clock* clock, double* growth = nullptr) {
    if (growth) *growth = 1;
    if (!blocked) {
        for (int T = t0; T <= t1; ++T) {
            double acc = 0.0;
            for (int k = s; k <= T; ++k) acc += P[k] * poisson_prob(static_cast<double>(T - k), lambda);
            out[T - t0] = acc;
            tick(clock, kTermCost * (T - s + 1));
        }
        return;
    }
    TermRange r = {0, -1};
    double deficit = 0;
    // The terms that the step's products use: from the sources P[s_lo ... s_hi]
    // to the targets t0 ... t1.
    int s_lo, s_hi;
    nonzero_span(P, s, t1, s_lo, s_hi);
    const int d_lo = std::max(0, t0 - s_hi), d_hi = t1 - s_lo;
    const int row_exponent = row_scale(lambda, d_lo, d_hi);
    const double* row = rows.spare;
    if (row_exponent == kRowBelowRange) {
        // Every product below the range: targets of 0 (r stays empty).
    } else if (row_exponent > 0) {
        r = tabulate_scaled(lambda, d_lo, d_hi, row_exponent, rows.spare);
        tick(clock, kTermCost * (r.hi - r.lo + 1));
        *scale += row_exponent;
    } else if (t1 >= s) {
        row = poisson_row(rows, lambda, t1 - s, &r, &deficit, clock);
    }
    *drift += deficit;
    int k_lo, k_hi;
    nonzero_span(P, s, t1 - r.lo, k_lo, k_hi);
    double largest = largest_entry(P, k_lo, k_hi);
    const long long scale_before = *scale;
    keep_in_range(P, k_lo, k_hi, &largest, scale);
    cut_row(P, k_lo, k_hi, largest, row, &r, lambda, std::max(keep_from, t0), std::min(keep_to, t1));
    if (growth) {
        double mass = 0;
        for (int d = r.lo; d <= r.hi; ++d) mass += row[d];
        *growth = std::ldexp(mass, static_cast<int>(*scale - scale_before));
    }
    const double per_target =
        kMaddCost * std::max(1, std::min(k_hi - k_lo + 1, r.hi - r.lo + 1));
    const int chunk = std::max(64, static_cast<int>(std::min(kCheckEvery / per_target, 1e9)));
    for (int c0 = t0; c0 <= t1; c0 += chunk) {
        const int c1 = static_cast<int>(std::min<long long>(t1, static_cast<long long>(c0) + chunk - 1));
        direct_sums(P, k_lo, k_hi, row, r, c0, c1, out + (c0 - t0));
        tick(clock, per_target * (c1 - c0 + 1));
        if (c1 == t1) break;
    }
}

// One FFT step of width w >= 1 on the window W = P[0 ... N-1],
// N = transform_length(w):
//   W[j] <- sum_{t=0}^{j} W[t] * dpois(j - t, lambda),   j = 0 ... w-1,
// as the circular convolution of W with the kernel dpois(0 ... w-1, lambda)
// (a Poisson row, or poisson_prob for a mean with NaN terms) padded with
// zeros; then W[w ... N-1] <- 0. The convolution is the linear one when W
// holds at most w non-zero entries at its start, as the engine keeps it.
// kernel, work and kernel_im are scratch of N doubles. The kernel's
// row_deficit is added to *drift; a kernel whose terms all lie far below the
// normal range is 2^k dpois instead (row_scale), and k is added to *scale.
void fft_step(double* W, int w, double lambda, double* kernel, double* work, double* kernel_im,
              long long* scale, double* drift, Clock* clock) {
    const int N = transform_length(w);
    std::fill(work, work + N, 0.0);
    std::fill(kernel_im, kernel_im + N, 0.0);
    std::fill(kernel + w, kernel + N, 0.0);
    const int row_exponent = row_scale(lambda, 0, w - 1);
    if (row_exponent == kRowBelowRange) {
        std::fill(kernel, kernel + w, 0.0);
    } else if (row_exponent > 0) {
        tabulate_scaled(lambda, 0, w - 1, row_exponent, kernel);
        *scale += row_exponent;
    } else if (finite_terms(lambda)) {
        *drift += row_deficit(lambda, kernel, tabulate_poisson(lambda, w - 1, true, kernel), w - 1);
    } else {
        for (int j = 0; j < w; ++j) kernel[j] = poisson_prob(static_cast<double>(j), lambda);
    }
    convolution(N, W, work, kernel, kernel_im);
    std::fill(W + w, W + N, 0.0);
    tick(clock, kButterflyCost * N * std::log2(static_cast<double>(N)));
}

// A number m 2^e beyond the range of doubles: m = 0 (then e = 0), m in
// [1/2, 1), or m = +inf or NaN (then e = 0): an unbounded or undefined sum.
struct Scaled {
    double m;
    long long e;
};

Scaled normalized(double m, long long e) {
    if (m == 0) return Scaled{0.0, 0};
    if (!(std::fabs(m) <= std::numeric_limits<double>::max())) return Scaled{m, 0};
    int x = 0;
    const double f = std::frexp(m, &x);
    return Scaled{f, e + x};
}

// Exponents of Scaled values stay within +-kExponentLimit: beyond it a value
// is taken as 0 or +inf, which keeps every exponent sum far from overflow.
const double kExponentLimit = 1e15;

// exp(l) as a Scaled, for any l: -inf (or a log below -kExponentLimit log 2)
// gives 0, +inf (or one above kExponentLimit log 2) +inf, NaN NaN.
Scaled scaled_exp(double l) {
    if (l != l) return Scaled{l, 0};
    const double e = std::floor(l / (kLn2Hi + kLn2Lo));
    if (e < -kExponentLimit) return Scaled{0.0, 0};
    if (e > kExponentLimit) return Scaled{std::numeric_limits<double>::infinity(), 0};
    return normalized(std::exp((l - e * kLn2Hi) - e * kLn2Lo), static_cast<long long>(e));
}

// *s += m 2^e, for m >= 0 (NaN makes *s NaN, +inf makes it +inf). A term
// below 2^-1100 of the sum adds nothing.
void add_scaled(Scaled* s, double m, long long e) {
    if (m == 0) return;
    Scaled t = normalized(m, e);
    if (s->m == 0) {
        *s = t;
        return;
    }
    if (!(s->m < 1) || !(t.m < 1)) {
        *s = Scaled{s->m + t.m, 0};
        return;
    }
    if (t.e > s->e) std::swap(*s, t);
    const long long gap = t.e - s->e;
    const double add = gap < -1100 ? 0.0 : std::ldexp(t.m, static_cast<int>(gap));
    *s = normalized(s->m + add, s->e);
}

// *s += exp(l), for any l (add_scaled, scaled_exp).
void add_exp(Scaled* s, double l) {
    const Scaled x = scaled_exp(l);
    add_scaled(s, x.m, x.e);
}

// log(s), -inf for 0, +inf for +inf.
double log_scaled(const Scaled& s) {
    if (s.m == 0) return -std::numeric_limits<double>::infinity();
    return std::log(s.m) + times_ln2(static_cast<double>(s.e));
}

// log(exp(a) + exp(b)) and log(exp(a) - exp(b)) (a >= b; -inf for a = b),
// for logs of any size, -inf included.
double log_add(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == -std::numeric_limits<double>::infinity()) return a;
    return a + std::log1p(std::exp(b - a));
}
double log_sub(double a, double b) {
    if (!(a > b)) return -std::numeric_limits<double>::infinity();
    if (b == -std::numeric_limits<double>::infinity()) return a;
    return a + std::log1p(-std::exp(b - a));
}

// A success probability 0 < p < 1 with its complement q (each given with its
// own relative accuracy), their logs and the odds p / q.
struct Trial {
    double p, q, lp, lq, odds;
};

Trial make_trial(double p, double q) {
    Trial t;
    t.p = p;
    t.q = q;
    // log1p of the smaller one keeps the relative accuracy of a log near 0.
    t.lp = q < 0.5 ? std::log1p(-q) : std::log(p);
    t.lq = p < 0.5 ? std::log1p(-p) : std::log(q);
    t.odds = p / q;
    return t;
}

// log dbinom(x, N, p) for whole 0 <= x <= N, in the saddle-point form
//   stirlerr(N) - stirlerr(x) - stirlerr(N - x) - bd0(x, N p) - bd0(N - x, N q)
//   + log(N / (2 pi x (N - x))) / 2,
// whose error is a few units of 1e-16 times (1 + |result|).
double log_binom_term(double x, double N, const Trial& t) {
    if (x == 0) return N * t.lq;
    if (x == N) return N * t.lp;
    return stirlerr(N) - stirlerr(x) - stirlerr(N - x) - bd0(x, N * t.p) - bd0(N - x, N * t.q) +
           0.5 * (std::log(N / (x * (N - x))) - kLog2Pi);
}

// Terms that, summed, stay below this fraction of a tail are left out.
const double kTailEnough = std::ldexp(1.0, -60);

// sum_{y >= 0} dbinom(x0 + y, N) / dbinom(x0, N) (up) or
// sum_{y >= 0} dbinom(x0 - y, N) / dbinom(x0, N) (down), for terms that fall
// from x0 on in that direction. The ratio of consecutive terms falls too, so
// once it is r < 1 the rest is at most term r / (1 - r), and the sum stops
// when that is below kTailEnough of it.
double binom_tail_ratio(double x0, double N, double odds, bool up, Clock* clock) {
    double sum = 1, term = 1, x = x0;
    for (;;) {
        if (up ? x >= N : x <= 0) break;
        const double r = up ? (N - x) / (x + 1) * odds : x / ((N - x + 1) * odds);
        term *= r;
        sum += term;
        x += up ? 1 : -1;
        if (r < 1 && term * r <= kTailEnough * sum * (1 - r)) break;
    }
    tick(clock, kTermCost * 0.1 * std::fabs(x - x0));
    return sum;
}

// log P(Bin(N, p) >= j) for whole 1 <= j <= N. Where the terms fall from j
// on, their sum; otherwise j lies at most at the mode, the tail is above
// about 1/3 and is one minus the lower tail below j, whose terms fall from
// j - 1 down.
double log_binom_upper(double j, double N, const Trial& t, Clock* clock) {
    if ((N - j) * t.odds < j + 1)
        return log_binom_term(j, N, t) + std::log(binom_tail_ratio(j, N, t.odds, true, clock));
    return std::log1p(-std::exp(log_binom_term(j - 1, N, t)) *
                      binom_tail_ratio(j - 1, N, t.odds, false, clock));
}

// log P(Bin(N, p) <= x) for whole 0 <= x <= N - 1, as log_binom_upper with
// the directions swapped.
double log_binom_lower(double x, double N, const Trial& t, Clock* clock) {
    if (x < (N - x + 1) * t.odds)
        return log_binom_term(x, N, t) + std::log(binom_tail_ratio(x, N, t.odds, false, clock));
    return std::log1p(-std::exp(log_binom_term(x + 1, N, t)) *
                      binom_tail_ratio(x + 1, N, t.odds, true, clock));
}

// What one step's sweeps over its sources add up: the exits, sum P[s] w(s),
// and a bound on how far the exact exits may lie above them, in P's units.
struct ExitSums {
    Scaled exits;
    Scaled unresolved;
};

// The exits below the lower bound (or out of an empty band), kBelow, and
// above the upper bound, kAbove, are kept apart.
const int kBelow = 0, kAbove = 1;

// Where the band's entries are known. The exact distribution inside a band
// is log-concave (a convolution of log-concave sequences cut to an
// interval, step after step), so beyond the outermost entries held to
// relative accuracy, P[lo] and P[hi] (at least 2^40 times the bound on the
// absolute error that flushed products leave), the exact entries fall at
// least as fast as between those and their inner neighbours:
//   exact P[s] <= P[hi] up_ratio^(s - hi) (s > hi),
//   exact P[s] <= P[lo] down_ratio^(lo - s) (s < lo).
// Where no entry is held so, every entry is bounded by the largest.
struct Known {
    int lo, hi;
    double p_lo, p_hi, down_ratio, up_ratio;
};

// Known for the non-zero entries P[k_lo ... k_hi] whose absolute errors are at
// most flushed.
Known known_entries(const double* P, int k_lo, int k_hi, double flushed) {
    const double held = std::ldexp(flushed, 40);
    Known k;
    k.hi = k_hi;
    while (k.hi >= k_lo && !(P[k.hi] >= held)) --k.hi;
    k.lo = k_lo;
    while (k.lo <= k.hi && !(P[k.lo] >= held)) ++k.lo;
    if (k.lo > k.hi) {
        k.lo = k_lo;
        k.hi = k_lo - 1;
        k.p_lo = k.p_hi = largest_entry(P, k_lo, k_hi) + flushed;
        k.down_ratio = k.up_ratio = 1;
        return k;
    }
    k.p_lo = P[k.lo];
    k.p_hi = P[k.hi];
    // The ratios' own rounding, widened; 1 where there is no inner neighbour.
    const double widen = 1 + std::ldexp(1.0, -30);
    // At least DBL_MIN, a ratio that flush-to-zero would make 0 (a larger
    // ratio only widens the bound).
    k.up_ratio = k.hi > k.lo ? std::min(1.0, std::max(DBL_MIN, P[k.hi] / P[k.hi - 1] * widen)) : 1;
    k.down_ratio = k.hi > k.lo ? std::min(1.0, std::max(DBL_MIN, P[k.lo] / P[k.lo + 1] * widen)) : 1;
    return k;
}

// A sweep's state: the weights w 2^e and d 2^e (the larger of w and d kept
// in [2^-64, 2^64], so that a product with a source of 2^-958 or more of the
// band's largest, which is at least 2^-64 (keep_in_range), is a normal
// double), the bound b 2^f on the exact entry beyond the known ones at the
// current source (b in [2^-64, 2^64] too, or 0 within the known entries),
// and the partial sums: of P[s] w and of the larger of P[s] and the bound
// times w, at the exponent e, and of the bound times w at e + f.
struct Sweep {
    double w, d;
    long long e;
    double b;
    long long f;
    double acc, acc_out, acc_beyond;
};

const double kWeightLow = std::ldexp(1.0, -64);
const double kWeightHigh = std::ldexp(1.0, 64);

// Sets the bound at the source s: P[hi] up_ratio^(s - hi) beyond hi,
// P[lo] down_ratio^(lo - s) below lo, 0 within.
void set_beyond(Sweep* sw, const Known& k, int s) {
    sw->b = 0;
    sw->f = 0;
    if (s <= k.hi && s >= k.lo) return;
    const double l = s > k.hi ? std::log(k.p_hi) + (s - k.hi) * std::log(k.up_ratio)
                              : std::log(k.p_lo) + (k.lo - s) * std::log(k.down_ratio);
    const Scaled x = scaled_exp(l);
    sw->b = x.m;
    sw->f = x.e;
}

// Adds the partial sums to *out.
void sweep_flush(Sweep* sw, ExitSums* out) {
    add_scaled(&out->exits, sw->acc, sw->e);
    add_scaled(&out->unresolved, sw->acc_out, sw->e);
    add_scaled(&out->unresolved, sw->acc_beyond, sw->e + sw->f);
    sw->acc = 0;
    sw->acc_out = 0;
    sw->acc_beyond = 0;
}

// Starts a sweep at the source s, with the weights exp(lw) and exp(ld).
Sweep sweep_start(double lw, double ld, const Known& k, int s) {
    Sweep sw;
    const double top = std::max(lw, ld);
    const double x = std::floor(top / (kLn2Hi + kLn2Lo));
    if (std::fabs(x) <= kExponentLimit) {
        sw.e = static_cast<long long>(x);
        sw.w = std::exp((lw - x * kLn2Hi) - x * kLn2Lo);
        sw.d = std::exp((ld - x * kLn2Hi) - x * kLn2Lo);
    } else {
        // Weights of 0 (both logs -inf, or far below any exponent), or an
        // unbounded or undefined one, which the sums carry.
        const auto weight = [](double l) {
            return l != l ? l : l > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        };
        sw.e = 0;
        sw.w = weight(lw);
        sw.d = weight(ld);
    }
    sw.acc = 0;
    sw.acc_out = 0;
    sw.acc_beyond = 0;
    set_beyond(&sw, k, s);
    return sw;
}

// Adds the source s with the current weight, and moves the bound beyond the
// known entries to the next source, s + 1 (up) or s - 1. Outside the known
// entries an exact entry lies between 0 and the larger of the bound and the
// entry held (which the flush can only have lowered), so that is what the
// exit from there may miss.
inline void sweep_add(Sweep* sw, const double* P, int s, const Known& k, bool up, ExitSums* out) {
    const double p = P[s];
    sw->acc += p * sw->w;
    const int next = up ? s + 1 : s - 1;
    if (s > k.hi || s < k.lo) {
        if (p > std::ldexp(sw->b, static_cast<int>(std::max<long long>(std::min<long long>(sw->f, 2000), -2000))))
            sw->acc_out += p * sw->w;
        else
            sw->acc_beyond += sw->b * sw->w;
        if (next > k.hi || next < k.lo) {
            sw->b *= (next > k.hi) == up ? (next > k.hi ? k.up_ratio : k.down_ratio)
                                         : 1 / (next > k.hi ? k.up_ratio : k.down_ratio);
            if (!(sw->b >= kWeightLow && sw->b <= kWeightHigh) && sw->b > 0 &&
                sw->b <= std::numeric_limits<double>::max()) {
                sweep_flush(sw, out);
                int x = 0;
                std::frexp(sw->b, &x);
                sw->b = std::ldexp(sw->b, -x);
                sw->f += x;
            }
        } else {
            sweep_flush(sw, out);
            set_beyond(sw, k, next);
        }
    } else if (next > k.hi || next < k.lo) {
        sweep_flush(sw, out);
        set_beyond(sw, k, next);
    }
}

// Where the larger of w and d left [kWeightLow, kWeightHigh]: flushes the
// partial sums and puts it into [1/2, 1) by a power of two that e takes up.
inline void sweep_keep(Sweep* sw, ExitSums* out) {
    const double big = sw->w > sw->d ? sw->w : sw->d;
    if ((big >= kWeightLow && big <= kWeightHigh) || !(big > 0)) return;
    sweep_flush(sw, out);
    int x = 0;
    std::frexp(big, &x);
    sw->w = std::ldexp(sw->w, -x);
    sw->d = std::ldexp(sw->d, -x);
    sw->e += x;
}

// Adds sum_{s = s1}^{s2} P[s] dpois(n - s, L) (s1 <= s2 <= n, L > 0): the
// probability of the sources and of reaching count n from them over the
// rest of the way, mean L. The weights go up from s1 by the ratio
//   dpois(n - s - 1, L) / dpois(n - s, L) = (n - s) / L.
void sum_continued(const double* P, int s1, int s2, int n, double L, const Known& k,
                   ExitSums* out) {
    Sweep sw = sweep_start(log_poisson(n - s1, L), -std::numeric_limits<double>::infinity(), k, s1);
    for (int s = s1;; ++s) {
        sweep_add(&sw, P, s, k, true, out);
        if (s == s2) break;
        sw.w *= (n - s) / L;
        sweep_keep(&sw, out);
    }
    sweep_flush(&sw, out);
}

// Adds the mass that leaves over the upper bound u <= n from the sources
// s = s1 ... s2 (s2 < u) and then reaches count n, with L = lambda + mu,
// p = lambda / L:
//   sum_s P[s] w(s),   w(s) = dpois(n - s, L) P(Bin(n - s, p) >= u - s)
// (given the count n - s still to come over both stretches, the part that
// comes in this step is binomial). With d(s) = dpois(n - s, L)
// dbinom(u - s - 1, n - s - 1, p), the tail's recursion
// P(Bin(N, p) >= j) + q dbinom(j - 1, N - 1, p) = P(Bin(N - 1, p) >= j - 1)
// gives, going up,
//   w(s + 1) = (n - s) / L (w(s) + q d(s)),
//   d(s + 1) = d(s) (n - s) / lambda (u - s - 1) / (n - s - 1),
// sums of positive terms only, from w(s1) = exp(lw), d(s1) = exp(ld).
void sum_upper_exits(const double* P, int s1, int s2, int n, int u, double lambda, double L,
                     const Trial& t, double lw, double ld, const Known& k, ExitSums* out) {
    Sweep sw = sweep_start(lw, ld, k, s1);
    for (int s = s1;; ++s) {
        sweep_add(&sw, P, s, k, true, out);
        if (s == s2) break;
        const double ns = n - s;
        sw.w = ns / L * (sw.w + t.q * sw.d);
        sw.d = sw.d * (ns / lambda) * ((u - s - 1) / (ns - 1));
        sweep_keep(&sw, out);
    }
    sweep_flush(&sw, out);
}

// The upper bound's exits from the sources P[k_lo ... top1] (top1 < u <= n,
// non-zero up to k_hi) by sum_upper_exits, from where they matter. With s2 =
// min(k_hi, u - 1), G(s) = P(Bin(n - s, p) >= u - s) and
//   G(s) <= G(s + 1) (n - s) p / (u - s)
// (dbinom(x, N, p) = N p / x dbinom(x - 1, N - 1, p), summed over x >= j),
// a walk down from s2 bounds G(s) <= r(s) G(s2) and carries d(s) down by
// the inverse of its recursion. At the first s where
//   r(s) exp(log_mass) <= 2^-60 P[s2] dpois(n - s2, L) dbinom(u - s2, n - s2, p)
// (the last factors bound the weight of s2 below, exp(log_mass) bounds
// sum_s P[s] dpois(n - s, L)), the sweep starts with w(s) = 0: the sources up
// to s carry out at most G(s) exp(log_mass), and so much at most is missing
// from each w above s; twice r(s) exp(log_mass), at most 2^-59 of the exits
// of s2, is added to the unresolved exits. Where the walk reaches k_lo first,
// the sweep starts there with the exact tail. Returns the log of the tail at
// the sweep's start, which bounds the tail below it (-inf where the walk
// pruned: its bound covers every source up to s).
double add_upper_exits(const double* P, int k_lo, int k_hi, int top1, int n, int u, double lambda,
                       double L, const Trial& t, double log_mass, const Known& k, ExitSums* out,
                       Clock* clock) {
    const int s2 = std::min(k_hi, u - 1);
    const double l_a2 = log_poisson(n - s2, L);
    const double ld2 = l_a2 + log_binom_term(u - s2 - 1, n - s2 - 1, t);
    const double stop = std::log(P[s2]) + ld2 + std::log((n - s2) * t.p / (u - s2)) - log_mass -
                        60 * (kLn2Hi + kLn2Lo);
    // r(s) = ratio 2^r_shift, d(s) / d(s2) = down 2^d_shift.
    double ratio = 1, down = 1;
    long long r_shift = 0, d_shift = 0;
    double bound = std::exp(stop);
    bool pruned = false;
    int s = s2;
    while (s > k_lo) {
        --s;
        const double ns = n - s;
        ratio *= ns * t.p / (u - s);
        down *= lambda * (ns - 1) / (ns * (u - s - 1));
        if (ratio <= bound) {
            pruned = true;
            break;
        }
        if (ratio < kWeightLow || ratio > kWeightHigh) {
            int x = 0;
            std::frexp(ratio, &x);
            ratio = std::ldexp(ratio, -x);
            r_shift += x;
            bound = std::exp(stop - times_ln2(static_cast<double>(r_shift)));
        }
        if (down < kWeightLow || down > kWeightHigh) {
            int x = 0;
            std::frexp(down, &x);
            down = std::ldexp(down, -x);
            d_shift += x;
        }
    }
    tick(clock, 2.0 * (s2 - s + 1));
    const double ld = ld2 + std::log(down) + times_ln2(static_cast<double>(d_shift));
    double lw = -std::numeric_limits<double>::infinity(), l_tail = lw;
    if (pruned) {
        const Scaled mass = scaled_exp(log_mass);
        add_scaled(&out->unresolved, 2 * ratio * mass.m, r_shift + mass.e);
    } else {
        l_tail = log_binom_upper(u - s, n - s, t, clock);
        lw = log_poisson(n - s, L) + l_tail;
    }
    const int s1 = s;
    sum_upper_exits(P, s1, std::min(top1, u - 1), n, u, lambda, L, t, lw, ld, k, out);
    return l_tail;
}

// The same for the lower bound b <= n - 1, from the sources s = s2 down to
// s1 (s2 <= b):
//   w(s) = dpois(n - s, L) P(Bin(n - s, p) <= b - s),
// with d(s) = dpois(n - s, L) dbinom(b - s, n - s - 1, p) and, going down,
//   w(s - 1) = L / (n - s + 1) w(s) + q d(s - 1),
//   d(s - 1) = d(s) lambda (n - s) / ((n - s + 1) (b - s + 1)).
// Returns the log of the tail P(Bin(n - s2, p) <= b - s2), which bounds the
// tail above s2.
double sum_lower_exits(const double* P, int s1, int s2, int n, int b, double lambda, double L,
                       const Trial& t, const Known& k, ExitSums* out, Clock* clock) {
    const double N = n - s2, x = b - s2;
    const double l_a = log_poisson(N, L);
    const double l_g = log_binom_lower(x, N, t, clock);
    Sweep sw = sweep_start(l_a + l_g, l_a + log_binom_term(x, N - 1, t), k, s2);
    for (int s = s2;; --s) {
        sweep_add(&sw, P, s, k, false, out);
        if (s == s1) break;
        const double ns = n - s;
        sw.d = sw.d * (lambda * ns) / ((ns + 1) * (b - s + 1));
        sw.w = L / (ns + 1) * sw.w + t.q * sw.d;
        sweep_keep(&sw, out);
    }
    sweep_flush(&sw, out);
    return l_g;
}

// log(k!) for a whole k >= 0, in Stirling's form with stirlerr: an absolute
// error of a few units of 1e-16 times log(k!).
double log_factorial(double k) {
    if (k == 0) return 0;
    return (k + 0.5) * std::log(k) - k + 0.5 * kLog2Pi + stirlerr(k);
}

// The log of a bound on the exits from the sources s = x ... y (x <= y) that
// a sweep of step exits leaves out, next to where it ends: below it for the
// upper bound u (y + 1 = e, the sweep's first source), above it for the
// lower bound b (x - 1 = e, its last one). The exits are
//   sum_s P[s] dpois(n - s, L) G(s),
// with G(s) = P(Bin(n - s, p) >= u - s) (upper) or P(Bin(n - s, p) <= b - s)
// (lower) and G(e) <= exp(l_g). Each term is at most
//   t(s) = B(s) dpois(n - s, L) Gb(s),
// with B(s) the bound on the exact entries beyond the known ones (Known) and
// Gb(s) = G(e) times the ratios
//   G(s) <= G(s + 1) (n - s) p / (u - s),   G(s + 1) <= G(s) (b - s) / ((n - s) p)
// (dbinom(x, N, p) = N p / x dbinom(x - 1, N - 1, p), summed over the tail).
// The ratio of consecutive terms away from the sweep is then
//   t(s - 1) / t(s) <= down_ratio lambda / (u - s + 1)   (upper, going down),
//   t(s + 1) / t(s) <= up_ratio (b - s) / lambda        (lower, going up),
// with lambda = L p, and it falls away from the sweep, so t is unimodal: the
// exits are at most (y - x + 1) times its largest, at the count where that
// ratio crosses 1. The bound is also at most exp(l_g + log_mass), where
// exp(log_mass) bounds sum_s P[s] dpois(n - s, L) over all sources.
double range_bound(int x, int y, bool upper, int n, int c, double L, const Trial& t,
                   const Known& k, double l_g, double log_mass) {
    const double lambda = L * t.p;
    const double e = upper ? y + 1.0 : x - 1.0;
    const auto term = [&](double s) {
        const double lb = s < k.lo ? std::log(k.p_lo) + (k.lo - s) * std::log(k.down_ratio)
                                   : std::log(k.p_hi) + (s - k.hi) * std::log(k.up_ratio);
        const double lr = upper ? (e - s) * t.lp + log_factorial(n - s) - log_factorial(n - e) -
                                      log_factorial(c - s) + log_factorial(c - e)
                                : log_factorial(c - e) - log_factorial(c - s) - log_factorial(n - e) +
                                      log_factorial(n - s) - (s - e) * t.lp;
        return lb + log_poisson(n - s, L) + l_g + lr;
    };
    // The ratio is at least 1 up to (upper: down to) the crossing.
    const double cross = upper ? std::ceil(c + 1 - k.down_ratio * lambda) - 1
                               : std::floor(c - lambda / k.up_ratio) + 1;
    const double peak = std::min(std::max(cross, static_cast<double>(x)), static_cast<double>(y));
    double top = term(peak);
    if (peak > x) top = std::max(top, term(peak - 1));
    if (peak < y) top = std::max(top, term(peak + 1));
    return std::min(l_g + log_mass, std::log(static_cast<double>(y - x) + 1) + top);
}

// Adds the Poissonised probability that the count, inside every band up to
// check point i, leaves the band b+1 ... u-1 of check point i+1 and ends at
// count n at time 1, for a Poisson process of the given rate: with
// lambda = rate len the step's mean and mu = rate rest that of the way after
// it,
//   sum_{c <= b or c >= u} (P * dpois(., lambda))(c) dpois(n - c, mu),
// a sum of positive terms in P's units, to out[kBelow] for c <= b (and for
// an empty band) and to out[kAbove] for c >= u. The band of check point i is
// P[a1 ... top1], its non-zero entries P[k_lo ... k_hi], their absolute errors
// at most flushed. Zero means (lambda = 0: the count stays; mu = 0: it comes
// to n) and an empty band are taken exactly. The sweeps run over the whole
// band where exits leave from it (the sources of the upper bound up to the
// band's top, of the lower bound down to its bottom), so that the bound
// beyond the known entries covers every exit that flushed entries hold;
// where they stop short, the exits beyond are bounded by range_bound, with
// the tail at the sweep's end and the bound on the entries beyond the known
// ones. log_mass bounds log sum_s P[s] dpois(n - s, L) (add_upper_exits).
void add_step_exits(const double* P, int a1, int top1, int k_lo, int k_hi, int n, int b, int u,
                    double len, double rest, double rate, double flushed, double log_mass,
                    ExitSums out[2], Clock* clock) {
    if (k_hi < k_lo) return;
    const bool n_inside = b < n && n < u;
    const double lambda = rate * len, mu = rate * rest, L = rate * (len + rest);
    if (!(L > 0)) {
        if (k_lo <= n && n <= k_hi && !n_inside) add_scaled(&out[n <= b ? kBelow : kAbove].exits, P[n], 0);
        return;
    }
    if (!(flushed <= std::numeric_limits<double>::max())) {
        // No entry is known to hold anything: the exits are not bounded.
        for (int side : {kBelow, kAbove}) out[side].unresolved = Scaled{std::numeric_limits<double>::infinity(), 0};
        return;
    }
    const Known k = known_entries(P, k_lo, k_hi, flushed);
    if (u <= b + 1) {
        sum_continued(P, a1, top1, n, L, k, &out[kBelow]);
    } else if (lambda == 0) {
        if (a1 <= b) sum_continued(P, a1, std::min(top1, b), n, L, k, &out[kBelow]);
        if (top1 >= u) sum_continued(P, std::max(a1, u), top1, n, L, k, &out[kAbove]);
    } else if (mu == 0) {
        if (!n_inside) sum_continued(P, a1, top1, n, L, k, &out[n <= b ? kBelow : kAbove]);
    } else {
        const double total = len + rest;
        const Trial t = make_trial(len / total, rest / total);
        if (u <= n && k_lo < u) {
            const double l_below = add_upper_exits(P, k_lo, k_hi, top1, n, u, lambda, L, t, log_mass, k,
                                                  &out[kAbove], clock);
            if (k_lo > a1)
                add_exp(&out[kAbove].unresolved,
                        range_bound(a1, k_lo - 1, true, n, u, L, t, k, l_below, log_mass));
        }
        if (u <= n && top1 >= u) sum_continued(P, std::max(k_lo, u), top1, n, L, k, &out[kAbove]);
        if (a1 <= b) {
            const int s2 = std::min(k_hi, b);
            const double l_above =
                sum_lower_exits(P, a1, s2, n, b, lambda, L, t, k, &out[kBelow], clock);
            if (std::min(b, top1) > s2)
                add_exp(&out[kBelow].unresolved,
                        range_bound(s2 + 1, std::min(b, top1), false, n, b, L, t, k, l_above, log_mass));
        }
    }
    tick(clock, 2.0 * (top1 - a1 + 1) + 5 * kTermCost);
}

// What the description's check point 0 asks for (engine.h): its lower bound
// is -1 for P, -2 for 1 - P, -3 for log P and -4 for log(1 - P); any other
// value is a plain bound.
enum class Output { probability, complement, log_probability, log_complement };

Output output_of(double lower0) {
    if (lower0 == -2 || lower0 == -5) return Output::complement;
    if (lower0 == -3) return Output::log_probability;
    if (lower0 == -4 || lower0 == -6) return Output::log_complement;
    return Output::probability;
}

// Whether check point 0's lower bound asks for 1 - P (or its log) as the
// first-exit sum whatever its size.
bool exits_asked(double lower0) { return lower0 == -5 || lower0 == -6; }

// Check point 0's lower bound as a bound: the count 0 is admitted by every
// selector.
double start_bound(double lower0) { return lower0 < -1 ? -1.0 : lower0; }

// Where 1 - P is at least this, it is taken as the complement: P's absolute
// error, measured against the first-exit sums on Kolmogorov-Smirnov
// descriptions, grows about as sqrt(m) 1e-16 (3.5e-14 at m = 2*10^5), so it
// then stays below 1e-8 of 1 - P with a margin of three.
double complement_from(int m) { return std::max(1e-6, 2.5e-8 * std::sqrt(static_cast<double>(m))); }

// The largest log(1 + bound / sum) of the first-exit sum that is taken as
// the complement: a relative error of 1e-9.
const double kUnresolvedAtMost = 1e-9;

// Passes, each at its own rate of the Poisson process, that sum the first
// exits before an upper tail is given up as unresolved.
const int kPassesAtMost = 8;

// The first exits are kept apart for at most this many blocks of
// consecutive steps, so that each block takes the tightest of its
// intervals over the passes.
const int kExitBlocks = 256;

// The rate of the Poisson process whose mean path, a straight line from the
// start, is the likeliest way for the count to leave the band of check point
// i+1 (time t1) at the count c next to it (its lower bound below, its upper
// bound above), through the band a1 ... top1 of check point i (time t0):
// the line to (t1, c) where it crosses check point i inside that band,
// otherwise the line to the band's nearer edge at t0. NaN or +inf where
// there is no such line (t1 = 0).
double aimed_rate(double c, double t0, double t1, int a1, int top1) {
    if (!(t0 > 0)) return std::max(c, 0.5) / t1;
    const double s = std::min(std::max(c * t0 / t1, static_cast<double>(a1)), static_cast<double>(top1));
    return std::max(s, 0.5) / t0;
}

// What the steps of one block add to the first exits on one side, in the
// units of P before the division by dpois(n, rate): the sum and the bound on
// what flushed entries would add to it; the log of the largest bound of one
// of its steps, and the rate aimed at that step (aimed_rate).
struct BlockExits {
    ExitSums sums = {Scaled{0.0, 0}, Scaled{0.0, 0}};
    double worst = -std::numeric_limits<double>::infinity();
    double aim = 0;
};

// The outcome of one pass of the direct engine: the count distribution's
// entry n after the last step (0 where the last band does not admit n),
// the band's scale exponent and the rows' drift, and with exits the
// BlockExits of each block of per_block steps, below (2 j + kBelow) and above
// (2 j + kAbove) for block j.
struct Pass {
    double top = 0;
    long long scale = 0;
    double drift = 0;
    std::vector<BlockExits> blocks;
};

// The result of a pass for what lower[0] selects, other than the complement.
double pass_value(const Pass& r, int n, Output out) {
    if (out == Output::log_probability) {
        if (!(r.top > 0)) return r.top == 0 ? -std::numeric_limits<double>::infinity() : r.top;
        return std::log(r.top) - log_poisson_at_mean(n) - times_ln2(r.scale) + std::log1p(-r.drift);
    }
    // Beyond 2^+-4000 the power of two takes any double to 0 or inf.
    const double p = std::ldexp(r.top / poisson_prob(n, n),
                                static_cast<int>(std::max(-4000LL, std::min(4000LL, -r.scale))));
    // The rows' rounding drift (row_deficit), to first order: (1 + drift)^-1.
    return p - p * r.drift;
}

// The start and finish that both engines share around their step loops, for
// one pass. The count distribution P holds the counts 0 ... n and `spare`
// entries behind n, all 0 but P[0] = 1 (the count at time 0); use_rows lays
// out the Poisson row cache once the engine's own arrays are allocated; run
// calls the step loop with the flush-to-zero mode held (FlushToZero) and
// returns the outcome, which the loop fills in: out.top, the entry n it
// leaves (0 where the last band does not admit n), and as it goes out.scale,
// out.drift and, with exits, out.blocks.
struct Frame {
    Frame(int n, int spare, InterruptCheck check)
        : P(new double[static_cast<std::size_t>(n) + 1 + spare]),
          clock{0, check},
          out() {
        std::fill(P.get(), P.get() + n + 1 + spare, 0.0);
        P[0] = 1.0;
    }

    void use_rows(int spare_length, int slot_length, int steps) {
        row_store.reset(new double[row_store_length(spare_length, slot_length, steps)]);
        init_rows(rows, row_store.get(), spare_length, slot_length, steps);
    }

    template <class Loop>
    Pass run(Loop loop) {
        const FlushToZero mode;
        loop();
        return out;
    }

    std::unique_ptr<double[]> P;
    std::unique_ptr<double[]> row_store;
    RowCache rows;
    Clock clock;
    Pass out;
};

}  // namespace

namespace {

// One pass of the direct engine (engine.h), check point 0's lower bound taken
// as a0, for a Poisson process of the given rate (n for P). P[c] is the
// Poissonised probability that the count at the current check point is c and
// every earlier band held. Step i (a = lower[i], b = lower[i+1],
// u = upper[i+1], lambda = rate * lengths[i]) writes the new band
// b+1 ... u-1 (direct_step):
//   P'[T] = sum_{k = a+1}^{T} P[k] * dpois(T - k, lambda),   k increasing.
// With with_exits, before step i the mass that leaves the band at check point
// i+1 for the first time and still ends at count n (add_step_exits) is added
// to the exits of its block (steps i of block i / per_block), times 2^-scale
// and (1 + drift)^-1 as P is at that point.
//
// Invariant after step i: every entry from upper[i+1] up is 0, so the sources
// of step i+1 above the band of check point i+1 add nothing. Entries that an
// earlier, wider band left above a falling upper bound are cleared for that.
Pass direct_pass(int n, double a0, const double* lower, const double* upper, int m,
                 const double* length, InterruptCheck check, bool with_exits, double rate,
                 int per_block = 1) {
    Frame frame(n, 0, check);
    std::unique_ptr<double[]> scratch(new double[n + 1]);

    // Poisson rows reach from the first source to the last target of a step:
    // a spare row as long as the longest, slots of at most kSlotLimit.
    const int kSlotLimit = 4096;
    int row_max = -1;
    for (int i = 0; i + 1 < m; ++i) {
        const int W = static_cast<int>(upper[i + 1] - lower[i + 1] - 1);
        const double a = i == 0 ? a0 : lower[i];
        if (W > 0)
            row_max = std::max(row_max, static_cast<int>((W - 1) + lower[i + 1] + 1) -
                                          static_cast<int>(a + 1));
    }
    const int row_length = std::max(row_max, 0) + 1;
    // m - 1 would overflow for m = INT_MIN; with m < 2 there is no step.
    const int steps = m < 2 ? 0 : m - 1;
    frame.use_rows(row_length, std::min(row_length, kSlotLimit), steps);
    // rest[i]: the length of the way after check point i+1, summed with
    // Neumaier's compensation: an exit's weight dpois(n - s, L) moves by
    // (n - s - L) times the relative error of L, and plain sums of m lengths
    // err by up to m roundings.
    std::unique_ptr<double[]> rest(new double[with_exits ? steps : 0]);
    if (with_exits && steps > 0) {
        double sum = 0, carry = 0;
        rest[steps - 1] = 0;
        for (int i = steps - 1; i > 0; --i) {
            const double t = sum + length[i];
            carry += std::fabs(sum) >= std::fabs(length[i]) ? (sum - t) + length[i] : (length[i] - t) + sum;
            sum = t;
            rest[i - 1] = sum + carry;
        }
    }

    if (with_exits) frame.out.blocks.resize(2 * static_cast<std::size_t>((steps + per_block - 1) / per_block));

    return frame.run([&] {
        double* const P = frame.P.get();
        Pass& r = frame.out;
        // A bound on the absolute error of every entry of the band that
        // flushed products make: a step adds at most one flushed product
        // (below 2^-1022) per source to a target, and carries the error of its
        // sources by the growth that direct_step gives.
        double flushed = 0;
        const double log_divisor = log_poisson(n, rate);  // log dpois(n, rate): what every result is divided by
        double time = 0;  // of check point i
        bool blocked = true;
        int top = 1;  // every entry from top up is 0
        for (int i = 0; i + 1 < m; time += length[i], ++i) {
            const double a = i == 0 ? a0 : lower[i], b = lower[i + 1], u = upper[i + 1];
            const double lambda = rate * length[i];
            const int W = static_cast<int>(u - b - 1);
            const int b1 = static_cast<int>(b + 1);
            int k_lo = 0, k_hi = -1;
            if (with_exits) {
                const int a1 = static_cast<int>(a + 1);
                nonzero_span(P, a1, top - 1, k_lo, k_hi);
                ExitSums x[2] = {{Scaled{0.0, 0}, Scaled{0.0, 0}}, {Scaled{0.0, 0}, Scaled{0.0, 0}}};
                // sum_s P[s] dpois(n - s, L) is 2^scale P(inside so far, N(1) = n)
                // <= 2^scale dpois(n, rate); twice that, for its rounding.
                const double log_mass = kLn2Hi + kLn2Lo + times_ln2(r.scale) + log_divisor;
                add_step_exits(P, a1, top - 1, k_lo, k_hi, n, static_cast<int>(b), static_cast<int>(u),
                               length[i], rest[i], rate, flushed, log_mass, x, &frame.clock);
                for (int side : {kBelow, kAbove}) {
                    const ExitSums& e = x[side];
                    BlockExits& block = r.blocks[2 * static_cast<std::size_t>(i / per_block) + side];
                    add_scaled(&block.sums.exits, e.exits.m - e.exits.m * r.drift, e.exits.e - r.scale);
                    add_scaled(&block.sums.unresolved, e.unresolved.m, e.unresolved.e - r.scale);
                    const double bound = log_scaled(e.unresolved) - times_ln2(r.scale);
                    if (bound > block.worst) {
                        block.worst = bound;
                        block.aim = aimed_rate(side == kAbove ? u : b, time, time + length[i], a1, top - 1);
                    }
                }
            }
            double growth = 1;
            if (W > 0) {
                blocked = blocked && finite_terms(lambda);
                // After the last step only count n is read.
                const int t1 = static_cast<int>((W - 1) + b + 1);
                const bool last = i + 2 == m;
                // The last step feeds count n alone: it takes a weighted mean
                // of its row's rounding errors, not the row's sum.
                double unused = 0;
                direct_step(P, static_cast<int>(a + 1), b1, t1, last ? n : b1, last ? n : t1, lambda,
                            blocked, frame.rows, scratch.get(), &r.scale, last ? &unused : &r.drift,
                            &frame.clock, with_exits ? &growth : nullptr);
            }
            // The new band b+1 ... u-1 (whole-number bounds: W entries).
            if (W > 0) std::copy(scratch.get(), scratch.get() + W, &P[b1]);
            if (with_exits && W > 0 && k_hi >= k_lo) flushed = flushed * growth + (k_hi - k_lo + 1) * DBL_MIN;

            // An upper bound below an earlier one leaves that band's values
            // above u; the counting process cannot come back below u from there.
            const int ui = std::max(static_cast<int>(u), 0);
            for (int c = ui; c < top; ++c) P[c] = 0.0;
            top = W > 0 ? ui : std::min(top, ui);
        }
        // The last step writes only its band: a count n at or below the last
        // lower bound still holds a value from an earlier check point.
        r.top = m < 2 || n > lower[m - 1] ? P[n] : 0.0;
    });
}

}  // namespace

// The direct engine (engine.h): one pass for P and log P. For 1 - P, the
// pass for P first; where 1 - P < complement_from(m) or the first exits are
// asked for (exits_asked), passes that sum the
// first exits over the check points, divided by dpois(n, rate), at up to
// kPassesAtMost rates of the Poisson process.
double direct_engine(int n, const double* lower, const double* upper, int m,
                     const double* length, InterruptCheck check) {
    if (static_cast<unsigned>(n) > static_cast<unsigned>(TARVIK_MAX_N))
        throw std::bad_array_new_length();
    const Output out = m >= 2 ? output_of(lower[0]) : Output::probability;
    const double a0 = m >= 2 ? start_bound(lower[0]) : -1.0;
    const bool complement = out == Output::complement || out == Output::log_complement;
    // Asked for the exits whatever P, the first pass sums them too: its band,
    // and so P, are those of a pass without them, and it serves as pass 0.
    const bool exits_first = complement && exits_asked(lower[0]);
    // m may lie below 2 (down to INT_MIN) here; the complement needs m >= 2.
    const int steps = complement ? m - 1 : 0;
    const int per_block = std::max(1, (steps + kExitBlocks - 1) / kExitBlocks);
    Pass first = direct_pass(n, a0, lower, upper, m, length, check, exits_first, n, per_block);
    if (!complement) return pass_value(first, n, out);
    const double p = pass_value(first, n, Output::probability);
    // 1 - P taken from P loses digits as P nears 1: below complement_from(m)
    // (or wherever it is asked for) it comes from the first exits.
    if ((p <= 1 - complement_from(m) && !exits_asked(lower[0])) || p != p)
        return out == Output::complement ? 1 - p : std::log1p(-p);
    // The exits of every block and side lie between their sum and the sum
    // plus its bound, at every rate of the Poisson process (given N(1) = n
    // the points are uniform at any rate), so each takes the intersection of
    // its intervals over the passes. Where the total leaves too much open,
    // the next pass runs at the rate aimed at the step with the largest bound
    // in the block and side with the largest open part (aimed_rate): the
    // band's probabilities are held around that rate's mean path, the
    // likeliest way out there. A rate already tried passes the turn to the
    // next block.
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t sides = 2 * static_cast<std::size_t>((steps + per_block - 1) / per_block);
    std::vector<double> lo(sides, -inf), hi(sides, inf), tried;
    double rate = n, total = -inf, most = -inf;
    for (int pass = 0; pass < kPassesAtMost; ++pass) {
        const Pass r = pass == 0 && exits_first
                           ? std::move(first)
                           : direct_pass(n, a0, lower, upper, m, length, check, true, rate, per_block);
        tried.push_back(rate);
        const double log_divisor = log_poisson(n, rate);
        total = most = -inf;
        for (std::size_t j = 0; j < sides; ++j) {
            const ExitSums& e = r.blocks[j].sums;
            Scaled sum = e.exits;
            add_scaled(&sum, e.unresolved.m, e.unresolved.e);
            const double x = log_scaled(e.exits) - log_divisor, y = log_scaled(sum) - log_divisor;
            // An undefined exit sum (a NaN in the description) is not passed over.
            if (x != x || y != y) return std::numeric_limits<double>::quiet_NaN();
            lo[j] = std::max(lo[j], x);
            hi[j] = std::min(hi[j], y);
            total = log_add(total, lo[j]);
            most = log_add(most, std::max(lo[j], hi[j]));
        }
        if (!(most - total > kUnresolvedAtMost)) return out == Output::complement ? std::exp(total) : total;
        std::size_t next = sides;
        double open = -inf;
        for (std::size_t j = 0; j < sides; ++j) {
            const double aim = r.blocks[j].aim, gap = log_sub(std::max(lo[j], hi[j]), lo[j]);
            if (!(gap > open && aim > 0 && aim <= std::numeric_limits<double>::max())) continue;
            bool fresh = true;
            for (double t : tried) fresh = fresh && std::fabs(aim - t) > 1e-9 * t;
            if (fresh) {
                next = j;
                open = gap;
            }
        }
        if (next == sides) break;
        rate = r.blocks[next].aim;
    }
    char msg[160];
    std::snprintf(msg, sizeof msg, "1 - P lies between exp(%.17g) and exp(%.17g)", total, most);
    throw std::range_error(msg);
}

// The FFT-accelerated engine (engine.h). Step i convolves the window
// P[s ... s+w-1], s = lower[i] + 1, w = trunc(upper[i+1] - lower[i] - 1),
// with dpois(0 ... w-1, n lengths[i]):
//   P'[s+j] = sum_{t=0}^{j} P[s+t] * dpois(j - t, lambda),   j = 0 ... w-1,
// directly for w < kSmallStep (direct_step, so the same products in the same
// order as the direct engine), otherwise through the FFT (fft_step) in place
// on P[s ... s+N-1]; M spare entries behind count n keep every window inside
// the array.
//
// Invariant before step i: P[c] = 0 for c >= upper[i] and the window holds the
// distribution at check point i for every count from s up, so the old window
// has at most w non-zero entries and the circular convolution equals the
// linear one. Where a bound falls, entries that would break this (counts below
// the previous window start, counts at or above the next upper bound) are
// cleared first; for non-decreasing bounds there are none.
double fft_engine(int n, const double* lower, const double* upper, int m, const double* length,
                  InterruptCheck check) {
    const Output out = m >= 2 ? output_of(lower[0]) : Output::probability;
    if (out == Output::complement || out == Output::log_complement)
        throw std::invalid_argument("the FFT engine computes no complement; use the direct engine");
    const double a0 = m >= 2 ? start_bound(lower[0]) : -1.0;
    const int M = scratch_length(m, a0, lower, upper);
    // M <= 2^30 and n < 2^31, so the sum does not wrap; it bounds M too.
    if (static_cast<unsigned>(M) + static_cast<unsigned>(n) + 1u > TARVIK_MAX_DOUBLES)
        throw std::bad_array_new_length();
    Frame frame(n, M, check);
    std::unique_ptr<double[]> kernel(new double[M]);
    std::unique_ptr<double[]> work(new double[M]);
    std::unique_ptr<double[]> kernel_im(new double[M]);
    // Direct steps have at most kSmallStep - 1 targets and sources.
    const int steps = m < 2 ? 0 : m - 1;  // as in direct_pass
    frame.use_rows(kSmallStep - 1, kSmallStep - 1, steps);

    Pass r = frame.run([&] {
        double* const P = frame.P.get();
        long long& scale = frame.out.scale;
        double& drift = frame.out.drift;
        int low = 0;  // counts below the last window start carry no probability
        bool blocked = true;
        int top = 1;  // every entry from top up is 0
        for (int i = 0; i + 1 < m; ++i) {
            const double a = i == 0 ? a0 : lower[i];
            const int w = static_cast<int>(upper[i + 1] - a - 1);
            const int s = static_cast<int>(a) + 1;
            const double lambda = static_cast<double>(n) * length[i];

            // A falling lower bound exposes counts below the previous window,
            // which still hold values from earlier check points.
            for (int c = s; c < std::min(low, n + 1); ++c) P[c] = 0.0;
            low = s;
            // Counts at or above upper[i+1] only feed counts that the band
            // cuts; left in place after a falling upper bound they would wrap
            // around.
            const int cut = std::max(s, static_cast<int>(upper[i + 1]));
            for (int c = cut; c < top; ++c) P[c] = 0.0;
            top = std::min(top, cut);
            if (w < 1) continue;

            blocked = blocked && finite_terms(lambda);
            // The last step's rounding is not a drift (as in direct_pass).
            double unused = 0;
            double* step_drift = i + 2 == m ? &unused : &drift;
            if (w >= kSmallStep) {
                if (blocked) {
                    double largest = largest_entry(P, s, s + w - 1);
                    keep_in_range(P, s, s + w - 1, &largest, &scale);
                }
                fft_step(&P[s], w, lambda, kernel.get(), work.get(), kernel_im.get(), &scale, step_drift,
                         &frame.clock);
            } else {
                // The targets that matter are those of the direct engine: the
                // band of check point i+1, after the last step count n.
                const bool last = i + 2 == m;
                const int keep_from = last ? n : static_cast<int>(lower[i + 1]) + 1;
                direct_step(P, s, s, s + w - 1, keep_from, last ? n : s + w - 1, lambda, blocked,
                            frame.rows, work.get(), &scale, step_drift, &frame.clock);
                std::copy(work.get(), work.get() + w, &P[s]);
            }
            top = s + w;
        }
        // Counts below the last window start hold values from earlier check
        // points; the last lower bound itself is not applied.
        frame.out.top = n >= low ? P[n] : 0.0;
    });
    // A value below 0 (round-off) is a log of -inf.
    if (out == Output::log_probability && r.top < 0) r.top = 0;
    return pass_value(r, n, out);
}
