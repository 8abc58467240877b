# The direct and the FFT engine give the same answers: each row is one call
# of an exported function, made once with each engine forced. `tol` bounds
# their absolute difference (the FFT engine's round-off on these wide bands);
# `least` bounds the direct answer from below, so that a row never compares
# two zeros.

set.seed(7)
continuous_sample <- rnorm(2000, 0.05)
set.seed(9)
binomial_null <- stepfun(0:9, c(0, stats::pbinom(0:9, 9, 0.5)))
binomial_sample <- stats::rbinom(2e4, 9, 0.4985)
set.seed(14)
exp_sample <- rexp(30, rate = 3)

engine_rows <- function() {
  rows <- list()
  add <- function(label, f, tol, least = 0) rows[[length(rows) + 1L]] <<- list(label = label, f = f, tol = tol, least = least)
  t <- (1:9) / 10
  for (n in c(1000, 4000)) local({
    w <- 3 * sqrt(n)
    add(sprintf("noncrossing_prob, n = %d, width 3 sqrt(n)", n),
        function(e) noncrossing_prob(n, t, n * t - w, n * t + w, engine = e), 1e-10, 0.5)
  })
  # upper tails: the FFT engine takes them as 1 - P, to its absolute
  # round-off (and warns where that is above 1e-8 of the tail)
  t20 <- (1:19) / 20
  for (n in c(30, 300, 3000)) for (h in c(1.2, 2, 3) * sqrt(n)) local({
    add(sprintf("noncrossing_prob upper tail, n = %d, h = %.1f", n, h),
        function(e) suppressWarnings(noncrossing_prob(n, t20, n * t20 - h, n * t20 + h, engine = e,
                                                      lower.tail = FALSE)), 1e-11, 1e-300)
  })
  mid <- (1:400) / 401
  for (h in c(0.06, 0.12)) local({
    add(sprintf("ordstat_prob, n = 400, half-width %g", h),
        function(e) ordstat_prob(pmax(0, mid - h), pmin(1, mid + h), engine = e), 1e-10, 0.2)
  })
  ks <- data.frame(n = c(1000, 1000, 400), q = c(0.05, 0.1, 0.2),
                   alternative = c("two.sided", "two.sided", "greater"))
  for (i in seq_len(nrow(ks))) local({
    cs <- ks[i, ]
    add(sprintf("pks, n = %d, q = %g, %s", cs$n, cs$q, cs$alternative),
        function(e) pks(cs$q, cs$n, cs$alternative, engine = e), 1e-10, 1e-3)
  })
  for (alternative in c("two.sided", "less")) local({
    add(sprintf("ks_exact_test, continuous null, n = 2000, %s", alternative),
        function(e) ks_exact_test(continuous_sample, "pnorm", alternative = alternative, engine = e)$p.value,
        1e-9, 1e-300)
  })
  for (alternative in c("two.sided", "less", "greater")) local({
    add(sprintf("ks_exact_test, step-function null, n = 2e4, %s", alternative),
        function(e) ks_exact_test(binomial_sample, binomial_null, alternative = alternative, engine = e)$p.value,
        1e-9, 1e-300)
  })
  for (statistic in c("equal-local", "berk-jones", "higher-criticism")) local({
    add(sprintf("gof_test, %s, n = 30", statistic),
        function(e) gof_test(exp_sample, pexp, rate = 3, statistic = statistic, engine = e)$p.value,
        1e-11, 1e-300)
  })
  rows
}

test_that("the engines agree on every exported function", {
  for (r in engine_rows()) {
    d <- r$f("direct")
    expect_gt(d, r$least, label = r$label)
    expect_near(r$f("fft"), d, r$tol, label = r$label)
  }
})

test_that("the functions that compute a number take engine =, the band functions choose", {
  exports <- getNamespaceExports("Tarvik")
  takes <- vapply(exports, function(f) "engine" %in% names(formals(getExportedValue("Tarvik", f))), NA)
  expect_setequal(exports[takes], c("noncrossing_prob", "ordstat_prob", "pks", "qks", "ks_exact_test",
                                     "gof_test", "gof_power", "gof_sample_size"))
  expect_setequal(exports[!takes], c("ordstat_band", "qq_band", "pp_band", "ecdf_band"))
  for (f in exports[takes])
    expect_identical(eval(formals(getExportedValue("Tarvik", f))$engine), c("auto", "direct", "fft"),
                     label = f)
})

# Random descriptions within the routines' contract: monotone bounds around
# n t, with band half-widths and check times drawn at random.
random_description <- function(n, m, halfwidth) {
  t <- sort(runif(m - 2))
  hw <- sample(halfwidth, m - 2, replace = TRUE)
  lower <- cummax(pmax(-1, floor(n * t - hw)))
  upper <- rev(cummin(rev(pmin(n + 1, ceiling(n * t + hw)))))
  upper <- pmax(upper, lower + 2)
  list(n = n, lower = c(-1, lower, n - 1), upper = c(n + 1, pmax(upper, 1), n + 1),
       lengths = diff(c(0, t, 1)))
}

test_that("both routines agree on random descriptions", {
  with_desc <- function(routine, d) routine(d$n, d$lower, d$upper, d$lengths)
  set.seed(20261222)
  # Every width below 80: the same products in the same order.
  for (i in 1:40) {
    d <- random_description(sample(5:60, 1), sample(3:12, 1), 1:15)
    expect_identical(with_desc(fft_prob, d), with_desc(direct_prob, d))
  }
  # Wide steps through the FFT, n up to a few thousand.
  worst <- 0
  for (i in 1:25) {
    n <- sample(c(100, 500, 1000, 3000), 1)
    d <- random_description(n, sample(3:6, 1), round(sqrt(n) * c(1, 2, 3)))
    worst <- max(worst, abs(with_desc(fft_prob, d) - with_desc(direct_prob, d)))
  }
  expect_lt(worst, 1e-11)
})
