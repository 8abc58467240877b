# The relative change of the tail over one rounding of q: how closely any
# double q can reproduce p.
resolution <- function(q, n, alternative, lower.tail) {
  lp <- function(x) pks(x, n, alternative, lower.tail = lower.tail, log.p = TRUE)
  abs(lp(q * (1 + 2^-52)) - lp(q))
}

test_that("pks(qks(p)) returns p, in every tail, at small and large n", {
  ps <- c(1e-250, 1e-40, 1e-12, 1e-5, 0.003, 0.05, 0.3, 0.5, 0.8, 0.97, 0.999, 1 - 1e-8)
  for (n in c(1, 2, 5, 20, 100, 1000)) {
    for (alternative in c("two.sided", "greater")) {
      for (lower.tail in c(TRUE, FALSE)) {
        q <- qks(ps, n, alternative, lower.tail = lower.tail)
        back <- pks(q, n, alternative, lower.tail = lower.tail)
        err <- abs(back / ps - 1)
        # q is a double: it cannot resolve p more finely than one rounding
        # of it moves the tail. At the ends of the range (q = 1/(2n) or 1)
        # the next double inward must lie on the far side of p.
        ok <- err <= 1e-12 | err <= 2 * resolution(q, n, alternative, lower.tail)
        end_low <- q == if (alternative == "two.sided") 1 / (2 * n) else 0
        inward <- ifelse(q == 1, 1 - 2^-53, q * (1 + 2^-52))
        tail_in <- pks(inward, n, alternative, lower.tail = lower.tail)
        ok[q == 1] <- (if (lower.tail) tail_in <= ps else tail_in >= ps)[q == 1]
        ok[end_low] <- (if (lower.tail) tail_in >= ps else tail_in <= ps)[end_low]
        expect_true(all(ok), label = sprintf("n = %d, %s, lower.tail = %s: worst %g at p = %g", n,
                                             alternative, lower.tail, max(err), ps[which.max(err)]))
      }
    }
  }
})

test_that("quantiles agree with the closed forms at both ends", {
  # P(D_n < q) = n! (2q - 1/n)^n for q <= 1/n
  n <- 8
  q <- c(0.07, 0.09, 0.12)
  expect_lt(max(abs(qks(factorial(n) * (2 * q - 1 / n)^n, n) / q - 1)), 1e-13)
  # P(D_n >= q) = 2 (1 - q)^n and P(D_n^+ >= q) = (1 - q)^n for q >= 1 - 1/n
  q <- c(0.9, 0.95, 0.999)
  expect_lt(max(abs(qks(2 * (1 - q)^10, 10, lower.tail = FALSE) / q - 1)), 1e-14)
  expect_lt(max(abs(qks((1 - q)^10, 10, "greater", lower.tail = FALSE) / q - 1)), 1e-14)
  # P(D_n^+ < q) = q (1 + q)^(n-1) for q <= 1/n
  q <- c(1e-12, 1e-3, 0.02)
  expect_lt(max(abs(qks(q * (1 + q)^49, 50, "less") / q - 1)), 1e-14)
  # n = 1: D_1 = max(U, 1 - U)
  expect_lt(abs(qks(0.3, 1) - 0.65), 1e-15)
})

test_that("quantiles agree with exact rational tails", {
  skip_if_not_installed("Rmpfr")
  # At the quantile of an exact probability the exact tail brackets p
  # between its values one rounding of q apart.
  for (case in list(list(n = 9, q = 0.31), list(n = 9, q = 0.55), list(n = 20, q = 0.123),
                    list(n = 20, q = 0.4))) {
    p <- as.double(1 - exact_ks_lower(case$q, case$n))
    q <- qks(p, case$n, lower.tail = FALSE)
    expect_lt(abs(q / case$q - 1), 1e-13, label = sprintf("n = %d, q = %g", case$n, case$q))
    p <- as.double(exact_smirnov_upper(case$q, case$n))
    q <- qks(p, case$n, "greater", lower.tail = FALSE)
    expect_lt(abs(q / case$q - 1), 1e-13, label = sprintf("n = %d, q = %g, one-sided", case$n, case$q))
  }
})

test_that("quantiles of two-sided lower tails far below the range of doubles are exact", {
  skip_if_not_installed("Rmpfr")
  skip_on_cran()
  # P(D_n < q) = e^-850 at n = 1000 lies just above q = 1/n, where the engines
  # give the tail on the log scale: the exact tail at the quantile is the
  # target, to the resolution of q (the log of the tail changes by some 2e-13
  # over one rounding of q there).
  n <- 1000
  q <- qks(-850, n, log.p = TRUE)
  expect_gt(q, 1 / n)
  ref <- mpfr_ks_log_lower(q, n)
  expect_lt(abs(as.double(ref) + 850), 1e-12)
  expect_lt(abs(pks(q, n, log.p = TRUE) - as.double(ref)), 1e-12)
})

test_that("quantiles of two-sided upper tails above 2e-4 are exact to 1e-13", {
  skip_if_not_installed("gmp")
  skip_on_cran()
  # Taken as one minus the engines' lower tail these were off by a few units
  # of 2.2e-16 over U (5e-13 of U at n = 1e5): the exact tail at the
  # quantile must be the target to 1e-13, the search's own tolerance.
  for (n in c(20, 100)) {
    for (p in c(3e-4, 1e-3, 0.05)) {
      q <- qks(p, n, lower.tail = FALSE)
      expect_lt(rel_error(p, 1 - exact_ks_lower(q, n)), 1e-13, label = sprintf("n = %d, p = %g", n, p))
    }
  }
})

test_that("each quantile takes at most 15 evaluations of the distribution", {
  counter <- new.env()
  trace("ks_tail", bquote(assign("calls", get("calls", .(counter)) + 1, envir = .(counter))),
        where = asNamespace("Tarvik"), print = FALSE)
  on.exit(untrace("ks_tail", where = asNamespace("Tarvik")))
  worst <- 0
  for (n in c(3, 40, 400)) {
    for (alternative in c("two.sided", "greater")) {
      for (lower.tail in c(TRUE, FALSE)) {
        for (p in c(1e-100, 1e-10, 1e-3, 0.05, 0.5, 0.9, 0.999)) {
          counter$calls <- 0
          qks(p, n, alternative, lower.tail = lower.tail)
          worst <- max(worst, counter$calls)
        }
      }
    }
  }
  expect_lte(worst, 15)
})

test_that("probabilities 0 and 1, log.p, NA and recycling", {
  expect_identical(qks(c(0, 1), 10), c(0.05, 1))
  expect_identical(qks(c(0, 1), 10, lower.tail = FALSE), c(1, 0.05))
  expect_identical(qks(c(0, 1), 10, "greater"), c(0, 1))
  expect_identical(qks(c(-Inf, 0), 10, log.p = TRUE), c(0.05, 1))
  expect_equal(qks(log(0.3), 25, log.p = TRUE), qks(0.3, 25), tolerance = 1e-14)
  # far below the range of doubles
  q <- qks(-2000, 1000, lower.tail = FALSE, log.p = TRUE)
  expect_lt(abs(pks(q, 1000, lower.tail = FALSE, log.p = TRUE) / -2000 - 1), 1e-13)
  p <- c(a = 0.1, b = NA, c = 0.9)
  expect_identical(names(qks(p, 10)), names(p))
  expect_identical(is.na(qks(p, 10)), c(a = FALSE, b = TRUE, c = FALSE))
  expect_identical(qks(NA, 5), NA_real_)
  expect_identical(qks(0.5, c(5, 10, 20)), c(qks(0.5, 5), qks(0.5, 10), qks(0.5, 20)))
  expect_identical(qks(0.2, c(x = 5, y = 10), "less"),
                   c(x = qks(0.2, 5, "less"), y = qks(0.2, 10, "less")))
  expect_identical(names(qks(c(a = 0.2, b = 0.7), c(x = 5, y = 10))), c("a", "b"))
  expect_identical(qks(numeric(0), 5), numeric(0))
  expect_identical(qks(matrix(c(0.1, 0.5, 0.9, 0.99), 2), 30),
                   matrix(qks(c(0.1, 0.5, 0.9, 0.99), 30), 2))
})
