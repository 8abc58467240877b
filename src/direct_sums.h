// The register-blocked sums of a direct step, written once over the vector
// lanes of simd.h. Like the other kernels this source has no include guard
// and no #include: the engine unit includes it once in namespace plain_lanes
// (scalar and SSE2 lanes) and once, compiled for AVX, in namespace avx_lanes.
// Every lane width adds, to each target's sum, the same non-zero products in
// the same order (sources rising), so all paths give the same bits. Which
// products that are exactly +0.0 a path adds besides differs between the
// loops below; it changes no bit, because every sum starts at +0.0 and every
// product is >= +0.0, and x + (+0.0) = x for every such x, +0.0 included.

// Sources a block may copy into its buffer of sources (edge_block).
const int kEdgeSources = 1024;

// The sums of one step for the 6 L::width targets T ... T + 6 L::width - 1
// over all S = r_hi - r_lo + 1 non-zero terms of the Poisson row pois:
//   out[i] = sum_{e = 0}^{S - 1} Q[i + e] * top[-e],   i = 0 ... 6 L::width - 1,
// where Q = P + (T - r_hi) and top = pois + r_hi, so that
// Q[i + e] top[-e] = P[k] pois[T + i - k] for k = T + i - r_hi + e: the
// sources rise with e. Each sum starts from +0.0 and is held in a register
// throughout (six registers: enough independent sums to keep both adders
// busy); every one of the 6 S vector products has a term of the row's
// non-zero range.
template <class L>
TARVIK_INLINE void target_block(const double* Q, const double* top, int S, double* out) {
    const int w = L::width;
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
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
    L::storeu(out, a0);
    L::storeu(out + w, a1);
    L::storeu(out + 2 * w, a2);
    L::storeu(out + 3 * w, a3);
    L::storeu(out + 4 * w, a4);
    L::storeu(out + 5 * w, a5);
}

// The same sums for a block whose sources k0 = T - r_hi ... k1 = T + 6
// L::width - 1 - r_lo reach beyond kLo ... kHi, where P holds no source of
// the step (or lies outside the array): they are copied into buf (k1 - k0 + 1
// <= kEdgeSources entries) with +0.0 in place of every k outside
// kLo ... kHi, whose products are then +0.0, and summed from there.
template <class L>
TARVIK_INLINE void edge_block(const double* P, int kLo, int kHi, const double* pois, int r_lo,
                              int r_hi, int T, double* buf, double* out) {
    const int k0 = T - r_hi, k1 = T + 6 * L::width - 1 - r_lo;
    const int from = kLo > k0 ? kLo : k0, to = kHi < k1 ? kHi : k1;
    if (from > to) {
        // No source: every sum is +0.0.
        for (int i = 0; i < 6 * L::width; ++i) out[i] = 0.0;
        return;
    }
    int x = 0;
    for (; x < from - k0; ++x) buf[x] = 0.0;
    for (int k = from; k <= to; ++k, ++x) buf[x] = P[k];
    for (; x <= k1 - k0; ++x) buf[x] = 0.0;
    target_block<L>(buf, pois + r_hi, r_hi - r_lo + 1, out);
}

// The sums of a block over the sources kb ... ke, k rising, each source
// through all six registers (for rows too long for edge_block's buffer):
//   out[i] = sum_{k = kb}^{ke} P[k] * pois[T + i - k];
// offsets T + i - k outside the row's non-zero range read its zero padding
// and add +0.0.
template <class L>
TARVIK_INLINE void source_block(const double* P, int kb, int ke, const double* pois, int T,
                                double* out) {
    const int w = L::width;
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
    for (int k = kb; k <= ke; ++k) {
        const typename L::V p = L::broadcast(P + k);
        const double* q = pois + (T - k);
        a0 = L::add(a0, L::mul(p, L::loadu(q)));
        a1 = L::add(a1, L::mul(p, L::loadu(q + w)));
        a2 = L::add(a2, L::mul(p, L::loadu(q + 2 * w)));
        a3 = L::add(a3, L::mul(p, L::loadu(q + 3 * w)));
        a4 = L::add(a4, L::mul(p, L::loadu(q + 4 * w)));
        a5 = L::add(a5, L::mul(p, L::loadu(q + 5 * w)));
    }
    L::storeu(out, a0);
    L::storeu(out + w, a1);
    L::storeu(out + 2 * w, a2);
    L::storeu(out + 3 * w, a3);
    L::storeu(out + 4 * w, a4);
    L::storeu(out + 5 * w, a5);
}

// The sums of the targets t0 ... t1 (at least 6 L::width of them) in blocks
// of 6 L::width targets, the last one moved back to end at t1, each block
// over the sources kLo ... kHi that reach it through the non-zero range
// r_lo ... r_hi of pois: out[T - t0] = sum_k P[k] * pois[T - k]. A block
// whose sources T - r_hi ... T + 6 L::width - 1 - r_lo all lie in
// kLo ... kHi reads them from P (target_block), one at the band's edges from
// a copy (edge_block), or, when that copy would be too long, runs source by
// source (source_block).
template <class L>
TARVIK_NOINLINE void sum_blocks(const double* P, int kLo, int kHi, const double* pois, int r_lo,
                                int r_hi, int t0, int t1, double* out) {
    const int span = 6 * L::width;
    const int S = r_hi - r_lo + 1;
    double buf[kEdgeSources];
    for (int T = t0;; T += span) {
        if (T + span - 1 > t1) T = t1 - span + 1;
        const int k0 = T - r_hi, k1 = T + span - 1 - r_lo;
        if (k0 >= kLo && k1 <= kHi) {
            target_block<L>(P + k0, pois + r_hi, S, out + (T - t0));
        } else if (k1 - k0 < kEdgeSources) {
            edge_block<L>(P, kLo, kHi, pois, r_lo, r_hi, T, buf, out + (T - t0));
        } else {
            source_block<L>(P, kLo > k0 ? kLo : k0, kHi < k1 ? kHi : k1, pois, T, out + (T - t0));
        }
        if (T + span - 1 == t1) break;
    }
}
