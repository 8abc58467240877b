// y[i] += a * x[i], i = 0 ... len-1: the yardstick for the direct step's
// multiply-adds, compiled with -O3 so that the compiler vectorises it (SSE2,
// the baseline instruction set, like the package).
void axpy(int len, double a, const double* x, double* y) {
    for (int i = 0; i < len; ++i) y[i] += a * x[i];
}
