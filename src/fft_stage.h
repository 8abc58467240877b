// One stage of the FFT unit's stage sweep, written once over a lane type L
// (simd.h).  fft.cpp includes this file twice, inside a namespace of its own
// each time: once for the base instruction set (L = ScalarLanes, Sse2Lanes)
// and once compiled for AVX (L = AvxLanes).  It has no include guard and
// includes nothing; it uses fft.cpp's cplx, kTile and complex_product_slow.
//
// Every lane of every L performs exactly the operations of the one-lane
// butterfly, in the same order, so all paths give the same bits.

// Lane by lane, (x, y) = the product of the difference (a, b) and the twiddle
// (ur, ui) by the slow path wherever x or y is NaN; the other lanes keep
// their values.  Out of line: only infinite or NaN data come here.
template <class L>
TARVIK_NOINLINE void products_slow(typename L::V a, typename L::V b, typename L::V ur,
                                   typename L::V ui, typename L::V& x, typename L::V& y) {
    double av[L::width], bv[L::width], urv[L::width], uiv[L::width], xv[L::width], yv[L::width];
    L::storeu(av, a);
    L::storeu(bv, b);
    L::storeu(urv, ur);
    L::storeu(uiv, ui);
    L::storeu(xv, x);
    L::storeu(yv, y);
    for (int lane = 0; lane < L::width; ++lane)
        if (std::isnan(xv[lane]) || std::isnan(yv[lane]))
            complex_product_slow(urv[lane], uiv[lane], av[lane], bv[lane], xv[lane], yv[lane]);
    x = L::loadu(xv);
    y = L::loadu(yv);
}

// L::width butterflies at once, lane by lane: upper values (rk, ik), lower
// values (rl, il), twiddles (ur, ui).  Leaves the upper outputs in (sr, si)
// and the lower ones in (x, y):
//   upper  x_k + x_l
//   lower  (x_k - x_l) * u         (Conjugating = false)
//   lower  (x_k - x_l) * conj(u)   (Conjugating = true), formed as
//          conj(conj(x_k - x_l) * u)
// The product of the difference a + ib and u is a ur - b ui + i (a ui + b ur);
// where a part of it comes out NaN, it is taken from the IEC 60559 routine
// instead, twiddle first: where both parts are NaN from an infinite operand
// or an overflowing partial product that returns the correctly signed
// infinity, e.g. (inf + i inf) * (1 + 0i) = inf + i inf, and otherwise the
// same values with the NaNs it propagates.  Where both inputs of the upper
// sum are NaN it carries the lower input's NaN, on every path.
template <class L, bool Conjugating>
TARVIK_INLINE void butterfly_lanes(typename L::V rk, typename L::V ik, typename L::V rl,
                                   typename L::V il, typename L::V ur, typename L::V ui,
                                   typename L::V& sr, typename L::V& si, typename L::V& x,
                                   typename L::V& y) {
    typedef typename L::V V;
    sr = L::add_first_nan(rl, rk);
    si = L::add_first_nan(il, ik);
    const V a = L::sub(rk, rl);
    const V b = Conjugating ? L::sub(il, ik) : L::sub(ik, il);
    x = L::sub(L::mul(a, ur), L::mul(b, ui));
    y = L::add(L::mul(a, ui), L::mul(b, ur));
    if (L::any_nan(x, y)) products_slow<L>(a, b, ur, ui, x, y);
    if (Conjugating) y = L::negate(y);
}

// The span-2 stage over positions 0 ... len-1 (len a multiple of 2 L::width):
// the only column, u = 1 + 0i.  Each pass takes 2 L::width consecutive
// positions, pairs k, k+1 of them split into the lanes of (upper, lower) and
// joined again after the butterflies.
template <class L, bool Conjugating>
void span2_stage(int len, double* re, double* im) {
    typedef typename L::V V;
    const int w = L::width;
    const V one = L::set1(1.0), zero = L::zero();
    for (int k = 0; k < len; k += 2 * w) {
        V r0 = L::loadu(re + k), r1 = L::loadu(re + k + w);
        V i0 = L::loadu(im + k), i1 = L::loadu(im + k + w);
        V rk, rl, ik, il;
        L::unpack(r0, r1, rk, rl);
        L::unpack(i0, i1, ik, il);
        V sr, si, x, y;
        butterfly_lanes<L, Conjugating>(rk, ik, rl, il, one, zero, sr, si, x, y);
        L::unpack(sr, x, r0, r1);
        L::unpack(si, y, i0, i1);
        L::storeu(re + k, r0);
        L::storeu(re + k + w, r1);
        L::storeu(im + k, i0);
        L::storeu(im + k + w, i1);
    }
}

// Columns j0 ... j0 + Cols - 1 (Cols a power of two, L::width to kTile) of
// every block of span d in positions 0 ... len-1, with the columns' twiddles
// (ur, ui).  Each register of columns loads the next one's values before it
// stores its own: a load that follows a store to another array at the same
// offset within a page (re and im, or blocks d apart, often are) would wait
// for the store on some processors, although the two never overlap.
template <class L, bool Conjugating, int Cols>
void tile_blocks(int len, double* re, double* im, int d, int j0, const double* ur,
                 const double* ui) {
    typedef typename L::V V;
    const int w = L::width;
    const int h = d / 2;
    for (int k = j0; k < len; k += d) {
        V rk = L::loadu(re + k), ik = L::loadu(im + k);
        V rl = L::loadu(re + k + h), il = L::loadu(im + k + h);
        for (int p = 0; p < Cols; p += w) {
            V sr, si, x, y;
            butterfly_lanes<L, Conjugating>(rk, ik, rl, il, L::loadu(ur + p), L::loadu(ui + p), sr,
                                            si, x, y);
            const int kp = k + p;
            if (p + w < Cols) {
                rk = L::loadu(re + kp + w);
                ik = L::loadu(im + kp + w);
                rl = L::loadu(re + kp + w + h);
                il = L::loadu(im + kp + w + h);
            }
            L::storeu(re + kp, sr);
            L::storeu(im + kp, si);
            L::storeu(re + kp + h, x);
            L::storeu(im + kp + h, y);
        }
    }
}

// tile_blocks for cols columns, cols a power of two from L::width to Cols:
// each tile width is its own instantiation, so that the loop over a tile's
// registers unrolls.  The overload on false_type ends the chain below one
// register.
template <class L, bool Conjugating, int Cols>
void tile_columns(int, int, double*, double*, int, int, const double*, const double*,
                  std::false_type) {}

template <class L, bool Conjugating, int Cols>
void tile_columns(int cols, int len, double* re, double* im, int d, int j0, const double* ur,
                  const double* ui, std::true_type) {
    if (cols == Cols) {
        tile_blocks<L, Conjugating, Cols>(len, re, im, d, j0, ur, ui);
        return;
    }
    tile_columns<L, Conjugating, Cols / 2>(cols, len, re, im, d, j0, ur, ui,
                                           std::integral_constant<bool, (Cols / 2 >= L::width)>());
}

// One stage of span d over positions 0 ... len-1 (len a multiple of d), with
// the stage's base w = e^{-2 pi i/d} as the sweep formed it; d/2 >= L::width,
// or d = 2 and len a multiple of 2 L::width.  Column j of every block uses
// u_j, where u_0 = 1 + 0i exactly and u_{j+1} = u_j * w: w^j after j
// successive products.  The columns are taken kTile at a time: their twiddles
// are formed in order, continuing the same chain (the chain is only paused,
// never restarted or shortened), and then every block k0 = 0, d, 2d, ... is
// swept over those columns, so memory is walked in order and each cache line
// is used whole.  The butterflies of one stage touch disjoint positions, so
// their order does not change any value.
template <class L, bool Conjugating>
void stage(int len, double* re, double* im, int d, cplx w) {
    const int h = d / 2;
    if (h == 1) {
        span2_stage<L, Conjugating>(len, re, im);
        return;
    }
    const int cols = h < kTile ? h : kTile;  // h and kTile are powers of two
    double ur[kTile], ui[kTile];
    cplx u(1.0, 0.0);
    for (int j0 = 0; j0 < h; j0 += cols) {
        for (int j = 0; j < cols; ++j) {
            ur[j] = u.real();
            ui[j] = u.imag();
            u = u * w;
        }
        tile_columns<L, Conjugating, kTile>(cols, len, re, im, d, j0, ur, ui, std::true_type());
    }
}
