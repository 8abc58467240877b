// Reference values of the one-sided Kolmogorov-Smirnov upper tail
// s = P(D_n^+ >= q), for judging the accuracy of double-precision results:
//   onesided_reference n q [q ...]
// prints, for each q (read as a double, so the reference is that of the
// double closest to the decimal given), n, q as 17 digits and log(s) to 30
// digits. It sums the positive terms
//   t_j = q choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1),  j < n (1 - q),
// in 113-bit floating point (__float128): the log-factorials as running sums
// of logq(k), 1 - q - j/n as (n - j - n q) / n on the exact n q, every term
// in log space and the sum shifted by its largest term. The roundings of
// 10^7 terms stay near 1e-28 relative. About 1 us per term.
#include <quadmath.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s n q [q ...]\n", argv[0]);
        return 2;
    }
    const long n = std::atol(argv[1]);
    if (n < 1) {
        std::fprintf(stderr, "n must be a positive whole number\n");
        return 2;
    }
    // lf[k] = log k!; its rounding grows like k times 1e-34 of lf[n].
    std::vector<__float128> lf(n + 1);
    lf[0] = 0;
    for (long k = 1; k <= n; ++k) lf[k] = lf[k - 1] + logq(static_cast<__float128>(k));
    const __float128 N = n;
    for (int a = 2; a < argc; ++a) {
        const double qd = std::strtod(argv[a], nullptr);
        if (!(qd > 0 && qd < 1)) {
            std::fprintf(stderr, "q must lie in (0, 1)\n");
            return 2;
        }
        const __float128 q = qd;
        const __float128 nq = N * q;  // exact: 53 + 53 bits
        std::vector<__float128> lt;
        for (long j = 0; N - j - nq > 0; ++j) {
            const __float128 rest = (N - j - nq) / N;  // 1 - q - j/n
            const __float128 p = (j + nq) / N;         // q + j/n
            lt.push_back(logq(q) + lf[n] - lf[j] - lf[n - j] + (N - j) * logq(rest) + (j - 1) * logq(p));
        }
        __float128 top = lt[0];
        for (const __float128 x : lt) top = x > top ? x : top;
        __float128 sum = 0;
        for (const __float128 x : lt) sum += expq(x - top);
        char buf[64];
        quadmath_snprintf(buf, sizeof buf, "%.30Qe", top + logq(sum));
        std::printf("%ld %.17g %s\n", n, qd, buf);
    }
    return 0;
}
