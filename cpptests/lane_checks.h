// Checks of one lane type's operations against their meaning on one double,
// written once over the lane type L.  test_lanes.cpp includes this file twice,
// inside a namespace of its own each time: once as it stands and once compiled
// for AVX, as simd.h describes.  No include guard, no includes.

// The bits of a double.
inline std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Empty if every operation of L holds lane by lane, otherwise the first that
// does not.  Inputs differ from lane to lane so that a swapped or repeated
// lane shows.
template <class L>
std::string check_lanes() {
    typedef typename L::V V;
    const int w = L::width;
    alignas(32) double a[4], b[4], out[4], lo[4], hi[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = 1.5 + 0.25 * i;
        b[i] = -3.0 + 0.125 * i;
    }
    const V va = L::loadu(a), vb = L::load(b);

    L::storeu(out, L::zero());
    for (int i = 0; i < w; ++i)
        if (bits_of(out[i]) != 0) return "zero";
    L::storeu(out, L::set1(2.5));
    for (int i = 0; i < w; ++i)
        if (out[i] != 2.5) return "set1";
    L::store(out, L::broadcast(a + 1 % w));
    for (int i = 0; i < w; ++i)
        if (out[i] != a[1 % w]) return "broadcast";
    L::storeu(out, va);
    for (int i = 0; i < w; ++i)
        if (out[i] != a[i]) return "loadu/storeu";

    L::storeu(out, L::add(va, vb));
    for (int i = 0; i < w; ++i)
        if (out[i] != a[i] + b[i]) return "add";
    L::storeu(out, L::sub(va, vb));
    for (int i = 0; i < w; ++i)
        if (out[i] != a[i] - b[i]) return "sub";
    L::storeu(out, L::mul(va, vb));
    for (int i = 0; i < w; ++i)
        if (out[i] != a[i] * b[i]) return "mul";

    // Two quiet NaNs told apart by payload and sign; a lane's sum carries the
    // first operand's NaN where both are NaN, otherwise the one NaN there is.
    const std::uint64_t nan1 = 0x7ff8000000000123ull, nan2 = 0xfff8000000000456ull;
    double n1[4], n2[4];
    for (int i = 0; i < 4; ++i) {
        n1[i] = from_bits(nan1 + i);
        n2[i] = from_bits(nan2 + i);
    }
    L::storeu(out, L::add_first_nan(L::loadu(n1), L::loadu(n2)));
    for (int i = 0; i < w; ++i)
        if (bits_of(out[i]) != nan1 + i) return "add_first_nan, both NaN";
    L::storeu(out, L::add_first_nan(L::loadu(n2), L::loadu(n1)));
    for (int i = 0; i < w; ++i)
        if (bits_of(out[i]) != nan2 + i) return "add_first_nan, both NaN, swapped";
    L::storeu(out, L::add_first_nan(va, L::loadu(n2)));
    for (int i = 0; i < w; ++i)
        if (bits_of(out[i]) != nan2 + i) return "add_first_nan, second NaN";
    L::storeu(out, L::add_first_nan(va, vb));
    for (int i = 0; i < w; ++i)
        if (out[i] != a[i] + b[i]) return "add_first_nan, no NaN";

    // Negation flips the sign bit and nothing else, NaN and zero included.
    const double signed_values[2][4] = {{0.0, -0.0, 7.0, -7.0},
                                        {n1[0], n2[0], -0.0, 0.0}};
    for (const double* s : signed_values) {
        L::storeu(out, L::negate(L::loadu(s)));
        for (int i = 0; i < w; ++i)
            if (bits_of(out[i]) != (bits_of(s[i]) ^ 0x8000000000000000ull)) return "negate";
    }

    // max(x, y) = x > y ? x : y and min(x, y) = x < y ? x : y: y whenever
    // either is NaN, and y of two zeros of either sign.
    const double mx[4] = {2.0, -1.0, n1[0], 0.0}, my[4] = {1.0, 3.0, 5.0, -0.0};
    const double mz[4] = {n2[1], -0.0, 0.0, 4.0};
    const double* pairs[3][2] = {{mx, my}, {my, mx}, {mx, mz}};
    for (const auto& pr : pairs) {
        for (int shift = 0; shift < 4; shift += w) {
            double x[4], y[4];
            for (int i = 0; i < 4; ++i) {
                x[i] = pr[0][(i + shift) % 4];
                y[i] = pr[1][(i + shift) % 4];
            }
            L::storeu(out, L::max(L::loadu(x), L::loadu(y)));
            for (int i = 0; i < w; ++i)
                if (bits_of(out[i]) != bits_of(x[i] > y[i] ? x[i] : y[i])) return "max";
            L::storeu(out, L::min(L::loadu(x), L::loadu(y)));
            for (int i = 0; i < w; ++i)
                if (bits_of(out[i]) != bits_of(x[i] < y[i] ? x[i] : y[i])) return "min";
        }
    }

    if (L::any_nan(va, vb)) return "any_nan, no NaN";
    for (int i = 0; i < w; ++i) {
        double t[4];
        std::memcpy(t, a, sizeof t);
        t[i] = std::nan("");
        if (!L::any_nan(L::loadu(t), vb)) return "any_nan, NaN in the first operand";
        if (!L::any_nan(vb, L::loadu(t))) return "any_nan, NaN in the second operand";
    }

    // lo = (a0, b0, a2, b2), hi = (a1, b1, a3, b3) for four lanes, their first
    // halves for two, lo = a and hi = b for one.
    V vlo, vhi;
    L::unpack(va, vb, vlo, vhi);
    L::storeu(lo, vlo);
    L::storeu(hi, vhi);
    for (int i = 0; i < w; ++i) {
        const double want_lo = w == 1 ? a[0] : (i % 2 == 0 ? a[i] : b[i - 1]);
        const double want_hi = w == 1 ? b[0] : (i % 2 == 0 ? a[i + 1] : b[i]);
        if (lo[i] != want_lo || hi[i] != want_hi) return "unpack";
    }
    return "";
}
