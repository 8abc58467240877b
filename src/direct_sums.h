// The register-blocked sums of a direct step, written once over the vector
// lanes of simd.h. Like the other kernels this source has no include guard
// and no #include: the engine unit includes it once in namespace plain_lanes
// (scalar and SSE2 lanes) and once, compiled for AVX, in namespace avx_lanes.
// Every lane width adds the same products in the same order, so all paths
// give the same bits.

// The sums of one step for the 6 L::width targets T ... T + 6 L::width - 1:
//   out[i] = sum_{k = kb}^{ke} P[k] * pois[T + i - k],
// k rising, each sum starting from +0.0 and held in a register throughout
// (six registers: enough independent sums to keep both adders busy).
template <class L>
TARVIK_INLINE void target_block(const double* P, int kb, int ke, const double* pois, int T,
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

// The same sums as target_block when every source a block reaches,
// T - r_hi ... T + 6 L::width - 1 - r_lo, is one of the step's (P read there
// is the distribution): looping over the row terms instead,
//   out[i] = sum_{d = r_hi}^{r_lo} pois[d] * P[T + i - d],   d falling,
// gives each target its non-zero products in the same order (k = T + i - d
// rising) in r_hi - r_lo + 1 rounds instead of target_block's
// r_hi - r_lo + 6 L::width; the products target_block adds beyond them are
// +0.0, so the sums are the same bits.
template <class L>
TARVIK_INLINE void row_block(const double* P, const double* pois, int r_lo, int r_hi, int T,
                             double* out) {
    const int w = L::width;
    typename L::V a0 = L::zero(), a1 = L::zero(), a2 = L::zero();
    typename L::V a3 = L::zero(), a4 = L::zero(), a5 = L::zero();
    for (int d = r_hi; d >= r_lo; --d) {
        const typename L::V p = L::broadcast(pois + d);
        const double* q = P + (T - d);
        a0 = L::add(a0, L::mul(L::loadu(q), p));
        a1 = L::add(a1, L::mul(L::loadu(q + w), p));
        a2 = L::add(a2, L::mul(L::loadu(q + 2 * w), p));
        a3 = L::add(a3, L::mul(L::loadu(q + 3 * w), p));
        a4 = L::add(a4, L::mul(L::loadu(q + 4 * w), p));
        a5 = L::add(a5, L::mul(L::loadu(q + 5 * w), p));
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
// whose sources all lie within kLo ... kHi loops over the row (row_block),
// one at an end of the sources over its sources (target_block).
template <class L>
TARVIK_NOINLINE void sum_blocks(const double* P, int kLo, int kHi, const double* pois, int r_lo,
                                int r_hi, int t0, int t1, double* out) {
    const int span = 6 * L::width;
    for (int T = t0;; T += span) {
        if (T + span - 1 > t1) T = t1 - span + 1;
        if (T - r_hi >= kLo && T + span - 1 - r_lo <= kHi) {
            row_block<L>(P, pois, r_lo, r_hi, T, out + (T - t0));
        } else {
            const int kb = kLo > T - r_hi ? kLo : T - r_hi;
            const int ke = kHi < T + span - 1 - r_lo ? kHi : T + span - 1 - r_lo;
            target_block<L>(P, kb, ke, pois, T, out + (T - t0));
        }
        if (T + span - 1 == t1) break;
    }
}
