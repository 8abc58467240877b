# Exact distribution of the two-sided Kolmogorov-Smirnov statistic beside base
# R's exact routine, and one call of each of the other functions.
library(Tarvik)

source(file.path("tests", "testthat", "helper-base-ks.R"))

cat(sprintf("P(D_n < q): Tarvik's pks() and base R's exact routine (%s)\n\n", base_ks_route))
cat(sprintf("%6s %10s %20s %20s %10s\n", "n", "q", "pks", "base R", "difference"))
for (n in c(10, 100, 1000)) {
  for (q in c(0.8, 1.0, 1.36, 1.63) / sqrt(n)) {
    p <- pks(q, n)
    b <- base_ks_exact(q, n)
    cat(sprintf("%6d %10.6f %20.16f %20.16f %10.1e\n", n, q, p, b, p - b))
  }
}

cat("\nA tiny p-value keeps its digits: P(D_n >= q) at n = 20, q = 0.9875,\n")
cat("where the exact value is 2 (1 - q)^n:\n")
cat(sprintf("  pks(0.9875, 20, lower.tail = FALSE) = %.15e\n", pks(0.9875, 20, lower.tail = FALSE)))
cat(sprintf("  2 * (1 - 0.9875)^20                 = %.15e\n", 2 * (1 - 0.9875)^20))
cat(sprintf("  relative difference                 = %.1e\n",
            pks(0.9875, 20, lower.tail = FALSE) / (2 * (1 - 0.9875)^20) - 1))
cat(sprintf("  (one minus the lower tail           = %.15e)\n", 1 - pks(0.9875, 20)))
cat("and below the range of doubles on the log scale, P(D_n^+ >= 0.8) at n = 1000:\n")
cat(sprintf("  log10 = %.10f\n", pks(0.8, 1000, "greater", lower.tail = FALSE, log.p = TRUE) / log(10)))
cat(sprintf("The 95%% quantile of D_n at n = 100: qks(0.95, 100) = %.15f\n", qks(0.95, 100)))

cat("\nnoncrossing_prob(100, t, 100 t - 15, 100 t + 15) at t = 0.01, ..., 0.99:\n  ")
t <- (1:99) / 100
cat(format(noncrossing_prob(100, t, 100 * t - 15, 100 * t + 15), digits = 15), "\n")

cat("ordstat_prob: P(U(i) within 0.2 of i/11 for every i), n = 10:\n  ")
cat(format(ordstat_prob(pmax(0, (1:10) / 11 - 0.2), pmin(1, (1:10) / 11 + 0.2)), digits = 15), "\n")

cat("ks_exact_test of 500 normal values against pnorm:\n")
set.seed(1)
x <- rnorm(500)
res <- ks_exact_test(x, "pnorm")
cat(sprintf("  D = %.6f, exact p-value = %.10f\n", res$statistic, res$p.value))

cat("\nA tiny p-value against a discrete null: forty throws of a fair die, all sixes,\n")
cat("where the exact value is P(N(1/6) = 40) + P(N(5/6) = 0) = 2 * 6^-40:\n")
die <- stepfun(1:6, c(0, (1:6) / 6))
res <- ks_exact_test(rep(6, 40), die)
cat(sprintf("  ks_exact_test(rep(6, 40), die)$p.value = %.15e\n", res$p.value))
cat(sprintf("  2 * 6^-40                              = %.15e\n", 2 * 6^-40))
cat(sprintf("  relative difference                    = %.1e\n", res$p.value / (2 * 6^-40) - 1))
