engines <- c("auto", "direct", "fft")

test_that("one bounded order statistic gives the beta probability", {
  # U(k) of n uniforms is Beta(k, n - k + 1).
  cases <- data.frame(n = c(1, 5, 5, 5, 20, 20, 300, 300),
                      k = c(1, 1, 3, 5, 7, 20, 150, 30),
                      a = c(0.2, 0, 0.4, 0.7, 0.25, 0.9, 0.45, 0),
                      b = c(1, 0.3, 0.6, 1, 0.5, 1, 0.55, 0.12))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lower <- rep(0, cs$n); lower[cs$k] <- cs$a
    upper <- rep(1, cs$n); upper[cs$k] <- cs$b
    ref <- with(cs, pbeta(b, k, n - k + 1) - pbeta(a, k, n - k + 1))
    for (e in engines)
      expect_near(ordstat_prob(lower, upper, engine = e), ref, 1e-12,
                  label = sprintf("n = %d, k = %d, %s engine", cs$n, cs$k, e))
  }
})

test_that("bounds on the extremes give closed forms", {
  # U(1) > 0.1 and U(n) < 0.8: every point in (0.1, 0.8).
  # U(1) < 0.3 and U(n) > 0.6: 1 - 0.6^n - 0.7^n + 0.3^n by inclusion-exclusion.
  for (n in c(1, 4, 30)) {
    for (e in engines) {
      expect_near(ordstat_prob(c(0.1, rep(0, n - 1)), c(rep(1, n - 1), 0.8), engine = e),
                  0.7^n, 1e-13)
      if (n > 1)
        expect_near(ordstat_prob(c(rep(0, n - 1), 0.6), c(0.3, rep(1, n - 1)), engine = e),
                    1 - 0.6^n - 0.7^n + 0.3^n, 1e-13)
    }
  }
})

test_that("bounds of 0 and 1 bind nothing, and impossible bounds give 0", {
  expect_identical(ordstat_prob(rep(0, 6), rep(1, 6)), 1)
  expect_identical(ordstat_prob(numeric(0), numeric(0)), 1)
  expect_identical(ordstat_prob(c(0, 1, 0), rep(1, 3)), 0)          # U(2) > 1
  expect_identical(ordstat_prob(rep(0, 3), c(1, 0, 1)), 0)          # U(2) < 0
  expect_identical(ordstat_prob(c(0, 0.5, 0), c(1, 0.5, 1)), 0)     # 0.5 < U(2) < 0.5
})

test_that("upper tails and logs of one bounded order statistic are beta tails", {
  # 1 - P(a < U(k) < b) = F(a) + 1 - F(b), U(k) ~ Beta(k, n - k + 1), from base R on the log scale.
  log_sum <- function(x) max(x) + log(sum(exp(x - max(x))))
  cases <- data.frame(n = c(5, 300, 2000, 10000, 10000, 1000),
                      k = c(3, 150, 1000, 5000, 100, 1000),
                      a = c(0.4, 0.45, 0.4, 0.4, 0.001, 0.5),
                      b = c(0.6, 0.55, 0.6, 0.6, 0.02, 1))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lower <- rep(0, cs$n); lower[cs$k] <- cs$a
    upper <- rep(1, cs$n); upper[cs$k] <- cs$b
    lref <- with(cs, log_sum(c(pbeta(a, k, n - k + 1, log.p = TRUE),
                               pbeta(b, k, n - k + 1, lower.tail = FALSE, log.p = TRUE))))
    lu <- ordstat_prob(lower, upper, lower.tail = FALSE, log.p = TRUE)
    expect_lt(abs(lu - lref), 1e-9 * max(1, abs(lref)), label = sprintf("case %d", i))
    if (lref > log(1e-300))
      expect_lt(abs(ordstat_prob(lower, upper, lower.tail = FALSE) / exp(lref) - 1), 1e-8,
                label = sprintf("case %d", i))
  }
  # every point above 1/2: (1/2)^n far below the range of doubles
  expect_equal(ordstat_prob(c(0.5, rep(0, 1999)), rep(1, 2000), log.p = TRUE), 2000 * log(0.5),
               tolerance = 1e-13)
  expect_identical(ordstat_prob(c(0, 1, 0), rep(1, 3), lower.tail = FALSE), 1)
  expect_identical(ordstat_prob(rep(0, 6), rep(1, 6), lower.tail = FALSE, log.p = TRUE), -Inf)
})
