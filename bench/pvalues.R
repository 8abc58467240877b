# Small p-values of the tests: their accuracy against references that sum
# positive terms (tests/testthat/helper-tails.R: first exits over binomial
# steps, base R's pbinom and dbinom), and their time beside peers measured
# in the same run:
#   R_LIBS=build/lib taskset -c 3 Rscript --vanilla bench/pvalues.R
# (from the top of the tree). At n = 1000 the references of p-values below
# 1e-100 take up to a minute each: they run with TARVIK_BENCH_SLOW=1 only;
# TARVIK_BENCH_QUICK=1 leaves out n = 1000 but for equal-local, and
# n = 10^5 for the discrete nulls. Prints the markdown tables of the section "Small p-values of
# the tests" of bench/README.md. A call and its peer are timed in
# alternation, 5 repeats each (a repeat runs a call as often as 0.2 s
# allow); times are medians, the ratio is the median of the repeats' ratios.

suppressPackageStartupMessages(library(Tarvik))
source("tests/testthat/helper-tails.R")
source(file.path("bench", "timing.R"))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))
slow <- nzchar(Sys.getenv("TARVIK_BENCH_SLOW"))

fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE)
fmt_log10 <- function(lp) sprintf("1e%+.1f", lp / log(10))

print_machine()

# A sample of n whose k smallest values are pushed towards 0 by a factor
# that takes the p-values to about 10^-digits: k = 5, or the smallest value
# alone for higher criticism, whose p-value it governs. For "less", the 25
# largest values towards 1, by a factor of at least 1e-9 (doubles below 1
# allow no more without ties).
pushed <- function(n, digits, alternative, statistic, seed = 1) {
  set.seed(seed)
  u <- sort(runif(n))
  k <- if (alternative == "less") 25 else if (statistic == "higher-criticism") 1 else 5
  factor <- 10^-(digits / k)
  if (alternative == "less") {
    top <- (n - k + 1):n
    u[top] <- 1 - (1 - u[top]) * max(factor, 1e-9)
  } else u[1:k] <- u[1:k] * factor
  u
}
# The bounds gof_test() uses for the sorted sample u.
bounds_of <- function(u, statistic, alternative) {
  s <- switch(statistic,
              "equal-local" = Tarvik:::equal_local_statistic(u, alternative),
              "berk-jones" = Tarvik:::berk_jones_statistic(u, alternative),
              "higher-criticism" = Tarvik:::higher_criticism_statistic(u, 0.5))
  Tarvik:::statistic_bounds(statistic, s, length(u), alternative, 0.5)
}
variants <- list(c("equal-local", "two.sided"), c("equal-local", "greater"),
                 c("berk-jones", "two.sided"), c("berk-jones", "less"),
                 c("higher-criticism", "greater"))

# ------------------------------------------------------------ accuracy ----

# pbinom() on the log scale warns where it underflows to -Inf, for exit
# terms far below the largest: the references drop them.
reference <- function(expr) suppressWarnings(expr)

cat("### Accuracy: relative error against the first-exit recursion\n\n")
cat("| test | n | p-value | relative error | exact |\n|---|---|---|---|---|\n")
worst <- 0
for (n in c(100, 1000)) {
  for (v in variants) {
    if (quick && n == 1000 && v[1] != "equal-local") next
    for (digits in c(10, 50, if (n < 1000 || slow) c(150, 290))) {
      x <- pushed(n, digits, v[2], v[1])
      res <- gof_test(x, "punif", statistic = v[1], alternative = v[2])
      b <- bounds_of(sort(x), v[1], v[2])
      ref <- reference(reference_log_ordstat_exit(b$lower, b$upper, b$gap,
                                                  depth = min(1600, 60 - res$log.p.value)))
      err <- abs(expm1(res$log.p.value - ref))
      worst <- max(worst, err)
      cat(sprintf("| gof_test %s, %s | %s | %s | %.1e | %s |\n", v[1], v[2], fmt_n(n),
                  fmt_log10(ref), err, res$exact))
    }
  }
}
# Discrete nulls: K atoms of a binomial law, samples from a tilted one.
discrete_case <- function(K, n, tilt, seed = 2) {
  set.seed(seed)
  p <- dbinom(0:(K - 1), K - 1, 0.5)
  q <- p * exp(tilt * (seq_len(K) - (K + 1) / 2) / sqrt(K))
  list(x = sample(0:(K - 1), n, replace = TRUE, prob = q),
       y = stepfun(0:(K - 1), c(0, cumsum(p))), t = cumsum(p)[-K])
}
for (case in list(c(10, 1e4), c(10, 1e5), c(100, 1e4), c(100, 1e5))) {
  K <- case[1]; n <- case[2]
  if (quick && n == 1e5) next
  for (tilt in c(0.3, 0.8) * sqrt(1e4 / n)) {
    d <- discrete_case(K, n, tilt)
    res <- ks_exact_test(d$x, d$y)
    ref <- reference(reference_log_discrete(n, d$t, res$statistic[[1]], "two.sided",
                                            depth = min(1600, 60 - res$log.p.value)))
    err <- abs(expm1(res$log.p.value - ref))
    worst <- max(worst, err)
    cat(sprintf("| ks_exact_test, %d atoms | %s | %s | %.1e | %s |\n", K, fmt_n(n), fmt_log10(ref),
                err, res$exact))
  }
}
cat(sprintf("\nLargest relative error: %.1e\n\n", worst))

# --------------------------------------------------------------- times ----

rows <- list()
add <- function(what, peer, f, g) {
  t <- time_pair(f, g, reps = 5, seconds = 0.2)
  rows[[length(rows) + 1]] <<- data.frame(what = what, peer = peer, ours = fmt(t[["ours"]]),
                                          theirs = fmt(t[["theirs"]]), ratio = sprintf("%.2f", t[["ratio"]]))
}
# The peers: the p-value as one minus the probability of staying inside
# (its bounds, then 1 - ordstat_prob()), which keeps no digits below about
# 1e-14 (the computation of earlier versions); and the same test at a
# p-value above 1e-6.
for (n in c(1000, 1e4)) {
  for (v in variants[c(1, 3, 5)]) {
    usual <- pushed(n, 0.3, v[2], v[1])
    p_usual <- gof_test(usual, "punif", statistic = v[1], alternative = v[2])$p.value
    add(sprintf("gof_test %s, n = %s, p = %.2g", v[1], fmt_n(n), p_usual),
        "its bounds and 1 - ordstat_prob() of them",
        function() gof_test(usual, "punif", statistic = v[1], alternative = v[2]),
        function() { b <- bounds_of(usual, v[1], v[2]); 1 - ordstat_prob(b$lower, b$upper) })
    # The p-value step alone, given the bounds: gof_test()'s own checks of
    # the data, which the peer above leaves out, take the rest.
    b <- bounds_of(usual, v[1], v[2])
    add(sprintf("the p-value of gof_test %s from its bounds, n = %s, p = %.2g", v[1], fmt_n(n), p_usual),
        "1 - ordstat_prob() of the bounds",
        function() Tarvik:::ordstat_pvalue(b, "auto"), function() 1 - ordstat_prob(b$lower, b$upper))
    for (digits in c(20, 250)) {
      tiny <- pushed(n, digits, v[2], v[1])
      p_tiny <- gof_test(tiny, "punif", statistic = v[1], alternative = v[2])$p.value
      add(sprintf("gof_test %s, n = %s, p = %.1e", v[1], fmt_n(n), p_tiny),
          "its bounds and 1 - ordstat_prob() of them",
          function() gof_test(tiny, "punif", statistic = v[1], alternative = v[2]),
          function() { b <- bounds_of(tiny, v[1], v[2]); 1 - ordstat_prob(b$lower, b$upper) })
    }
  }
}
# The discrete p-value where 1 - P keeps its digits, against 1 - P itself
# over the same band (the computation of earlier versions).
usual <- discrete_case(10, 1e5, 0)
null <- Tarvik:::step_null(usual$y)
alpha <- c(0, null$right)
beta <- c(null$left, 1)
for (alt in c("two.sided", "greater")) {
  d <- ks_exact_test(usual$x, usual$y, alternative = alt)
  s <- d$statistic[[1]]
  add(sprintf("the p-value of ks_exact_test, 10 atoms, n = 100,000, %s, p = %.2g", alt, d$p.value),
      "its band and 1 - noncrossing_prob() of it",
      function() Tarvik:::discrete_band_pvalue(s, 1e5, alpha, beta, alt, "auto"),
      function() {
        b <- Tarvik:::discrete_band(s, 1e5, alpha, beta, alt)
        1 - noncrossing_prob(1e5, b$times, b$lower, b$upper)
      })
}
for (tilt in c(0.05, 0.1)) {
  d <- discrete_case(10, 1e5, tilt)
  p <- ks_exact_test(d$x, d$y)$p.value
  add(sprintf("ks_exact_test, 10 atoms, n = 100,000, p = %.1e", p),
      sprintf("the same null at p = %.2g", ks_exact_test(usual$x, usual$y)$p.value),
      function() ks_exact_test(d$x, d$y), function() ks_exact_test(usual$x, usual$y))
}
tab <- do.call(rbind, rows)
cat("### Time per p-value\n\n")
cat("| call | peer | Tarvik | peer's time | ratio |\n|---|---|---|---|---|\n")
for (i in seq_len(nrow(tab)))
  cat(sprintf("| %s | %s | %s | %s | %s |\n", tab$what[i], tab$peer[i], tab$ours[i], tab$theirs[i],
              tab$ratio[i]))
