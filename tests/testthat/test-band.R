test_that("the integration reference gives known probabilities", {
  # U(k) of n uniforms is Beta(k, n + 1 - k); all points in (a, b): (b - a)^n.
  expect_equal(exact_ordstat_prob(c(0, 0.3, 0, 0), rep(1, 4)),
               pbeta(0.3, 2, 3, lower.tail = FALSE), tolerance = 1e-14)
  expect_equal(exact_ordstat_prob(c(0.1, 0, 0, 0, 0), c(1, 1, 1, 1, 0.8)), 0.7^5, tolerance = 1e-14)
  expect_equal(exact_ordstat_prob(c(0.25, 0.5), c(0.5, 1)), 2 * 0.25 * 0.5, tolerance = 1e-14)
  # the Kolmogorov-Smirnov band: base R's exact distribution
  for (n in c(3, 6)) {
    d <- 0.35
    i <- seq_len(n)
    expect_equal(exact_ordstat_prob(pmax(0, i / n - d), pmin(1, (i - 1) / n + d)),
                 base_ks_exact(d, n), tolerance = 1e-12)
  }
})

# The coverage a search was asked for, met to a relative 1e-10 of the
# smaller tail.
expect_coverage <- function(got, asked, label) {
  expect(abs(got - asked) <= 1.0001e-10 * min(asked, 1 - asked),
         sprintf("%s: coverage %.17g for %.17g", label, got, asked))
}

test_that("equal-local bounds are the beta quantiles at one eta, with the requested coverage", {
  for (n in c(1, 2, 5, 10, 100, 1000)) {
    for (level in c(0.5, 0.9, 0.95, 0.99)) {
      b <- ordstat_band(n, level)
      label <- sprintf("n = %d, level %g", n, level)
      i <- seq_len(n)
      eta <- 1 - b$local_level
      expect_s3_class(b, "ordstat_band")
      expect_identical(b[c("type", "n")], list(type = "equal-local", n = n))
      expect_true(is.na(b$d))
      expect_equal(b$lower, qbeta(eta / 2, i, n + 1 - i), tolerance = 1e-12, label = label)
      # 1 - eta/2 is rounded: the formula agrees up to that rounding
      expect_equal(b$upper, qbeta(1 - eta / 2, i, n + 1 - i), tolerance = 1e-9, label = label)
      expect_coverage(b$level, level, label)
      # the level of the bounds with their gaps, and of the bounds rounded
      expect_equal(b$level, Tarvik:::ordstat_core(b$lower, b$upper, "auto", gap = b$gap),
                   tolerance = 4 * .Machine$double.eps)
      expect_equal(b$gap, qbeta(eta / 2, n + 1 - i, i), tolerance = 1e-12)
      expect_near(b$level, ordstat_prob(b$lower, b$upper), 1e-13, label = label)
      expect_equal(b$alpha, 1 - b$level, tolerance = 1e-13)
      # the Bonferroni bracket: (1 - level)/n <= eta <= 1 - level
      expect_gte(eta, (1 - level) / n * (1 - 1e-12))
      expect_lte(eta, (1 - level) * (1 + 1e-12))
      if (n <= 5)
        expect_near(exact_ordstat_prob(b$lower, b$upper), b$level, 1e-12, label = label)
    }
  }
  # one uniform: its central interval of level 1 - eta is the whole band
  b <- ordstat_band(1, 0.8)
  expect_equal(c(b$lower, b$upper, b$local_level), c(0.1, 0.9, 0.8), tolerance = 1e-12)
  # symmetry: upper[i] = 1 - lower[n + 1 - i]
  b <- ordstat_band(37, 0.9)
  expect_equal(b$upper, 1 - rev(b$lower), tolerance = 1e-13)
})

test_that("the ks band is i/n - d, (i - 1)/n + d at the exact quantile", {
  for (n in c(1, 2, 10, 100, 1000)) {
    for (level in c(0.5, 0.95, 0.99)) {
      b <- ordstat_band(n, level, type = "ks")
      label <- sprintf("n = %d, level %g", n, level)
      i <- seq_len(n)
      expect_equal(b$d, qks(level, n), tolerance = 1e-9)
      expect_equal(b$lower, pmax(0, i / n - b$d), tolerance = 0)
      expect_equal(b$upper, pmin(1, (i - 1) / n + b$d), tolerance = 0)
      expect_true(is.na(b$local_level))
      expect_coverage(b$level, level, label)
      expect_near(b$level, base_ks_exact(b$d, n), 1e-12, label = label)
    }
  }
})

test_that("the KS search starts within a small error of the exact two-sided tail", {
  # where the start is this close, one or two exact tails finish the search;
  # s = sqrt(n) d from a tail of 0.94 (s = 0.6) through 0.01 (1.63) to 1e-12
  cases <- data.frame(n = rep(c(1000, 30000), each = 6),
                      s = c(0.6, 1.07, 1.36, 1.63, 2.5, 3.7),
                      tol = c(rep(2e-6, 4), 5e-5, 5e-4, rep(1e-9, 4), 5e-8, 5e-7))
  guess <- mapply(Tarvik:::ks_tail_guess, cases$s, cases$n)
  exact <- pks(cases$s / sqrt(cases$n), cases$n, lower.tail = FALSE, log.p = TRUE)
  expect_true(all(abs(guess - exact) < cases$tol),
              label = paste(sprintf("n = %g, s = %g: %.1e", cases$n, cases$s, abs(guess - exact)),
                            collapse = "; "))
})

test_that("the Berk-Jones band is the region where the Berk-Jones statistic stays below M", {
  set.seed(4)
  for (n in c(1, 3, 5, 40, 500)) {
    for (level in c(0.8, 0.95)) {
      b <- ordstat_band(n, level, type = "berk-jones")
      label <- sprintf("n = %d, level %g", n, level)
      M <- unname(b$critical)
      expect_named(b$critical, "M")
      expect_coverage(b$level, level, label)
      if (n <= 5) expect_near(exact_ordstat_prob(b$lower, b$upper), b$level, 1e-12, label = label)
      i <- seq_len(n)
      # each bound solves K = M on its side of the ECDF's step
      lo <- b$lower > 0
      expect_equal(kl((i / n)[lo], b$lower[lo]), rep(M, sum(lo)), tolerance = 1e-10, label = label)
      expect_true(all(b$lower < i / n & b$upper > (i - 1) / n))
      expect_equal(kl((i - 1) / n, b$upper), rep(M, n), tolerance = 1e-10, label = label)
    }
  }
  # one uniform: M = -log(U) below 1 - ... , 1 - coverage = 2 exp(-M)
  b <- ordstat_band(1, 0.9, type = "berk-jones")
  expect_equal(unname(b$critical), log(20), tolerance = 1e-12)
  expect_equal(c(b$lower, b$upper), c(0.05, 0.95), tolerance = 1e-12)
})

test_that("levels close to 1 are met in their complement", {
  for (type in c("equal-local", "ks", "berk-jones")) {
    for (n in c(3, 40, 300)) {
      for (alpha in c(1e-6, 1e-12)) {
        b <- ordstat_band(n, 1 - alpha, type)
        label <- sprintf("%s n = %d, 1 - level = %g", type, n, alpha)
        # the complement of the level asked, 1 - (1 - alpha) in doubles: to a
        # relative 1e-10 where the engines sum the exits, and to the rounding
        # of one minus the coverage where they take that
        asked <- 1 - (1 - alpha)
        expect(abs(b$alpha - asked) <= if (alpha < 1e-6) 1e-10 * asked else 1e-14,
               sprintf("%s: 1 - level %.17g", label, b$alpha))
        # KS: P(D >= d); otherwise the probability of the bounds, both exact
        exact <- if (type == "ks") pks(b$d, n, lower.tail = FALSE)
                 else Tarvik:::ordstat_core(b$lower, b$upper, "auto", FALSE, gap = b$gap)
        expect_equal(b$alpha, exact, tolerance = 1e-14, label = label)
        # between the largest pointwise tail and their sum (Bonferroni);
        # 1 - U(i) is Beta(n + 1 - i, i)
        i <- seq_len(n)
        tails <- pbeta(b$lower, i, n + 1 - i) + pbeta(b$gap, n + 1 - i, i)
        expect_true(b$alpha >= max(tails) * (1 - 1e-9) && b$alpha <= sum(tails) * (1 + 1e-9),
                    label = label)
      }
    }
  }
  # one uniform: 1 - level = lower + (1 - upper), exactly
  b <- ordstat_band(1, 1 - 1e-4)
  expect_equal(b$alpha, b$lower + b$gap, tolerance = 1e-11)
  expect_equal(b$alpha, 1 - (1 - 1e-4), tolerance = 1e-10)
})

test_that("acceptance bounds are exactly where the tests accept", {
  # Samples from the null and from alternatives on either side, for every
  # statistic and alternative: the test's p-value exceeds 1 - coverage
  # exactly when every U(i) lies inside the acceptance bounds.
  set.seed(7)
  cases <- rbind(variants, data.frame(statistic = "ks", alternative = c("two.sided", "greater", "less")))
  for (n in c(1, 6, 40)) {
    for (v in seq_len(nrow(cases))) {
      st <- cases$statistic[v]; alt <- cases$alternative[v]
      alpha0 <- if (n == 1) 1 else 0.5
      coverage <- 0.8
      a <- Tarvik:::acceptance_bounds(n, coverage, st, alt, alpha0)
      label <- sprintf("%s %s n = %d", st, alt, n)
      expect_coverage(a$coverage, coverage, label)
      expect_equal(a$complement, 1 - a$coverage, tolerance = 1e-13)
      verdicts <- vapply(seq_len(60), function(k) {
        u <- sort(runif(n)^c(1, 0.6, 1.7)[k %% 3 + 1])
        p <- if (st == "ks") ks_exact_test(u, "punif", alternative = alt)$p.value
             else gof_test(u, "punif", statistic = st, alternative = alt, alpha0 = alpha0)$p.value
        inside <- all(a$lower < u & u < a$upper)
        c(p > 1 - a$coverage, inside)
      }, logical(2))
      expect_identical(verdicts[1, ], verdicts[2, ], label = label)
      expect_true(any(verdicts[1, ]) && !all(verdicts[1, ]), label = label)
    }
  }
})

test_that("acceptance bounds at n = 1 have their closed forms", {
  ab <- function(st, alt, coverage) Tarvik:::acceptance_bounds(1, coverage, st, alt, alpha0 = 1)
  for (cv in c(0.3, 0.9, 0.999)) {
    # equal-local: P(m > s) = 1 - s; KS: P(D < d) = 2d - 1, P(D^+ < d) = d;
    # Berk-Jones: M = -log U (greater), P(M < s) = 1 - exp(-s), two-sided
    # 1 - 2 exp(-s) from s = log 2 on; HC = sqrt((1 - U)/U), P(HC < h) =
    # h^2 / (1 + h^2).
    expected <- list(
      list("equal-local", "two.sided", 1 - cv), list("equal-local", "greater", 1 - cv),
      list("ks", "two.sided", (1 + cv) / 2), list("ks", "less", cv),
      list("berk-jones", "greater", -log1p(-cv)),
      list("higher-criticism", "greater", sqrt(cv / (1 - cv))))
    if (cv > 0.5) expected <- c(expected, list(list("berk-jones", "two.sided", log(2 / (1 - cv)))))
    for (e in expected) {
      a <- ab(e[[1]], e[[2]], cv)
      expect_equal(unname(a$critical), e[[3]], tolerance = 1e-9,
                   label = sprintf("%s %s at %g", e[[1]], e[[2]], cv))
      expect_coverage(a$coverage, cv, sprintf("%s %s at %g", e[[1]], e[[2]], cv))
    }
  }
})

test_that("every band covers with its level in a Monte Carlo of 1e5 samples", {
  draws <- 1e5
  sizes <- c(10, 100, 1000)
  for (n in sizes) {
    # 1e8 exponentials at n = 1000: a few seconds
    if (n == 1000) skip_on_cran()
    set.seed(20261222 + n)
    types <- c("equal-local", "ks", "berk-jones")
    bands <- lapply(types, function(type) ordstat_band(n, 0.9, type))
    inside <- replicate(length(types), rep(TRUE, draws), simplify = FALSE)
    each_order_statistic(n, draws, function(i, u) {
      for (k in seq_along(bands))
        inside[[k]] <<- inside[[k]] & u > bands[[k]]$lower[i] & u < bands[[k]]$upper[i]
    })
    for (k in seq_along(bands))
      expect_frequency(mean(inside[[k]]), bands[[k]]$level, draws,
                       sprintf("%s band, n = %d", types[k], n))
  }
})

test_that("the QQ, PP and ECDF bands are the uniform band mapped through the null", {
  set.seed(3)
  x <- c(rexp(40, rate = 2), NA)
  xs <- sort(x)
  n <- 40
  b <- ordstat_band(n, 0.9)
  qq <- qq_band(x, qexp, rate = 2, level = 0.9)
  expect_s3_class(qq, "qq_band")
  expect_identical(qq$x, xs)
  expect_equal(qq$positions, ppoints(n))
  expect_equal(qq$theoretical, qexp(ppoints(n), rate = 2))
  expect_equal(qq$lower, qexp(b$lower, rate = 2))
  expect_equal(qq$upper, qexp(b$upper, rate = 2))
  expect_identical(qq$band, b)
  expect_identical(qq[c("level", "type", "n", "data.name", "null.name")],
                   list(level = b$level, type = "equal-local", n = n, data.name = "x", null.name = "qexp"))
  pp <- pp_band(x, "pexp", rate = 2, level = 0.9)
  expect_equal(pp$u, pexp(xs, rate = 2))
  expect_identical(pp[c("lower", "upper")], b[c("lower", "upper")])
  expect_identical(pp$null.name, "pexp")
  eb <- ecdf_band(x, pexp, rate = 2, level = 0.9)
  expect_identical(eb$lower, c(0, b$lower))
  expect_identical(eb$upper, c(b$upper, 1))
  expect_equal(eb$null(1.5), pexp(1.5, rate = 2))
  # a wrong rate: the three scales mark the same points
  qq <- qq_band(x, qexp, rate = 5, level = 0.9)
  pp <- pp_band(x, pexp, rate = 5, level = 0.9)
  eb <- ecdf_band(x, pexp, rate = 5, level = 0.9)
  u <- pexp(xs, rate = 5)
  expect_true(any(qq$outside))
  expect_identical(qq$outside, u <= b$lower | u >= b$upper)
  expect_identical(pp$outside, qq$outside)
  expect_identical(eb$outside, qq$outside)
  # without a null, the ECDF band marks nothing
  eb <- ecdf_band(x, cdf = NULL)
  expect_null(eb$null)
  expect_identical(eb$outside, logical(n))
  expect_true(is.na(eb$null.name))
})

test_that("the ECDF band holds the null everywhere exactly when no point is outside", {
  # On [x(k), x(k+1)) the band is (lower[k + 1], upper[k + 1]) in R's
  # indexing; a continuous F stays inside it everywhere iff every
  # lower[i] < F(x(i)) < upper[i]. Checked on a fine grid with the data
  # points and points just left of them.
  set.seed(5)
  verdicts <- logical(0)
  for (shift in c(0, 0.2, 0.4, 0.8)) {
    x <- rnorm(30)
    eb <- ecdf_band(x, pnorm, mean = shift, level = 0.8)
    grid <- sort(c(seq(-6, 6, length.out = 20001), eb$x, eb$x - 1e-9))
    k <- findInterval(grid, eb$x)
    f <- pnorm(grid, mean = shift)
    inside <- all(f > eb$lower[k + 1] & f < eb$upper[k + 1])
    expect_identical(inside, !any(eb$outside), label = sprintf("shift %g", shift))
    verdicts <- c(verdicts, inside)
  }
  expect_true(any(verdicts) && !all(verdicts))
})

test_that("several levels give nested bands, each as for one level", {
  set.seed(8)
  x <- rnorm(50, sd = 1.3)
  levels <- c(0.99, 0.5, 0.9)
  bands <- lapply(sort(levels), function(l) ordstat_band(50, l))
  qq <- qq_band(x, qnorm, level = levels)
  pp <- pp_band(x, pnorm, level = levels)
  eb <- ecdf_band(x, pnorm, level = levels)
  expect_identical(qq$level, vapply(bands, `[[`, 0, "level"))
  expect_identical(qq$band, bands)
  for (k in 1:3) {
    expect_equal(qq$lower[, k], qnorm(bands[[k]]$lower))
    expect_equal(qq$upper[, k], qnorm(bands[[k]]$upper))
    expect_identical(pp$lower[, k], bands[[k]]$lower)
    expect_identical(eb$upper[, k], c(bands[[k]]$upper, 1))
    one <- qq_band(x, qnorm, level = sort(levels)[k])
    expect_identical(qq$outside[, k], one$outside)
    expect_identical(pp$outside[, k], one$outside)
    expect_identical(eb$outside[, k], one$outside)
  }
  expect_identical(colnames(qq$lower), c("0.5", "0.9", "0.99"))
  expect_identical(dim(eb$lower), c(51L, 3L))
  # a point outside a wider band is outside the narrower ones
  expect_true(all(qq$outside[, 1] >= qq$outside[, 2] & qq$outside[, 2] >= qq$outside[, 3]))
  expect_true(any(qq$outside[, 1]))
  expect_output(print(qq), "Equal-local bands of exact levels 0.5, 0.9, 0.99 for x")
  expect_output(print(pp), sprintf("points on or outside the bands: %d \\(0.5\\), %d \\(0.9\\), %d \\(0.99\\)",
                                   sum(qq$outside[, 1]), sum(qq$outside[, 2]), sum(qq$outside[, 3])))
})

test_that("the bands of several levels are the same on the workers of a future plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  x <- qnorm(ppoints(30)) * 1.4
  sequential <- qq_band(x, qnorm, level = c(0.8, 0.9, 0.95))
  old <- future::plan(future::multisession, workers = 3)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(qq_band(x, qnorm, level = c(0.8, 0.9, 0.95)), sequential)
  # a search whose first round runs on three workers meets its level too
  for (type in c("equal-local", "ks", "berk-jones")) {
    b <- ordstat_band(3000, 0.97, type)
    expect_coverage(b$level, 0.97, type)
    expect_equal(b$alpha, if (type == "ks") pks(b$d, 3000, lower.tail = FALSE)
                          else Tarvik:::ordstat_core(b$lower, b$upper, "auto", FALSE, gap = b$gap),
                 tolerance = 1e-13)
  }
})

test_that("print methods describe the band", {
  expect_output(print(ordstat_band(20, 0.9)), "Exact simultaneous band for 20 uniform order statistics")
  expect_output(print(ordstat_band(20, 0.9)), "simultaneous coverage: 0.9")
  expect_output(print(qq_band(1:5 / 6, qunif)), "Equal-local band of exact level 0.95 for 1:5/6 \\(n = 5\\) against qunif")
  expect_output(print(pp_band(1:5 / 6, punif)), "points on or outside the band: 0")
  expect_output(print(ecdf_band(1:5 / 6, NULL)), "scale: ECDF")
  b <- ordstat_band(20, 0.9, "berk-jones")
  expect_output(print(b), sprintf("type: berk-jones (the Berk-Jones statistic below M = %s)",
                                  format(unname(b$critical))), fixed = TRUE)
  # a level close to 1 as 1 - its complement, which the double cannot show
  expect_output(print(ordstat_band(20, 1 - 1e-9)), "simultaneous coverage: 1 - 1e-09", fixed = TRUE)
  expect_output(print(qq_band(1:5 / 6, qunif, level = c(0.9, 1 - 1e-8))),
                "Equal-local bands of exact levels 0.9, 1 - 1e-08 for", fixed = TRUE)
})
