// A reference value of the two-sided Kolmogorov-Smirnov distribution,
// P(D_n < q), for judging the accuracy of double-precision results:
//   ks_reference n [q]        (q defaults to 1.36 / sqrt(n))
// It runs the same Poissonised recursion as the engines, but in long double
// (64-bit significand on x86-64), with the Poisson terms from lgammal and
// expl and check times computed in long double, term by term. The rounding
// of 10^5 steps stays near 1e-15, far below the differences it is used to
// judge. It is slow (minutes at n = 10^5) and not part of `make bench`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct CheckPoint {
    long double t;
    int lower;  // strict bounds on the count at t
    int upper;
};

// The check points where the bounds of D_n < q change: N(t) < i at
// t = i/n - q, and N(t) > i - 1 at t = (i - 1)/n + q, for i = 1 ... n, then
// N(1) = n at t = 1. Since N never decreases, each point carries the tightest
// bounds the others imply: the largest lower bound of any earlier point and
// the smallest upper bound of any later one. Empty when N(0) = 0 breaks the
// band (q <= 0).
std::vector<CheckPoint> ks_check_points(int n, long double q) {
    std::vector<std::pair<long double, int>> events;  // (time, +i: N < i; -i: N > i - 1)
    for (int i = 1; i <= n; ++i) {
        const long double a = static_cast<long double>(i) / n - q;
        const long double b = static_cast<long double>(i - 1) / n + q;
        if (b <= 0) return {};
        if (a > 0 && a < 1) events.push_back({a, i});
        if (b < 1) events.push_back({b, -i});
    }
    std::sort(events.begin(), events.end());
    std::vector<CheckPoint> c;
    c.push_back({0.0L, -1, n + 1});
    for (std::size_t e = 0; e < events.size();) {
        CheckPoint p = {events[e].first, -1, n + 1};
        for (; e < events.size() && events[e].first == p.t; ++e) {
            const int v = events[e].second;
            if (v > 0) p.upper = std::min(p.upper, v); else p.lower = std::max(p.lower, -v - 1);
        }
        c.push_back(p);
    }
    c.push_back({1.0L, n - 1, n + 1});
    for (std::size_t j = 1; j < c.size(); ++j) c[j].lower = std::max(c[j].lower, c[j - 1].lower);
    for (std::size_t j = c.size() - 1; j-- > 0;) c[j].upper = std::min(c[j].upper, c[j + 1].upper);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s n [q]\n", argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const long double q = argc > 2 ? std::strtold(argv[2], nullptr) : 1.36L / std::sqrt(static_cast<long double>(n));
    const std::vector<CheckPoint> c = ks_check_points(n, q);
    if (c.empty()) {
        std::printf("0\n");
        return 0;
    }
    std::vector<long double> P(n + 1, 0.0L), next(n + 1, 0.0L), pois(n + 2, 0.0L);
    P[0] = 1.0L;
    int srcLo = 0, srcHi = 0;  // counts that may hold probability
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const long double lambda = n * (c[i + 1].t - c[i].t);
        const int lo = std::max(c[i + 1].lower + 1, 0), hi = std::min(c[i + 1].upper - 1, n);
        if (lo > hi) {
            std::printf("0\n");
            return 0;
        }
        const int dmax = hi - srcLo;
        for (int d = 0; d <= dmax; ++d)
            pois[d] = lambda == 0 ? (d == 0 ? 1.0L : 0.0L)
                                  : std::exp(d * std::log(lambda) - lambda - std::lgamma(d + 1.0L));
        for (int T = lo; T <= hi; ++T) {
            long double s = 0.0L;
            for (int k = srcLo; k <= std::min(T, srcHi); ++k) s += P[k] * pois[T - k];
            next[T] = s;
        }
        std::fill(P.begin(), P.end(), 0.0L);
        for (int T = lo; T <= hi; ++T) P[T] = next[T];
        srcLo = lo;
        srcHi = hi;
    }
    const long double dn = n;
    const long double norm = std::exp(dn * std::log(dn) - dn - std::lgamma(dn + 1.0L));
    std::printf("%.19Lg\n", P[n] / norm);
    return 0;
}
