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
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <R.h>
#include <Rinternals.h>

#include "fft.h"

// log(i!) for i = 0 ... myFactorial.size() - 1, shared by every call.
std::vector<double> myFactorial;

namespace {

// The largest array of doubles the engines allocate.
const unsigned kMaxDoubles = 266338304u;

// Steps narrower than this are summed directly; wider ones go through the FFT.
const int kSmallStep = 80;

// A double as R would print it, for messages.
std::string format_number(double x) {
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

// The direct engine. Returns the probability that the counting process of n
// uniform points lies strictly inside the band of every check point 1 ... m-1.
//
// P[c] is the Poissonised probability that the count at the current check
// point is c and every earlier band held. Step i (a = lower[i], b = lower[i+1],
// u = upper[i+1], lambda = n * lengths[i]) writes the new band b+1 ... u-1:
//   P'[T] = sum_{k = a+1}^{T} P[k] * dpois(T - k, lambda),   k increasing.
// The result is P[n] / dpois(n, n).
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

    int top = 1;  // every entry from top up is 0
    for (int i = 0; i + 1 < m; ++i) {
        const double a = lower[i], b = lower[i + 1], u = upper[i + 1];
        const double lambda = static_cast<double>(n) * length[i];
        const int W = static_cast<int>(u - b - 1);
        if (W > 0) {
            std::fill(scratch.get(), scratch.get() + W, 0.0);
            const int s = static_cast<int>(a + 1);
            for (int j = 0; j < W; ++j) {
                const int T = static_cast<int>(j + b + 1);
                for (int k = s; k <= T; ++k)
                    scratch[j] += P[k] * getPoisson(static_cast<double>(T - k), lambda);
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

    const double result = P[n] / (n != 0 ? poissonTerm(n, n) : 1.0);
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
// directly for w < 80, otherwise as a circular convolution of length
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
    check_description(n, lowerS, upperS, m, lengthS, m - 1);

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

        if (w >= kSmallStep) {
            const int N = findCurMemSize(lower[i], upper[i + 1]);
            std::fill(kernel.get() + w, kernel.get() + N, 0.0);
            std::fill(work.get(), work.get() + N, 0.0);
            std::fill(kernelIm.get(), kernelIm.get() + N, 0.0);
            for (int j = 0; j < w; ++j) kernel[j] = getPoisson(static_cast<double>(j), lambda);
            convolution(N, &P[s], work.get(), kernel.get(), kernelIm.get());
            std::fill(&P[s + w], &P[s + N], 0.0);
        } else if (w >= 1) {
            for (int j = 0; j < w; ++j) kernel[j] = getPoisson(static_cast<double>(j), lambda);
            for (int j = 0; j < w; ++j) {
                double sum = 0.0;
                for (int t = 0; t <= j; ++t) sum += P[s + t] * kernel[j - t];
                work[j] = sum;
            }
            std::copy(work.get(), work.get() + w, &P[s]);
        }
        if (w >= 1) top = s + w;
    }

    const double result = P[n] / (n != 0 ? poissonTerm(n, n) : 1.0);
    P.reset();
    work.reset();
    kernel.reset();
    kernelIm.reset();
    return result;
}
