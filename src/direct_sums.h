// The register-blocked sums of a direct step, written once over the vector
// lanes of simd.h. Like the other kernels this source has no include guard
// and no #include: the engine unit includes it once in namespace plain_lanes
// (scalar and SSE2 lanes) and once, compiled for AVX, in namespace avx_lanes.
// Every lane width adds, to each target's sum, the same non-zero products in
// the same order (sources rising), so all paths give the same bits. Which
// products that are exactly +0.0 a path adds besides differs between the
// loops below; it changes no bit, because every sum starts at +0.0 and every
// product is >= +0.0, and x + (+0.0) = x for every such x, +0.0 included.

// Entries of the buffer into which a block at the band's edges copies its
// sources (edge_block).
const int kEdgeSources = 512;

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
//   out[i] = sum_{e = 0}^{S - 1} Q[i + e] * top[-e],   i = 0 ... 6 L::width - 1,
// where Q = P + (T - r_hi) and top = pois + r_hi, so that
// Q[i + e] top[-e] = P[k] pois[T + i - k] for k = T + i - r_hi + e: the
// sources rise with e. Each sum starts from +0.0 and is held in a register
// throughout (six registers: enough independent sums to keep both adders
// busy), and every product has a term of the row's non-zero range. Q must
// hold sources k0 = T - r_hi ... k1 = T + 6 L::width - 1 - r_lo.
template <class L>
TARVIK_INLINE void target_block(const double* Q, const double* top, int S, double* out) {
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
    add_terms<L>(Q, top, S, a0, a1, a2, a3, a4, a5);
    store_block<L>(out, a0, a1, a2, a3, a4, a5);
}

// The same sums for a block whose sources k0 ... k1 reach beyond kLo ... kHi,
// where P holds no source of the step (or lies outside the array). The terms
// e whose sources k0 + e ... k0 + e + 6 L::width - 1 all lie outside
// kLo ... kHi would add only +0.0 and are passed over; for the others, runs
// of the sources are copied into buf (kEdgeSources entries) with +0.0 in
// place of every k outside kLo ... kHi, whose products are then +0.0, and
// the terms taken in turn over each run, e rising as in target_block.
template <class L>
TARVIK_INLINE void edge_block(const double* P, int kLo, int kHi, const double* pois, int r_lo,
                              int r_hi, int T, double* buf, double* out) {
    const int span = 6 * L::width;
    const int k0 = T - r_hi, k1 = T + span - 1 - r_lo;
    const int from = kLo > k0 ? kLo : k0, to = kHi < k1 ? kHi : k1;
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
    if (from <= to) {
        // The terms that meet a source: from - k0 - span + 1 <= e <= to - k0.
        const int eLo = from - k0 - span + 1 > 0 ? from - k0 - span + 1 : 0;
        const int eHi = to - k0 < r_hi - r_lo ? to - k0 : r_hi - r_lo;
        const int most = kEdgeSources - span + 1;
        for (int e0 = eLo; e0 <= eHi; e0 += most) {
            // Terms e0 ... e0 + count - 1 read the sources b ... b + len - 1.
            const int count = eHi - e0 + 1 < most ? eHi - e0 + 1 : most;
            const int b = k0 + e0, len = count + span - 1;
            // buf[x] = P[b + x] for b + x in from ... to, else +0.0.
            const int x0 = from - b < 0 ? 0 : (from - b < len ? from - b : len);
            const int x1 = to - b + 1 < x0 ? x0 : (to - b + 1 < len ? to - b + 1 : len);
            for (int x = 0; x < x0; ++x) buf[x] = 0.0;
            for (int x = x0; x < x1; ++x) buf[x] = P[b + x];
            for (int x = x1; x < len; ++x) buf[x] = 0.0;
            add_terms<L>(buf, pois + (r_hi - e0), count, a0, a1, a2, a3, a4, a5);
        }
    }
    store_block<L>(out, a0, a1, a2, a3, a4, a5);
}

// The sums of the targets t0 ... t1 (at least 6 L::width of them) in blocks
// of 6 L::width targets, the last one moved back to end at t1, each block
// over the sources kLo ... kHi that reach it through the non-zero range
// r_lo ... r_hi of pois: out[T - t0] = sum_k P[k] * pois[T - k]. Only
// pois[r_lo ... r_hi] is read. A block whose sources
// T - r_hi ... T + 6 L::width - 1 - r_lo all lie in kLo ... kHi reads them
// from P (target_block), one at the band's edges from a copy (edge_block).
template <class L>
TARVIK_NOINLINE void sum_blocks(const double* P, int kLo, int kHi, const double* pois, int r_lo,
                                int r_hi, int t0, int t1, double* out) {
    const int span = 6 * L::width;
    const int S = r_hi - r_lo + 1;
    double buf[kEdgeSources];
    for (int T = t0;; T += span) {
        if (T + span - 1 > t1) T = t1 - span + 1;
        if (T - r_hi >= kLo && T + span - 1 - r_lo <= kHi)
            target_block<L>(P + (T - r_hi), pois + r_hi, S, out + (T - t0));
        else
            edge_block<L>(P, kLo, kHi, pois, r_lo, r_hi, T, buf, out + (T - t0));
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
    double lanes[4 * 4];
    L::storeu(lanes, m0);
    L::storeu(lanes + w, m1);
    L::storeu(lanes + 2 * w, m2);
    L::storeu(lanes + 3 * w, m3);
    double m = start;
    for (int i = 0; i < 4 * w; ++i) m = kLargest ? (lanes[i] > m ? lanes[i] : m) : (lanes[i] < m ? lanes[i] : m);
    for (; c <= to; ++c) m = kLargest ? (P[c] > m ? P[c] : m) : (P[c] < m ? P[c] : m);
    return m;
}
