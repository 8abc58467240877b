// Prints the worst relative error of fft and fft_negative_img against the
// long-double reference for n = 2^0 .. 2^20, with the bound the tests assert.
#include <cstdio>

#include "fft.h"
#include "reference.h"

int main() {
    std::printf("%8s  %12s  %12s  %12s\n", "n", "fft", "fft_neg_img", "bound");
    for (int k = 0; k <= 20; ++k) {
        const int n = 1 << k;
        std::printf("%8d  %12.3e  %12.3e  %12.3e\n", n,
                    worst_transform_error(fft, -1, n),
                    worst_transform_error(fft_negative_img, +1, n),
                    transform_error_bound(n));
    }
    return 0;
}
