// Non-crossing probabilities of the counting process of n uniform points.
//
// Both engines Poissonise: the sample of n points is replaced by a Poisson
// process of rate n on [0, 1], the distribution of its count is carried from
// check point to check point (a convolution with Poisson probabilities, then a
// cut to the band of the next check point), and the probability of count n at
// time 1 is divided by dpois(n, n), which conditions on exactly n points.
//
// Boundary description (n, lower, upper, m, lengths): check point 0 lies at
// time 0 and check point i+1 at time t(i) + lengths[i]; the count at check
// point i must lie strictly between lower[i] and upper[i].

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <R.h>
#include <Rinternals.h>

#include "fft.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86 with GCC or Clang the direct steps' sums also have an AVX version,
// compiled for that instruction set alone (no FMA, so no product is ever
// fused into a sum) and taken when the processor runs it.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TARVIK_AVX 1
#include <immintrin.h>
#endif

// log(i!) for i = 0 ... myFactorial.size() - 1, shared by every call.
std::vector<double> myFactorial;

namespace {

// The largest array of doubles the engines allocate.
const unsigned kMaxDoubles = 266338304u;

// Steps narrower than this are summed directly; wider ones go through the FFT.
const int kSmallStep = 80;

// A double as R would print it, for messages.
std::string format_number(double x) {
    if (R_IsNA(x)) return "NA";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

// Refuses a vector argument that the engine would read as doubles unless it is
// a double vector with at least `need` entries.
void check_vector(SEXP x, const char* name, int m, R_xlen_t need) {
    if (TYPEOF(x) != REALSXP)
        throw std::invalid_argument(std::string(name) + " must be a double vector, not " +
                                    Rf_type2char(TYPEOF(x)));
    if (XLENGTH(x) < need)
        throw std::invalid_argument(std::string(name) + " has length " +
                                    std::to_string(static_cast<long long>(XLENGTH(x))) +
                                    ", but m = " + std::to_string(m) + " needs at least " +
                                    std::to_string(static_cast<long long>(need)) + " entries");
}

// Refuses bounds[from ... to - 1] unless each is a whole number in -1 ... n+1:
// within that range every index an engine derives from a bound stays inside
// its arrays. Indexes in the message are R's, counted from 1.
void check_bounds(const double* bounds, int from, int to, const char* name, int n) {
    const double hi = static_cast<double>(n) + 1.0;
    for (int i = from; i < to; ++i) {
        const double x = bounds[i];
        if (!std::isfinite(x) || x != std::trunc(x))
            throw std::invalid_argument(std::string(name) + "[" + std::to_string(i + 1) +
                                        "] must be a finite whole number, not " +
                                        format_number(x));
        if (x < -1.0 || x > hi)
            throw std::invalid_argument(std::string(name) + "[" + std::to_string(i + 1) +
                                        "] = " + format_number(x) +
                                        " lies outside -1 ... n + 1 = " + format_number(hi));
    }
}

// Checks everything an engine is about to read, before it reads any element:
// n >= 0; for m >= 2, three double vectors (bounds with m entries, lengths with
// m - 1) whose bounds lower[0 ... lowerRead-1] and upper[1 ... m-1] are whole
// numbers in -1 ... n+1. With m <= 1 no element is read, so any vectors pass.
// Throws std::invalid_argument naming the argument.
void check_description(int n, SEXP lower, SEXP upper, int m, SEXP lengths, int lowerRead) {
    if (n < 0)
        throw std::invalid_argument("n must be non-negative, not " + std::to_string(n));
    if (m < 2) return;
    check_vector(lower, "lower", m, m);
    check_vector(upper, "upper", m, m);
    check_vector(lengths, "lengths", m, static_cast<R_xlen_t>(m) - 1);
    check_bounds(static_cast<const double*>(DATAPTR(lower)), 0, lowerRead, "lower", n);
    check_bounds(static_cast<const double*>(DATAPTR(upper)), 1, m, "upper", n);
}

}  // namespace

// Makes myFactorial cover indexes 0 ... n, appending
//   entry 0 = entry 1 = 0,   entry i = log(i) + entry i-1   (i >= 2)
// for every index beyond its current length; existing entries never change.
// Throws std::length_error("vector::reserve") when n+1, as an unsigned 32-bit
// size, exceeds the largest table of doubles (every n <= -2 included), and
// std::bad_alloc when storage cannot be had; the table is unchanged then.
void computeFactorialUpTo(int n) {
    const unsigned need = static_cast<unsigned>(n) + 1u;
    if (need > 536870911u) throw std::length_error("vector::reserve");
    if (myFactorial.capacity() < need) myFactorial.reserve(need);
    for (int i = static_cast<int>(myFactorial.size()); i <= n; ++i)
        myFactorial.push_back(i <= 1 ? 0.0 : std::log(static_cast<double>(i)) + myFactorial[i - 1]);
}

// exp(k log(lambda) - lambda - log(k!)) for lambda != 0 and a whole k that
// indexes myFactorial. A negative or infinite lambda gives NaN.
double poissonTerm(double k, double lambda) {
    const double x = (k * std::log(lambda) - lambda) - myFactorial[static_cast<int>(k)];
    return std::exp(x);
}

// dpois(k, lambda); lambda = 0 is the variable that is 0 with certainty
// (log 0 would make poissonTerm's formula undefined). A NaN lambda counts as
// non-zero and gives NaN.
double getPoisson(double k, double lambda) {
    if (lambda != 0) return poissonTerm(k, lambda);
    return k == 0 ? 1.0 : 0.0;
}

namespace {

// Whether every Poisson term at mean lambda is a finite number: lambda = 0
// (certainly 0) or a finite positive mean. A negative, infinite or NaN mean
// makes the terms NaN, and those steps keep the term-by-term loops, which
// carry NaN through every product exactly as the terms meet it.
bool finite_terms(double lambda) {
    return lambda == 0 || (lambda > 0 && lambda <= std::numeric_limits<double>::max());
}

// Exponents below this give exp(x) = +0 exactly: the smallest positive
// double is about exp(-744.4), so exp(x) rounds to 0 below about -745.13.
const double kZeroExponent = -800.0;

// Range of the non-zero entries of a tabulated Poisson row.
struct TermRange {
    int lo;  // first non-zero entry
    int hi;  // last non-zero entry; hi < lo when there is none
};

// pois[d] = getPoisson(d, lambda) for d = 0 ... dMax, the same doubles, for a
// lambda with finite_terms(lambda). log(lambda) is taken once per row, which
// is the value every term would take. A term whose exponent lies below
// kZeroExponent is written as the +0 its exp() would give, without calling
// it. Past the mode (d > lambda) the exponent falls with every d, by
// log(d / lambda) > 0 at each step, far more than its rounding error, so once
// it is below kZeroExponent every further term is +0 as well: the row stops
// there and *complete is set (also for lambda = 0, whose row is 1, 0, 0, ...).
// With fillAll the rest of the row up to dMax is then written as 0, otherwise
// it is left as it is. Returns the range of the non-zero entries written.
TermRange tabulate_poisson(double lambda, int dMax, bool fillAll, double* pois,
                           bool* complete = nullptr) {
    TermRange r = {0, -1};
    if (complete) *complete = false;
    if (dMax < 0) return r;
    if (lambda == 0) {
        pois[0] = 1.0;
        if (fillAll) std::fill(pois + 1, pois + dMax + 1, 0.0);
        if (complete) *complete = true;
        r.hi = 0;
        return r;
    }
    const double logLambda = std::log(lambda);
    bool seen = false;
    int d = 0;
    for (; d <= dMax; ++d) {
        const double k = static_cast<double>(d);
        const double x = (k * logLambda - lambda) - myFactorial[d];
        if (x < kZeroExponent) {
            pois[d] = 0.0;
            if (k > lambda) {
                if (complete) *complete = true;
                ++d;
                break;
            }
            continue;
        }
        const double v = std::exp(x);
        pois[d] = v;
        if (v != 0) {
            if (!seen) r.lo = d;
            seen = true;
            r.hi = d;
        }
    }
    if (fillAll) std::fill(pois + d, pois + dMax + 1, 0.0);
    if (!seen) r.lo = 0;
    return r;
}

// Zero entries a Poisson row needs on either side of its non-zero range, so
// that a block of targets may read it at offsets up to kSpan - 1 away.
const int kPad = 32;

// Longest Poisson row kept for reuse (rows of wide steps with large means are
// tabulated afresh; their sums cost far more than their terms).
const int kSlotLimit = 4096;

// Targets summed together, in registers, by one pass over the sources: six
// registers (two lanes with SSE2, four with AVX), enough independent sums to
// keep both adders busy.
const int kSpan = 12;
#if defined(TARVIK_AVX)
const int kSpanAvx = 24;
static_assert(kSpanAvx <= kPad + 1, "padding of a Poisson row too small");
#endif
static_assert(kSpan <= kPad + 1, "padding of a Poisson row too small");

// The sums of one step for the kSpan targets T ... T + kSpan - 1:
//   out[T + i - t0] = sum_{k = kb}^{ke} P[k] * pois[T + i - k],
// k rising, each sum starting from +0.0 and held in a register throughout.
// Entries of pois outside its non-zero range read as exact zeros.
inline void target_block(const double* P, int kb, int ke, const double* pois, int T, double* out) {
#if defined(__SSE2__)
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd();
    __m128d a3 = _mm_setzero_pd(), a4 = _mm_setzero_pd(), a5 = _mm_setzero_pd();
    for (int k = kb; k <= ke; ++k) {
        const __m128d p = _mm_set1_pd(P[k]);
        const double* q = pois + (T - k);
        a0 = _mm_add_pd(a0, _mm_mul_pd(p, _mm_loadu_pd(q)));
        a1 = _mm_add_pd(a1, _mm_mul_pd(p, _mm_loadu_pd(q + 2)));
        a2 = _mm_add_pd(a2, _mm_mul_pd(p, _mm_loadu_pd(q + 4)));
        a3 = _mm_add_pd(a3, _mm_mul_pd(p, _mm_loadu_pd(q + 6)));
        a4 = _mm_add_pd(a4, _mm_mul_pd(p, _mm_loadu_pd(q + 8)));
        a5 = _mm_add_pd(a5, _mm_mul_pd(p, _mm_loadu_pd(q + 10)));
    }
    _mm_storeu_pd(out, a0);
    _mm_storeu_pd(out + 2, a1);
    _mm_storeu_pd(out + 4, a2);
    _mm_storeu_pd(out + 6, a3);
    _mm_storeu_pd(out + 8, a4);
    _mm_storeu_pd(out + 10, a5);
#else
    double acc[kSpan];
    for (int v = 0; v < kSpan; ++v) acc[v] = 0.0;
    for (int k = kb; k <= ke; ++k) {
        const double p = P[k];
        const double* q = pois + (T - k);
        for (int v = 0; v < kSpan; ++v) acc[v] += p * q[v];
    }
    for (int v = 0; v < kSpan; ++v) out[v] = acc[v];
#endif
}

#if defined(TARVIK_AVX)
// Whether the processor (and the system, which must save the wider
// registers) runs AVX instructions.
bool have_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

// target_block for kSpanAvx targets, four lanes to a register.
__attribute__((target("avx"))) void target_block_avx(const double* P, int kb, int ke,
                                                     const double* pois, int T, double* out) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd();
    __m256d a3 = _mm256_setzero_pd(), a4 = _mm256_setzero_pd(), a5 = _mm256_setzero_pd();
    for (int k = kb; k <= ke; ++k) {
        const __m256d p = _mm256_broadcast_sd(P + k);
        const double* q = pois + (T - k);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(p, _mm256_loadu_pd(q)));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(p, _mm256_loadu_pd(q + 4)));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(p, _mm256_loadu_pd(q + 8)));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(p, _mm256_loadu_pd(q + 12)));
        a4 = _mm256_add_pd(a4, _mm256_mul_pd(p, _mm256_loadu_pd(q + 16)));
        a5 = _mm256_add_pd(a5, _mm256_mul_pd(p, _mm256_loadu_pd(q + 20)));
    }
    _mm256_storeu_pd(out, a0);
    _mm256_storeu_pd(out + 4, a1);
    _mm256_storeu_pd(out + 8, a2);
    _mm256_storeu_pd(out + 12, a3);
    _mm256_storeu_pd(out + 16, a4);
    _mm256_storeu_pd(out + 20, a5);
}
#endif

// The blocks of direct_sums, span targets each (the last one moved back to
// end at t1), each summed by block().
template <int Span, void (*Block)(const double*, int, int, const double*, int, double*)>
void sum_blocks(const double* P, int kLo, int kHi, const double* pois, TermRange r, int t0,
                int t1, double* out) {
    for (int T = t0;; T += Span) {
        if (T + Span - 1 > t1) T = t1 - Span + 1;
        const int kb = std::max(kLo, T - r.hi);
        const int ke = std::min(kHi, T + Span - 1 - r.lo);
        Block(P, kb, ke, pois, T, out + (T - t0));
        if (T + Span - 1 == t1) break;
    }
}

// The sums of one direct step, for the targets T = t0 ... t1:
//   out[T - t0] = sum_k P[k] * pois[T - k],
// over the sources k = kLo ... kHi with T - k in lo ... hi (the non-zero
// range of pois), in increasing k, each sum starting from +0.0. pois must
// read as exact zeros from lo - kPad to hi + kPad outside that range.
//
// These are the step's sums over all sources s ... T, whenever every P[k] in
// s ... T is finite and zero outside kLo ... kHi, and every pois[d] is finite:
// each term left out is a finite value times +0, a signed zero, and a sum
// that starts at +0.0 is never -0, so adding a signed zero leaves it as it
// is. Blocks of kSpan targets (kSpanAvx with AVX) take their sources
// together, target by target in the same order; the terms a block adds beyond
// a target's own range are such zeros too. A last block that would run past
// t1 is moved back to end at t1, so that some targets are summed twice, to the
// same values.
void direct_sums(const double* P, int kLo, int kHi, const double* pois, TermRange r, int t0,
                 int t1, double* out) {
    if (t1 < t0) return;
    if (kHi < kLo || r.hi < r.lo) {
        std::fill(out, out + (t1 - t0 + 1), 0.0);
        return;
    }
    const int count = t1 - t0 + 1;
#if defined(TARVIK_AVX)
    if (count >= kSpanAvx && have_avx()) {
        sum_blocks<kSpanAvx, target_block_avx>(P, kLo, kHi, pois, r, t0, t1, out);
        return;
    }
#endif
    if (count >= kSpan) {
        sum_blocks<kSpan, target_block>(P, kLo, kHi, pois, r, t0, t1, out);
        return;
    }
    for (int T = t0; T <= t1; ++T) {
        const int kb = std::max(kLo, T - r.hi);
        const int ke = std::min(kHi, T - r.lo);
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

// Poisson rows of recent steps. A row depends only on the mean and on how far
// it reaches, and the steps of a description often come back to a few means
// (the Kolmogorov-Smirnov descriptions to a handful), so rows are kept and
// handed out again for a bitwise equal mean: the same doubles as a fresh
// tabulation, without its exponentials.
const int kRowSlots = 4;

struct RowSlot {
    double lambda;
    int reach;      // entries 0 ... reach hold the row; -1: slot empty
    bool complete;  // every entry past the row is +0
    TermRange r;    // non-zero entries
    double* row;    // kPad entries before it and capacity + kPad after index 0 exist
    long lastUse;
};

struct RowCache {
    RowSlot slot[kRowSlots];
    int capacity;  // entries per slot row
    long clock;
};

// Lays the slots out in store, kRowSlots * (capacity + 2 kPad) doubles, and
// zeroes the kPad entries below each row.
void init_rows(RowCache& c, double* store, int capacity) {
    c.capacity = capacity;
    c.clock = 0;
    for (int i = 0; i < kRowSlots; ++i) {
        RowSlot& t = c.slot[i];
        double* base = store + static_cast<std::size_t>(i) * (capacity + 2 * kPad);
        std::fill(base, base + kPad, 0.0);
        t.row = base + kPad;
        t.reach = -1;
        t.lambda = 0;
        t.complete = false;
        t.r.lo = 0;
        t.r.hi = -1;
        t.lastUse = 0;
    }
}

// Clears row[r.hi + 1 ... r.hi + kPad], so that blocks of targets may read
// past the last non-zero entry.
void pad_row(double* row, TermRange r) {
    if (r.hi >= r.lo) std::fill(row + r.hi + 1, row + r.hi + 1 + kPad, 0.0);
}

// A row holding dpois(d, lambda), as tabulate_poisson gives it, for
// d = 0 ... dMax (dMax >= 0, finite_terms(lambda)), with *r set to its
// non-zero range within 0 ... dMax, and reading as zeros from -kPad up to
// the range and from there on up to dMax. The row comes from a slot when one
// holds the mean and reaches far enough; otherwise it is tabulated into the
// least recently used slot, or, when it would not fit there, into spare
// (readable from -kPad to dMax + kPad, its low padding zeroed).
const double* poisson_row(RowCache& c, double lambda, int dMax, double* spare, TermRange* r) {
    ++c.clock;
    RowSlot* oldest = &c.slot[0];
    for (int i = 0; i < kRowSlots; ++i) {
        RowSlot& t = c.slot[i];
        if (t.reach >= 0 && t.lambda == lambda && (t.complete || t.reach >= dMax)) {
            t.lastUse = c.clock;
            *r = t.r;
            // Entries past dMax are not read: a step's targets lie at most
            // dMax above its sources.
            if (r->hi > dMax) r->hi = dMax;
            if (r->lo > r->hi) {
                r->lo = 0;
                r->hi = -1;
            }
            return t.row;
        }
        if (t.lastUse < oldest->lastUse) oldest = &t;
    }
    if (c.capacity > 0) {
        RowSlot& t = *oldest;
        const int reach = std::min(dMax, c.capacity - 1);
        bool complete = false;
        const TermRange got = tabulate_poisson(lambda, reach, false, t.row, &complete);
        if (complete || reach == dMax) {
            pad_row(t.row, got);
            t.lambda = lambda;
            t.reach = reach;
            t.complete = complete;
            t.r = got;
            t.lastUse = c.clock;
            *r = got;
            return t.row;
        }
        t.reach = -1;
    }
    *r = tabulate_poisson(lambda, dMax, false, spare);
    pad_row(spare, *r);
    return spare;
}

}  // namespace

// The direct engine. Returns the probability that the counting process of n
// uniform points lies strictly inside the band of every check point 1 ... m-1.
//
// P[c] is the Poissonised probability that the count at the current check
// point is c and every earlier band held. Step i (a = lower[i], b = lower[i+1],
// u = upper[i+1], lambda = n * lengths[i]) writes the new band b+1 ... u-1:
//   P'[T] = sum_{k = a+1}^{T} P[k] * dpois(T - k, lambda),   k increasing.
// The result is P[n] / dpois(n, n).
//
// A step takes its Poisson terms from one row per step (poisson_row) and
// sums blocks of targets together (direct_sums): each target still gets the
// same products added in the same order, starting from 0, and only terms that
// are exactly zero are left out. Once a step's terms are not finite numbers
// (a NaN, infinite or negative length) the steps sum term by term as above.
//
// Invariant after step i: every entry from upper[i+1] up is 0, so the sources
// of step i+1 above the band of check point i+1 add nothing. Entries that an
// earlier, wider band left above a falling upper bound are cleared for that.
//
// Throws std::length_error / std::bad_alloc from the table extension,
// std::invalid_argument for a description the checks refuse,
// std::bad_array_new_length when n+1 exceeds the largest array, and
// std::bad_alloc when the arrays cannot be had.
double compute_prob(int n, SEXP lowerS, SEXP upperS, int m, SEXP lengthS) {
    computeFactorialUpTo(n);
    check_description(n, lowerS, upperS, m, lengthS, m);
    if (static_cast<unsigned>(n) + 1u > kMaxDoubles) throw std::bad_array_new_length();

    std::unique_ptr<double[]> P(new double[n + 1]);
    std::fill(P.get(), P.get() + n + 1, 0.0);
    P[0] = 1.0;
    std::unique_ptr<double[]> scratch(new double[n + 1]);

    const double* lower = static_cast<const double*>(DATAPTR(lowerS));
    const double* upper = static_cast<const double*>(DATAPTR(upperS));
    const double* length = static_cast<const double*>(DATAPTR(lengthS));

    // One row of Poisson terms per step, dpois(0 ... T - s, lambda) for the
    // largest target T, with kPad zeros on either side: a spare row sized for
    // the step that needs the longest, and slots for rows of recent means.
    int rowMax = -1;
    for (int i = 0; i + 1 < m; ++i) {
        const int W = static_cast<int>(upper[i + 1] - lower[i + 1] - 1);
        if (W > 0)
            rowMax = std::max(rowMax, static_cast<int>((W - 1) + lower[i + 1] + 1) -
                                          static_cast<int>(lower[i] + 1));
    }
    const int rowLength = std::max(rowMax, 0) + 1;
    const int slotLength = std::min(rowLength, kSlotLimit);
    std::unique_ptr<double[]> rowStore(
        new double[rowLength + 2 * kPad + kRowSlots * (slotLength + 2 * kPad)]);
    std::fill(rowStore.get(), rowStore.get() + kPad, 0.0);
    double* const spare = rowStore.get() + kPad;
    RowCache rows;
    init_rows(rows, rowStore.get() + rowLength + 2 * kPad, slotLength);

    // Whether every P entry is finite; a step whose Poisson terms are not
    // (a NaN, infinite or negative length) ends that.
    bool finiteP = true;
    int top = 1;  // every entry from top up is 0
    for (int i = 0; i + 1 < m; ++i) {
        const double a = lower[i], b = lower[i + 1], u = upper[i + 1];
        const double lambda = static_cast<double>(n) * length[i];
        const int W = static_cast<int>(u - b - 1);
        if (W > 0) {
            const int s = static_cast<int>(a + 1);
            if (finiteP && finite_terms(lambda)) {
                // Targets T = t0 ... t1, sources s ... T, terms dpois(T - k).
                const int t0 = static_cast<int>(0 + b + 1);
                const int t1 = static_cast<int>((W - 1) + b + 1);
                TermRange r = {0, -1};
                const double* row = t1 >= s ? poisson_row(rows, lambda, t1 - s, spare, &r) : spare;
                int kLo, kHi;
                nonzero_span(P.get(), s, t1 - r.lo, kLo, kHi);
                direct_sums(P.get(), kLo, kHi, row, r, t0, t1, scratch.get());
            } else {
                finiteP = false;
                std::fill(scratch.get(), scratch.get() + W, 0.0);
                for (int j = 0; j < W; ++j) {
                    const int T = static_cast<int>(j + b + 1);
                    for (int k = s; k <= T; ++k)
                        scratch[j] += P[k] * getPoisson(static_cast<double>(T - k), lambda);
                }
            }
        }
        const int b1 = static_cast<int>(b + 1);
        for (int c = b1; c <= u - 1; ++c) P[c] = scratch[c - static_cast<int>(b) - 1];

        // An upper bound below an earlier one leaves that band's values above
        // u; the counting process cannot come back below u from there.
        const int ui = std::max(static_cast<int>(u), 0);
        for (int c = ui; c < top; ++c) P[c] = 0.0;
        top = W > 0 ? ui : std::min(top, ui);
    }

    // The last step writes only its band: a count n at or below the last
    // lower bound still holds a value from an earlier check point.
    const bool admitted = m < 2 || n > lower[m - 1];
    const double result = (admitted ? P[n] : 0.0) / (n != 0 ? poissonTerm(n, n) : 1.0);
    P.reset();
    scratch.reset();
    return result;
}

// Scratch length of the FFT engine: 0 when m < 2 or no step width
//   w_i = trunc(upper[i+1] - lower[i] - 1),   i = 0 ... m-2,
// is positive; otherwise the smallest power of two not less than 2 max w_i.
int findMaxMemSize(int m, double* lower, double* upper) {
    if (m < 2) return 0;
    int widest = 0;
    for (int i = 0; i + 1 < m; ++i)
        widest = std::max(widest, static_cast<int>(upper[i + 1] - lower[i] - 1));
    if (widest <= 0) return 0;
    return static_cast<int>(std::pow(2.0, std::ceil(std::log2(2.0 * widest))));
}

// Transform length of one FFT step: the smallest power of two not less than
// 2 trunc(up - lo - 1). Meant for positive widths.
int findCurMemSize(double lo, double up) {
    const int w = static_cast<int>(up - lo - 1);
    return static_cast<int>(std::pow(2.0, std::ceil(std::log2(2.0 * w))));
}

// The FFT-accelerated engine: the same probability as compute_prob. Step i
// convolves the window P[s ... s+w-1], s = lower[i] + 1,
// w = trunc(upper[i+1] - lower[i] - 1), with dpois(0 ... w-1, n lengths[i]):
//   P'[s+j] = sum_{t=0}^{j} P[s+t] * dpois(j - t, lambda),   j = 0 ... w-1,
// directly for w < 80 (as compute_prob sums: one row of terms per step,
// blocks of targets, the same products in the same order), otherwise as a
// circular convolution of length
// N = findCurMemSize >= 2w done in place on P[s ... s+N-1] (M spare entries
// behind count n keep every window inside the array), after which
// P[s+w ... s+N-1] is cut to 0.
//
// Invariant before step i: P[c] = 0 for c >= upper[i] and the window holds the
// distribution at check point i for every count from s up, so the old window
// has at most w non-zero entries and the circular convolution equals the
// linear one. Where a bound falls, entries that would break this (counts below
// the previous window start, counts at or above the next upper bound) are
// cleared first; for non-decreasing bounds there are none.
//
// Throws as compute_prob, and std::bad_array_new_length when M + n + 1 or M
// exceeds the largest array.
double compute_prob_fft(int n, SEXP lowerS, SEXP upperS, int m, SEXP lengthS) {
    computeFactorialUpTo(n);
    // m - 1 would overflow for m = INT_MIN (R's NA); with m < 2 nothing is read.
    check_description(n, lowerS, upperS, m, lengthS, m < 2 ? 0 : m - 1);

    double* lower = static_cast<double*>(DATAPTR(lowerS));
    double* upper = static_cast<double*>(DATAPTR(upperS));
    const double* length = static_cast<const double*>(DATAPTR(lengthS));

    const int M = findMaxMemSize(m, lower, upper);
    if (static_cast<unsigned>(M) + static_cast<unsigned>(n) + 1u > kMaxDoubles)
        throw std::bad_array_new_length();
    std::unique_ptr<double[]> P(new double[M + n + 1]);
    if (static_cast<unsigned>(M) > kMaxDoubles) throw std::bad_array_new_length();
    std::unique_ptr<double[]> kernel(new double[M]);
    std::unique_ptr<double[]> work(new double[M]);
    std::unique_ptr<double[]> kernelIm(new double[M]);

    std::fill(P.get(), P.get() + M + n + 1, 0.0);
    P[0] = 1.0;

    // Poisson rows of direct steps (at most kSmallStep - 1 terms), with kPad
    // zeros on either side: slots for rows of recent means, and a spare one.
    double rowStore[(kRowSlots + 1) * (kSmallStep - 1 + 2 * kPad)];
    std::fill(rowStore, rowStore + kPad, 0.0);
    double* const spare = rowStore + kPad;
    RowCache rows;
    init_rows(rows, rowStore + kSmallStep - 1 + 2 * kPad, kSmallStep - 1);
    // Whether every P entry is finite; a step whose Poisson terms are not
    // (a NaN, infinite or negative length) ends that.
    bool finiteP = true;

    int low = 0;  // counts below the last window start carry no probability
    int top = 1;  // every entry from top up is 0
    for (int i = 0; i + 1 < m; ++i) {
        const int w = static_cast<int>(upper[i + 1] - lower[i] - 1);
        const int s = static_cast<int>(lower[i]) + 1;
        const double lambda = static_cast<double>(n) * length[i];

        // A falling lower bound exposes counts below the previous window,
        // which still hold values from earlier check points.
        for (int c = s; c < std::min(low, n + 1); ++c) P[c] = 0.0;
        low = s;
        // Counts at or above upper[i+1] only feed counts that the band cuts;
        // left in place after a falling upper bound they would wrap around.
        const int cut = std::max(s, static_cast<int>(upper[i + 1]));
        for (int c = cut; c < top; ++c) P[c] = 0.0;
        top = std::min(top, cut);

        const bool finiteTerms = finite_terms(lambda);
        if (w >= 1 && !finiteTerms) finiteP = false;
        if (w >= kSmallStep) {
            const int N = findCurMemSize(lower[i], upper[i + 1]);
            std::fill(kernel.get() + w, kernel.get() + N, 0.0);
            std::fill(work.get(), work.get() + N, 0.0);
            std::fill(kernelIm.get(), kernelIm.get() + N, 0.0);
            if (finiteTerms) {
                tabulate_poisson(lambda, w - 1, true, kernel.get());
            } else {
                for (int j = 0; j < w; ++j) kernel[j] = getPoisson(static_cast<double>(j), lambda);
            }
            convolution(N, &P[s], work.get(), kernel.get(), kernelIm.get());
            std::fill(&P[s + w], &P[s + N], 0.0);
        } else if (w >= 1) {
            if (finiteP) {
                // Targets and sources s ... s + w - 1.
                TermRange r = {0, -1};
                const double* row = poisson_row(rows, lambda, w - 1, spare, &r);
                int kLo, kHi;
                nonzero_span(P.get(), s, s + w - 1 - r.lo, kLo, kHi);
                direct_sums(P.get(), kLo, kHi, row, r, s, s + w - 1, work.get());
            } else {
                for (int j = 0; j < w; ++j) kernel[j] = getPoisson(static_cast<double>(j), lambda);
                for (int j = 0; j < w; ++j) {
                    double sum = 0.0;
                    for (int t = 0; t <= j; ++t) sum += P[s + t] * kernel[j - t];
                    work[j] = sum;
                }
            }
            std::copy(work.get(), work.get() + w, &P[s]);
        }
        if (w >= 1) top = s + w;
    }

    // Counts below the last window start hold values from earlier check
    // points; the last lower bound itself is not applied.
    const double result = (n >= low ? P[n] : 0.0) / (n != 0 ? poissonTerm(n, n) : 1.0);
    P.reset();
    work.reset();
    kernel.reset();
    kernelIm.reset();
    return result;
}
