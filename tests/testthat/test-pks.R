# A grid of q for sample size n: evenly spread over (1/(2n), 1), with the
# places where the method changes (1/n, 1/2, the switch to 2s) and points
# next to the step times i/(2n) added.
q_grid <- function(n, points = 25) {
  q <- c(seq(1 / (2 * n), 1, length.out = points + 2)[-c(1, points + 2)],
         1 / (2 * n) + 1e-7, 1 / n - 1e-9, 1 / n + 1e-9, 1.5 / n, (2:5) / (2 * n) + 1e-10,
         0.5 - 1e-9, 0.5, 1 - 1 / n + 1e-9, c(0.5, 1, 1.5, 2, 3) / sqrt(n))
  sort(unique(q[q > 1 / (2 * n) & q < 1]))
}

test_that("the two-sided distribution agrees with base R's exact routine", {
  for (n in c(1, 2, 5, 10, 50, 100, 500, 1000)) {
    q <- c(1 / (2 * n), 1 / (2 * n) + 1e-10, 1 / (2 * n) + 1e-3, 1 / n,
           c(0.3, 0.6, 1, 1.36, 1.8, 2.5) / sqrt(n), 0.3)
    if (n <= 100) q <- c(q, 0.5, 0.75, 0.99, 1 - 1e-9)
    q <- q[q < 1]
    expect_near(max(abs(pks(q, n) - base_ks_exact(q, n))), 0, 1e-12, label = sprintf("n = %d", n))
  }
  # D_n >= 1/(2n) always
  expect_identical(pks(c(0.01, 0.049), 10), c(0, 0))
})

test_that("the lower end 1/(2n) is decided on the exact q", {
  skip_if_not_installed("Rmpfr")
  # P(D_n < q) = n! (2q - 1/n)^n just above 1/(2n), 0 at and below it, for the
  # doubles around 1/(2n), where 2 n q often rounds to 1 (pks(0.1, 5) is
  # 2.02e-83).
  for (n in c(1:12, 25, 49, 50, 100, 1000)) {
    for (q in 1 / (2 * n) * (1 + c(-2, -1, 0, 1, 2) * 2^-52)) {
      Q <- gmp::as.bigq(q)
      above <- as.logical(2 * n * Q > 1)
      label <- sprintf("n = %d, q = %.17g", n, q)
      if (!above) {
        expect_identical(pks(q, n), 0, label = label)
        expect_identical(pks(q, n, log.p = TRUE), -Inf, label = label)
        next
      }
      ref <- gmp::factorialZ(n) * (2 * Q - gmp::as.bigq(1, n))^n
      # on the log scale, to a few roundings of the log (some 4e4 at n = 1000)
      lref <- log(Rmpfr::.bigq2mpfr(ref, 320))
      expect_lt(log_rel_error(pks(q, n, log.p = TRUE), lref), max(1e-13, 1e-15 * abs(as.double(lref))),
                label = label)
      if (as.double(ref) > 1e-300) expect_lt(rel_error(pks(q, n), ref), 1e-12, label = label)
      expect_identical(pks(q, n, lower.tail = FALSE), 1 - pks(q, n), label = label)
    }
  }
  expect_lt(abs(pks(0.1, 5) / 2.0241020051002775e-83 - 1), 1e-13)
})

test_that("both tails of the two-sided distribution are exact in relative terms", {
  skip_if_not_installed("Rmpfr")
  # Exact rationals at every q of the grid. The lower tail comes from the
  # engines or closed forms; the upper tail is 2s, 1 - lower or a closed form.
  for (n in c(3, 7, 12, 25)) {
    for (q in q_grid(n)) {
      L <- exact_ks_lower(q, n)
      label <- sprintf("n = %d, q = %.17g", n, q)
      expect_lt(rel_error(pks(q, n), L), 1e-13, label = label)
      expect_lt(rel_error(pks(q, n, lower.tail = FALSE), 1 - L), 2e-11, label = label)
      expect_lt(log_rel_error(pks(q, n, lower.tail = FALSE, log.p = TRUE), log(Rmpfr::.bigq2mpfr(1 - L, 320))),
                2e-11, label = label)
    }
  }
})

test_that("the two-sided upper tail lies between 2s - s^2 and 2s, and is 2s from q = 1/2 on", {
  skip_if_not_installed("Rmpfr")
  # D^+ >= q is a decreasing and D^- >= q an increasing event of the order
  # statistics, whose density is MTP2: they are negatively correlated. For
  # q >= 1/2 they are disjoint.
  for (n in c(2, 3, 5, 9, 16)) {
    for (q in c(seq(1 / n + 0.01, 0.49, length.out = 6), 0.5, 0.5 + 1 / (4 * n), 0.6, 0.8)) {
      U <- 1 - exact_ks_lower(q, n)
      s <- exact_smirnov_upper(q, n)
      label <- sprintf("n = %d, q = %g", n, q)
      expect_true(as.logical(2 * s - s^2 <= U && U <= 2 * s), label = label)
      if (q >= 0.5) expect_true(as.logical(U == 2 * s), label = label)
    }
  }
})

test_that("both tails of the one-sided distribution are exact in relative terms", {
  skip_if_not_installed("Rmpfr")
  for (n in c(1, 2, 3, 6, 10, 25, 60)) {
    q <- sort(unique(c(1e-9, 0.3 / n, 1 / n - 1e-9, 1 / n, 1 / n + 1e-9, 1.5 / n, 3 / n,
                       seq(0.02, 0.98, length.out = 17), 1 - 1 / n + 1e-9, 1 - 1e-9)))
    q <- q[q > 0 & q < 1]
    for (x in q) {
      s <- exact_smirnov_upper(x, n)
      label <- sprintf("n = %d, q = %.17g", n, x)
      for (alternative in c("greater", "less")) {
        expect_lt(rel_error(pks(x, n, alternative, lower.tail = FALSE), s), 1e-13, label = label)
        expect_lt(rel_error(pks(x, n, alternative), 1 - s), 1e-13, label = label)
      }
    }
    # The lower tail also agrees with the recursion over the check points.
    for (x in c(0.5 / n, 2 / n, 0.3)) {
      if (x < 1) expect_lt(rel_error(pks(x, n, "greater"), exact_ks_lower(x, n, FALSE)), 1e-13,
                           label = sprintf("n = %d, q = %g (recursion)", n, x))
    }
  }
})

test_that("the one-sided upper tail is exact at large n, far below the range of doubles", {
  skip_if_not_installed("Rmpfr")
  cases <- data.frame(n = c(1000, 1000, 1000, 3000, 3000, 3000, 10000),
                      q = c(0.8, 0.05, 0.0015, 0.3, 0.02, 1 / 3000 + 1e-12, 0.0339307))
  for (i in seq_len(nrow(cases))) {
    n <- cases$n[i]; q <- cases$q[i]
    ref <- mpfr_log_smirnov_upper(q, n)
    label <- sprintf("n = %d, q = %g", n, q)
    lp <- pks(q, n, "greater", lower.tail = FALSE, log.p = TRUE)
    expect_true(is.finite(lp), label = label)
    expect_lt(log_rel_error(lp, ref), 1e-12, label = label)
    if (as.double(ref) < -1) expect_lt(as.double(abs(lp / ref - 1)), 1e-13, label = label)
    # the lower tail, one minus it
    ll <- pks(q, n, "greater", log.p = TRUE)
    expect_lt(as.double(abs(exp(Rmpfr::mpfr(ll, 320)) - (1 - exp(ref))) / (1 - exp(ref))), 1e-11,
              label = label)
  }
})

test_that("the one-sided upper tail agrees with 113-bit sums at n = 10^6", {
  skip_if_not_installed("Rmpfr")
  # log P(D_n^+ >= q) from bench/onesided_reference.cpp (the same sum of
  # positive terms in __float128, log-factorials as running sums): tails
  # near 7e-3, 1e-20, 1e-300 and 1e-10000.
  ref <- data.frame(q = c(0.00158, 0.0047983475053039867, 0.018583733103818965, 0.10716066026690245),
                    log_s = c("-4.993854994324292490148417148168", "-46.05170185988091484761323229756",
                              "-690.7755278982136460387020803386", "-23025.85092994047848295876654135"))
  n <- 1e6
  for (i in seq_len(nrow(ref))) {
    q <- ref$q[i]
    log_s <- Rmpfr::mpfr(ref$log_s[i], 128)
    label <- sprintf("q = %.17g", q)
    lp <- pks(q, n, "greater", lower.tail = FALSE, log.p = TRUE)
    expect_lt(as.double(abs(lp / log_s - 1)), 4e-16, label = label)
    if (as.double(log_s) > -700) {
      # each term's error grows with |log t_j|
      tol <- max(5e-15, 1.5e-16 * abs(as.double(log_s)))
      expect_lt(rel_error(pks(q, n, "greater", lower.tail = FALSE), exp(log_s)), tol, label = label)
      expect_lt(rel_error(pks(q, n, "less"), 1 - exp(log_s)), 1e-15, label = label)
    }
  }
})

test_that("the tails from the task examples", {
  skip_if_not_installed("Rmpfr")
  # 2 (1 - q)^n for q >= 1 - 1/n
  expect_lt(abs(pks(0.9875, 20, lower.tail = FALSE) / (2 * (1 - 0.9875)^20) - 1), 1e-14)
  # about 8.9e-690: only the log is representable
  lp <- pks(0.8, 1000, "greater", lower.tail = FALSE, log.p = TRUE)
  expect_lt(abs(lp / log(10) + 689.0499), 1e-4)
  expect_identical(pks(0.8, 1000, "greater", lower.tail = FALSE), 0)
  expect_lt(rel_error(pks(0.0339307, 1e4, "greater", lower.tail = FALSE),
                      exp(mpfr_log_smirnov_upper(0.0339307, 1e4))), 1e-12)
  # exact rationals at n = 30, where the old upper tails were not even monotone
  q <- c(0.9, 0.908333333333333, 0.925)
  up <- pks(q, 30, lower.tail = FALSE)
  for (i in 1:3) expect_lt(rel_error(up[i], 2 * exact_smirnov_upper(q[i], 30)), 1e-13)
  expect_true(all(diff(up) < 0))
  # P(D_100 >= 0.5) and the test on a sample far from its null: two disjoint
  # one-sided events
  expect_lt(rel_error(pks(0.5, 100, lower.tail = FALSE), 2 * exact_smirnov_upper(0.5, 100)), 1e-13)
  p <- ks_exact_test(((1:100) - 0.5) / 200, "punif")$p.value
  expect_lt(rel_error(p, 2 * exact_smirnov_upper(0.5025, 100)), 1e-13)
  expect_lt(abs(p / 6.843e-24 - 1), 1e-4)
})

test_that("lower tails near q = 1/(2n) and at tiny q are exact in relative terms", {
  skip_if_not_installed("Rmpfr")
  # n! (2q - 1/n)^n for 1/(2n) < q <= 1/n, far below the range of doubles too
  for (n in c(2, 10, 50, 1000)) {
    for (q in c(1 / (2 * n) + 1e-12, 1 / (2 * n) + 1e-6, 0.75 / n, 1 / n)) {
      Q <- Rmpfr::mpfr(q, 320)
      ref <- lgamma(Rmpfr::mpfr(n + 1, 320)) + n * log(2 * Q - 1 / Rmpfr::mpfr(n, 320))
      lp <- pks(q, n, log.p = TRUE)
      label <- sprintf("n = %d, q = %.17g", n, q)
      expect_lt(log_rel_error(lp, ref), 1e-11, label = label)
      if (n <= 50) expect_lt(rel_error(pks(q, n), exp(ref)), 1e-11, label = label)
    }
  }
  expect_lt(rel_error(pks(0.010001, 50), exact_ks_lower(0.010001, 50)), 1e-12)
  # q (1 + q)^(n-1) one-sided for q <= 1/n: at n = 1 exactly q
  expect_lt(abs(pks(1e-9, 1, "greater") / 1e-9 - 1), 1e-15)
  expect_lt(rel_error(pks(1e-9, 7, "greater"), exact_ks_lower(1e-9, 7, FALSE)), 1e-14)
  # Just above 1/n and next to the step times i/(2n), where steps of the
  # description are tiny, the engines' lower tail keeps its digits.
  for (n in c(6, 13)) {
    for (q in c(1 / n + 1e-12, (3:6) / (2 * n) + 1e-11, (3:6) / (2 * n) - 1e-11, 2 / n)) {
      expect_lt(rel_error(pks(q, n), exact_ks_lower(q, n)), 1e-12,
                label = sprintf("n = %d, q = %.17g", n, q))
    }
  }
})

test_that("two-sided lower tails below the smallest normal double keep their digits", {
  skip_if_not_installed("Rmpfr")
  skip_on_cran()
  # Just above q = 1/n at n = 730, P(D_n < q) is about 1e-315 and 1e-312: on
  # the log scale to a few roundings of the log, on the linear scale one of
  # the two subnormal doubles around it.
  n <- 730
  unit <- Rmpfr::mpfr(2, 256)^-1074  # the spacing of subnormal doubles
  for (q in c(1 / n * (1 + 2^-40), 1.005 / n)) {
    ref <- mpfr_ks_log_lower(q, n)
    label <- sprintf("q = %.17g", q)
    expect_lt(as.double(ref), log(2.2250738585072014e-308), label = label)
    expect_lt(abs(pks(q, n, log.p = TRUE) - as.double(ref)), 1e-12, label = label)
    expect_true(abs(Rmpfr::mpfr(pks(q, n), 256) - exp(ref)) < unit, label = label)
    expect_identical(pks(q, n, lower.tail = FALSE), 1)
  }
})

test_that("the description's step lengths are their exact values to a few roundings", {
  skip_if_not_installed("Rmpfr")
  for (n in c(4, 9, 20)) {
    for (q in c(1 / n + 1e-13, 2 / n, 1.5 / n, 1.5 / n + 1e-14, 2.5 / n - 1e-13, 0.3, 0.49, 0.7)) {
      # The two-sided description serves 1/n < q < 1/2, the one-sided any q.
      for (two_sided in if (q < 0.5) c(TRUE, FALSE) else FALSE) {
        d <- Tarvik:::ks_description(q, n, two_sided)
        # the exact times, from the exact q
        Q <- gmp::as.bigq(q)
        i <- seq_len(n)
        t <- c(gmp::as.bigq(i, n) - Q, if (two_sided) gmp::as.bigq(i - 1L, n) + Q)
        t <- t[as.logical(t > 0 & t < 1)]
        t <- unique(t[order(as.double(t), as.double(t - gmp::as.bigq(as.double(t))))])
        exact <- diff(c(gmp::as.bigq(0), t, gmp::as.bigq(1)))
        label <- sprintf("n = %d, q = %.17g, two-sided %s", n, q, two_sided)
        expect_identical(length(d$lengths), length(exact), label = label)
        worst <- max(vapply(seq_along(exact), function(k) rel_error(d$lengths[k], exact[k]), 0))
        expect_lt(worst, 1e-15, label = label)
        expect_lt(abs(sum(d$lengths) - 1), 1e-15, label = label)
        expect_true(all(d$lengths > 0) && all(diff(d$upper[-1]) >= 0) && d$upper[2] >= 1,
                    label = label)
      }
    }
  }
})

test_that("the description's bounds are those that its check points imply", {
  skip_if_not_installed("gmp")
  # The reference: the check times from the exact q, N(i/n - q) < i at the
  # a-points and (two-sided) N((i-1)/n + q) > i - 1 at the b-points, one
  # check point per distinct time, the lower bounds carried forward and the
  # upper ones backward (N never falls), check point 0 and time 1 around.
  implied_bounds <- function(q, n, two_sided) {
    ev <- ks_check_events(q, n, two_sided)
    t <- ev$times; up <- ev$up; lo <- ev$lo
    key <- as.character(t)
    times <- unique(t[order(as.double(t), as.double(t - gmp::as.bigq(as.double(t))))])
    at <- match(key, as.character(times))
    lo <- vapply(seq_along(times), function(j) max(lo[at == j]), 0)
    up <- vapply(seq_along(times), function(j) min(up[at == j]), 0)
    lower <- cummax(c(-1, lo, n - 1))
    upper <- rev(cummin(rev(c(n + 1, up, n + 1))))
    upper[1] <- n + 1
    list(lower = lower, upper = upper)
  }
  for (n in c(1, 2, 3, 4, 7, 10, 20, 51)) {
    half <- (1:(2 * n)) / (2 * n)
    # near 1/n, 1/2 and the multiples of 1/(2n), where points meet (exactly
    # at 3/8 for n = 4, where the step of length 0 is merged)
    q <- c(1 / n + 1e-13, 1 / n + 2^-40, 1.5 / n, 2 / n, half + 1e-13, half - 1e-13, half,
           0.3, 0.49, 0.5 - 1e-13, 0.5, 0.5 + 1e-13, 0.7, 1 - 1e-13, 1e-9, 1 / (2 * n), 1 / n)
    q <- sort(unique(q[q > 0 & q < 1]))
    for (qq in q) {
      for (two_sided in c(TRUE, FALSE)) {
        # The two-sided description serves 1/n < q < 1/2, the one-sided any q.
        if (two_sided && !(qq * n > 1 && qq < 0.5)) next
        d <- Tarvik:::ks_description(qq, n, two_sided)
        ref <- implied_bounds(qq, n, two_sided)
        label <- sprintf("n = %d, q = %.17g, two-sided %s", n, qq, two_sided)
        expect_identical(d$lower, ref$lower, label = label)
        expect_identical(d$upper, ref$upper, label = label)
        expect_identical(length(d$lengths), length(d$lower) - 1L, label = label)
      }
    }
  }
})

test_that("both tails are monotone in q over fine grids", {
  for (n in c(4, 30, 200, 1000)) {
    points <- if (n >= 1000) 400 else 1500
    q <- seq(1 / (2 * n), 1, length.out = points)
    # around the places where the method changes
    q <- sort(c(q, 1 / n + (-5:5) * 1e-9, 0.5 + (-5:5) * 1e-9))
    for (alternative in c("two.sided", "greater")) {
      label <- sprintf("n = %d, %s", n, alternative)
      lower <- pks(q, n, alternative)
      upper <- pks(q, n, alternative, lower.tail = FALSE)
      expect_true(all(diff(lower) >= 0), label = label)
      expect_true(all(diff(upper) <= 0), label = label)
      expect_true(all(diff(pks(q, n, alternative, lower.tail = FALSE, log.p = TRUE)) <= 0),
                  label = label)
    }
  }
  # across the switch from 1 - P(D < q) to 2s, at s = 1e-4
  n <- 50
  q0 <- uniroot(function(x) pks(x, n, "greater", lower.tail = FALSE, log.p = TRUE) - log(1e-4),
                c(0.2, 0.4), tol = 1e-15)$root
  q <- q0 + (-200:200) * 1e-11
  expect_true(all(diff(pks(q, n, lower.tail = FALSE)) <= 0))
})

test_that("values outside (0, 1), NA and the upper tail", {
  q <- c(a = NA, b = -1, c = 0, d = 0.3, e = NaN, f = 1, g = 2)
  p <- pks(q, 10)
  expect_identical(names(p), names(q))
  expect_identical(unname(p[c(1, 5)]), c(NA, NaN))
  expect_identical(unname(p[c(2, 3, 6, 7)]), c(0, 0, 1, 1))
  expect_identical(p[["d"]], pks(0.3, 10))
  # The two tails add up to 1 (each is computed where it is the smaller one).
  for (alternative in c("two.sided", "greater")) {
    up <- pks(q, 10, alternative, lower.tail = FALSE)
    expect_identical(is.na(up), is.na(q))
    expect_near(max(abs(up + pks(q, 10, alternative) - 1), na.rm = TRUE), 0, 2e-16)
    # (the two-sided log comes from the engines' own log pass)
    expect_equal(pks(q, 10, alternative, log.p = TRUE), log(pks(q, 10, alternative)), tolerance = 1e-14)
  }
  expect_identical(pks(matrix(c(0.1, 0.2, 0.3, 0.4), 2), 10),
                   matrix(pks(c(0.1, 0.2, 0.3, 0.4), 10), 2))
  expect_identical(pks(numeric(0), 5), numeric(0))
})

test_that("n is recycled against q as in pbinom, with the longer argument's attributes", {
  q <- c(0.1, 0.25, 0.4, 0.7)
  n <- c(5, 12)
  expect_identical(pks(q, n), c(pks(0.1, 5), pks(0.25, 12), pks(0.4, 5), pks(0.7, 12)))
  expect_identical(pks(0.3, c(x = 10, y = 20), "greater"),
                   c(x = pks(0.3, 10, "greater"), y = pks(0.3, 20, "greater")))
  expect_identical(names(pks(c(a = 0.2, b = 0.3), c(x = 10, y = 20))), c("a", "b"))
  expect_identical(pks(0.3, numeric(0)), numeric(0))
  expect_identical(pks(c(0.2, 0.3, 0.4), c(10, 20, 10)), c(pks(0.2, 10), pks(0.3, 20), pks(0.4, 10)))
})

test_that("a call with every default gives the value of the same call with the defaults given", {
  # pks(q, n) takes a shorter road; pks(q, n, lower.tail = TRUE) the full one.
  for (n in c(1, 2, 3, 10, 37, 100, 101, 1000)) {
    q <- c(1 / (2 * n) + c(-1e-12, 0, 1e-12, 1e-7), 1 / n + c(-1e-12, 0, 1e-12), 1.5 / n,
           c(0.5, 1, 1.36, 2) / sqrt(n), 0.5 + c(-1e-12, 0, 1e-12), 0.75, 1 - 1e-12, 1, 2, 0, -1,
           NA, NaN)
    for (x in q) {
      label <- sprintf("n = %d, q = %.17g", n, x)
      expect_identical(pks(x, n), pks(x, n, lower.tail = TRUE), label = label)
      expect_identical(pks(x, n), pks(x, n, "two.sided", TRUE, FALSE, "auto"), label = label)
    }
  }
  expect_identical(pks(3L, 4L), pks(3L, 4L, lower.tail = TRUE))
  expect_identical(pks(NA, 4), pks(NA, 4, lower.tail = TRUE))
  expect_identical(pks(c(a = 0.3), 10), c(a = pks(0.3, 10)))
})

test_that("a value is the same alone, in a vector and against a vector of n", {
  # Every path: the closed forms near 1/(2n) and 1/n, the engines, 2s, and
  # one minus each, on both scales.
  set.seed(7)
  for (n in c(3, 20, 150, 1000)) {
    q <- c(runif(60, 1 / (2 * n), 1.2 / n), runif(60, 0, 4 / sqrt(n)), runif(30))
    for (alternative in c("two.sided", "greater")) {
      for (lower.tail in c(TRUE, FALSE)) {
        for (log.p in c(FALSE, TRUE)) {
          label <- sprintf("n = %d, %s, lower.tail = %s, log.p = %s", n, alternative, lower.tail, log.p)
          each <- vapply(q, function(x) pks(x, n, alternative, lower.tail, log.p), 0)
          expect_identical(pks(q, n, alternative, lower.tail, log.p), each, label = label)
          expect_identical(pks(q[1:2], c(n, n), alternative, lower.tail, log.p), each[1:2], label = label)
        }
      }
    }
  }
})

test_that("alternative and engine are matched as match.arg() matches them", {
  q <- c(0.2, 0.45)
  n <- 12
  for (alternative in c("two.sided", "greater", "less")) {
    for (given in c(substr(alternative, 1, 1), substr(alternative, 1, 3), alternative))
      expect_identical(pks(q, n, given), pks(q, n, alternative), label = given)
  }
  expect_identical(pks(q, n, c("two.sided", "greater", "less")), pks(q, n))
  expect_identical(pks(q, n, NULL), pks(q, n))
  for (given in list("d", "dir", "f", "auto", NULL, c("auto", "direct", "fft")))
    expect_identical(pks(q, n, engine = given), pks(q, n, engine = match.arg(given, c("auto", "direct", "fft"))),
                     label = deparse1(given))
})

test_that("NA in q or n gives NA, as in pbinom", {
  expect_identical(pks(NA, 5), NA_real_)
  expect_identical(pks(c(NA, 0.5, NA), 5)[c(1, 3)], c(NA_real_, NA_real_))
  for (alternative in c("two.sided", "greater")) {
    for (lower.tail in c(TRUE, FALSE)) {
      args <- list(alternative = alternative, lower.tail = lower.tail)
      expect_identical(do.call(pks, c(list(0.3, NA), args)), NA_real_)
      expect_identical(do.call(pks, c(list(0.3, NA_real_), args)), NA_real_)
      expect_identical(do.call(pks, c(list(0.3, NaN), args)), NaN)
      expect_identical(do.call(pks, c(list(c(a = 0.3, b = 0.4), c(10, NA)), args)),
                       c(a = do.call(pks, c(list(0.3, 10), args)), b = NA))
    }
  }
  expect_identical(pks(0.3, c(NA, NA)), c(NA_real_, NA_real_))
  expect_identical(qks(0.3, NA), NA_real_)
  expect_identical(qks(c(0.3, 0.4), c(10, NA)), c(qks(0.3, 10), NA))
  # what pbinom does with the same sizes
  expect_identical(is.na(pbinom(3, c(10, NA, NaN), 0.5)), c(FALSE, TRUE, TRUE))
})
