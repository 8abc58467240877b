// The register-blocked sums of a direct step and the extreme entries of its
// sources, written once over the vector lanes of simd.h. Like the other
// kernels this source has no include guard and no #include: the engine unit
// includes it once in namespace plain_lanes (scalar and SSE2 lanes) and once,
// compiled for AVX, in namespace avx_lanes. Every lane width adds, to each
// target's sum, the same non-zero products in the same order (sources
// rising), so all paths give the same bits. Which zero products (a source or
// a copied entry that is 0) a path adds besides depends on where a block
// meets the band's edges; it changes no bit, because every sum starts at
// +0.0, is never -0.0 (round to nearest), and adding a zero of either sign
// leaves it as it is.

// Adds to the six sums of one block of 6 L::width targets the products of
// the row terms top[0], top[-1], ..., top[1 - S] (falling counts d):
//   a_j[i] += Q[j w + i + e] * top[-e],   e = 0 ... S - 1 in turn,
// w = L::width, lane i of a_j the target j w + i of the block.
template <class L>
TARVIK_INLINE void add_terms(const double* Q, const double* top, int S, typename L::V& a0,
                             typename L::V& a1, typename L::V& a2, typename L::V& a3,
                             typename L::V& a4, typename L::V& a5) {
    const int w = L::width;
    for (int e = 0; e < S; ++e) {
        const typename L::V t = L::broadcast(top - e);
        const double* q = Q + e;
        a0 = L::add(a0, L::mul(L::loadu(q), t));
        a1 = L::add(a1, L::mul(L::loadu(q + w), t));
        a2 = L::add(a2, L::mul(L::loadu(q + 2 * w), t));
        a3 = L::add(a3, L::mul(L::loadu(q + 3 * w), t));
        a4 = L::add(a4, L::mul(L::loadu(q + 4 * w), t));
        a5 = L::add(a5, L::mul(L::loadu(q + 5 * w), t));
    }
}

// Stores the six sums of a block at out ... out + 6 L::width - 1.
template <class L>
TARVIK_INLINE void store_block(double* out, typename L::V a0, typename L::V a1, typename L::V a2,
                               typename L::V a3, typename L::V a4, typename L::V a5) {
    const int w = L::width;
    L::storeu(out, a0);
    L::storeu(out + w, a1);
    L::storeu(out + 2 * w, a2);
    L::storeu(out + 3 * w, a3);
    L::storeu(out + 4 * w, a4);
    L::storeu(out + 5 * w, a5);
}

// The sums of one step for the 6 L::width targets T ... T + 6 L::width - 1
// over the S = r_hi - r_lo + 1 terms of the non-zero range of the Poisson
// row pois:
//   out[i] = sum_{e} Q[i + e] * top[-e],   i = 0 ... 6 L::width - 1,
// where Q = P + k0, k0 = T - r_hi, and top = pois + r_hi, so that
// Q[i + e] top[-e] = P[k] pois[T + i - k] for k = k0 + i + e: the sources
// rise with e. Each sum starts from +0.0 and is held in a register
// throughout (six registers: enough independent sums to keep both adders
// busy), and every product has a term of the row's non-zero range.
//
// Only the terms that meet a source of k_lo ... k_hi are taken,
// e = e_lo ... e_hi with e_lo = max(0, k_lo - k0 - 6 L::width + 1) and
// e_hi = min(S - 1, k_hi - k0); those left out would add +0.0 to every sum.
// Above k_hi, P is read up to k1 = T + 6 L::width - 1 - r_lo, where it must
// be 0 (a zero product). Below k_lo it may hold anything or lie outside the
// array, so the terms e < k_lo - k0 that read there take their sources from
// buf (2 * 6 L::width entries), a copy with +0.0 in place of every k < k_lo.
template <class L>
TARVIK_INLINE void target_block(const double* P, int k_lo, int k_hi, const double* pois, int r_lo,
                                int r_hi, int T, double* buf, double* out) {
    const int span = 6 * L::width;
    const int k0 = T - r_hi;
    const int e_lo = k_lo - k0 - span + 1 > 0 ? k_lo - k0 - span + 1 : 0;
    const int e_hi = k_hi - k0 < r_hi - r_lo ? k_hi - k0 : r_hi - r_lo;
    const double* top = pois + r_hi;
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
    // The first term whose sources all lie at k_lo or above.
    int e = k_lo - k0 > e_lo ? k_lo - k0 : e_lo;
    if (e > e_hi + 1) e = e_hi + 1;
    if (e > e_lo) {
        // Terms e_lo ... e - 1 read the sources b ... b + len - 1, of which
        // those below k_lo (at most span - 1, by e_lo) read as +0.0.
        const int b = k0 + e_lo, len = e - e_lo + span - 1, x0 = k_lo - b;
        store_block<L>(buf, L::zero(), L::zero(), L::zero(), L::zero(), L::zero(), L::zero());
        for (int x = x0; x < len; ++x) buf[x] = P[b + x];
        add_terms<L>(buf, top - e_lo, e - e_lo, a0, a1, a2, a3, a4, a5);
    }
    if (e <= e_hi) add_terms<L>(P + (k0 + e), top - e, e_hi - e + 1, a0, a1, a2, a3, a4, a5);
    store_block<L>(out, a0, a1, a2, a3, a4, a5);
}

// The sums of the targets t0 ... t1 (at least 6 L::width of them) in blocks
// of 6 L::width targets, the last one moved back to end at t1, each block
// over the sources k_lo ... k_hi that reach it through the non-zero range
// r_lo ... r_hi of pois (target_block): out[T - t0] = sum_k P[k] * pois[T - k].
// Only pois[r_lo ... r_hi] is read; P must be 0 from k_hi + 1 to t1 - r_lo.
template <class L>
TARVIK_NOINLINE void sum_blocks(const double* P, int k_lo, int k_hi, const double* pois, int r_lo,
                                int r_hi, int t0, int t1, double* out) {
    const int span = 6 * L::width;
    double buf[2 * 6 * L::width];
    for (int T = t0;; T += span) {
        if (T + span - 1 > t1) T = t1 - span + 1;
        target_block<L>(P, k_lo, k_hi, pois, r_lo, r_hi, T, buf, out + (T - t0));
        if (T + span - 1 == t1) break;
    }
}

// The largest (kLargest) or the least of P[from ... to], starting from
// start (0 or +inf): m <- P[c] > m ? P[c] : m, or P[c] < m ? P[c] : m, over
// the entries in any order, so NaN entries are passed over. Four running
// extremes of L::width lanes each, so that the comparisons do not wait on
// each other. The result is the same on every path, but for the sign of a
// zero result where zeros of both signs meet.
template <class L, bool kLargest>
TARVIK_NOINLINE double extreme_entry(const double* P, int from, int to, double start) {
    const int w = L::width;
    typename L::V m0 = L::set1(start), m1 = m0, m2 = m0, m3 = m0;
    int c = from;
    for (; c + 4 * w - 1 <= to; c += 4 * w) {
        if (kLargest) {
            m0 = L::max(L::loadu(P + c), m0);
            m1 = L::max(L::loadu(P + c + w), m1);
            m2 = L::max(L::loadu(P + c + 2 * w), m2);
            m3 = L::max(L::loadu(P + c + 3 * w), m3);
        } else {
            m0 = L::min(L::loadu(P + c), m0);
            m1 = L::min(L::loadu(P + c + w), m1);
            m2 = L::min(L::loadu(P + c + 2 * w), m2);
            m3 = L::min(L::loadu(P + c + 3 * w), m3);
        }
    }
    if (kLargest) {
        m0 = L::max(L::max(m0, m1), L::max(m2, m3));
    } else {
        m0 = L::min(L::min(m0, m1), L::min(m2, m3));
    }
    double lanes[4];
    L::storeu(lanes, m0);
    double m = lanes[0];
    for (int i = 1; i < w; ++i)
        m = kLargest ? (lanes[i] > m ? lanes[i] : m) : (lanes[i] < m ? lanes[i] : m);
    for (; c <= to; ++c) m = kLargest ? (P[c] > m ? P[c] : m) : (P[c] < m ? P[c] : m);
    return m;
}
