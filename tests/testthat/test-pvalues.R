# Exact p-values far into the tails, for every test, against references that
# sum positive terms (helper-tails.R) or are exact rationals; the bracket
# where the exact value is out of reach, and how results print.

variants <- data.frame(statistic = c(rep("equal-local", 3), rep("berk-jones", 3), "higher-criticism"),
                       alternative = c(rep(c("two.sided", "greater", "less"), 2), "greater"),
                       stringsAsFactors = FALSE)

# Relative error of a result's p-value against a log reference, on the log
# scale where the p-value is below the range of doubles.
log_error <- function(res, log_ref) {
  if (log_ref == -Inf) return(if (res$p.value == 0) 0 else Inf)
  abs(expm1(res$log.p.value - log_ref))
}
# Whether a result holds the log reference: to a relative 1e-9 where it is
# exact, within its bracket (widened by a relative 1e-9) where it is not.
holds <- function(res, log_ref) {
  if (res$exact) return(log_error(res, log_ref) < 1e-9)
  b <- res$log.p.bracket
  b[[1]] - 1e-9 <= log_ref && log_ref <= b[[2]] + 1e-9 && res$log.p.value == b[[2]]
}

test_that("the small p-values that one minus a probability loses are exact", {
  set.seed(1)
  x <- c(runif(99), 1e-20)
  for (st in c("equal-local", "berk-jones", "higher-criticism")) {
    res <- gof_test(x, "punif", statistic = st)
    alt <- if (st == "higher-criticism") "greater" else "two.sided"
    b <- reference_tail_bounds(100, res$statistic[[1]], st, alt)
    ref <- reference_log_ordstat_exit(b$lower, b$upper, b$gap)
    expect_lt(log_error(res, ref), 1e-9)
    expect_true(res$exact)
  }
  # the values the issue quotes: 1.37e-16 (equal-local), 1.0e-18 (higher criticism)
  expect_equal(gof_test(x, "punif")$p.value, 1.36624832032804e-16, tolerance = 1e-9)
  expect_equal(gof_test(x, "punif", statistic = "higher-criticism")$p.value, 1e-18, tolerance = 1e-9)

  die <- stepfun(1:6, c(0, (1:6) / 6))
  coin <- stepfun(0:1, c(0, 0.5, 1))
  n <- 1e5
  counts <- round(n * dbinom(0:9, 9, 0.5))
  counts[5:6] <- counts[5:6] + c(2400, n - sum(counts) - 2400)
  binomial <- stepfun(0:9, c(0, pbinom(0:9, 9, 0.5)))
  cases <- list(
    # forty sixes: N(1/6) = 40 or N(5/6) = 0
    list(rep(6, 40), die, log(2) - 40 * log(6)),
    # 190 tails of 200: N(1/2) <= 10 or >= 190
    list(c(rep(1, 190), rep(0, 10)), coin, log(2 * pbinom(10, 200, 0.5))),
    # F_n(4) = 0.52399 against 1/2; the reference_log_discrete() value at
    # depths 200 and 300 (17 s), which agree to 15 digits
    list(rep(0:9, counts), binomial, log(5.39159479089655e-52)))
  for (case in cases) {
    res <- ks_exact_test(case[[1]], case[[2]])
    expect_lt(log_error(res, case[[3]]), 1e-9)
  }
})

test_that("far tails of order statistics are exact where pbeta() fails on the log scale", {
  # x, a, b, lower tail: P(Beta(a, b) <= x) = P(Bin(a + b - 1, x) >= a)
  cases <- list(c(0.7, 9962, 39, 1), c(0.86, 9974, 27, 1), c(0.2, 25, 9976, 0),
                c(0.5, 300, 301, 1), c(1e-5, 3, 998, 1), c(0.999, 990, 11, 0),
                # subnormal x, where dbinom() fails as well
                c(3e-311, 2, 99, 1), c(3e-311, 2, 99, 0))
  for (cs in cases) {
    x <- cs[1]; a <- cs[2]; b <- cs[3]; lower <- cs[4] == 1
    n <- a + b - 1
    k <- if (lower) a:n else 0:(a - 1)
    X <- Rmpfr::mpfr(x, 200)
    ref <- as.double(log(sum(Rmpfr::chooseMpfr(n, k) * X^k * (1 - X)^(n - k))))
    expect_lt(abs(Tarvik:::log_pbeta(x, a, b, lower) - ref), 1e-13 * abs(ref) + 1e-15,
              label = paste(cs, collapse = " "))
  }
})

test_that("gof_test p-values down to 1e-250 agree with the first-exit recursion", {
  set.seed(21)
  worst <- 0
  for (n in c(3, 20, 80)) for (digits in c(6, 40, 250)) {
    u <- sort(runif(n))
    k <- max(1, n %/% 10)
    # k values pushed towards 0 by a factor that takes the p-value to about
    # 10^-digits, and k values towards 1 as far as doubles below 1 go
    low <- u
    low[1:k] <- u[1:k] * 10^-(digits / k)
    high <- u
    top <- (n - k + 1):n
    high[top] <- 1 - (1 - u[top]) * 10^-min(digits / k, 12)
    for (v in seq_len(nrow(variants))) {
      st <- variants$statistic[v]; alt <- variants$alternative[v]
      for (x in list(low, high)) {
        res <- gof_test(x, "punif", statistic = st, alternative = alt)
        b <- reference_tail_bounds(n, res$statistic[[1]], st, alt)
        # The recursion keeps what lies within e^-depth of the largest
        # term, deep enough for this p-value (a result far off would
        # leave the reference short of its own digits, and fail).
        ref <- reference_log_ordstat_exit(b$lower, b$upper, b$gap, depth = 80 - 1.5 * res$log.p.value)
        err <- log_error(res, ref)
        expect_lt(err, 1e-8, label = sprintf("%s %s n = %d, log p = %.6g", st, alt, n, ref))
        worst <- max(worst, err)
      }
    }
  }
  expect_lt(worst, 1e-8)
})

test_that("exact rationals confirm the recursion and the p-values, below the doubles too", {
  set.seed(22)
  brackets <- 0
  for (n in c(2, 5, 9)) for (scale in c(1e-3, 1e-30, 1e-60)) {
    u <- sort(runif(n)) * scale
    for (v in seq_len(nrow(variants))) {
      st <- variants$statistic[v]; alt <- variants$alternative[v]
      x <- if (alt == "less") 1 - u * max(scale, 1e-13) / scale else u
      res <- gof_test(x, "punif", statistic = st, alternative = alt)
      b <- reference_tail_bounds(n, res$statistic[[1]], st, alt,
                                 log_s = res$log.statistic %||% log(res$statistic[[1]]))
      exact <- log_bigq(exact_ordstat_exit_q(b$lower, b$upper, b$gap, b$log_lower, b$log_gap))
      label <- sprintf("%s %s n = %d, log p = %.6g", st, alt, n, exact)
      expect_true(holds(res, exact), label = label)
      brackets <- brackets + !res$exact
      # p-values down to 1e-300 are exact
      if (exact > log(1e-300)) {
        expect_true(res$exact, label = label)
        expect_lt(abs(reference_log_ordstat_exit(b$lower, b$upper, b$gap) - exact), 1e-11 * abs(exact),
                  label = label)
      }
    }
  }
  # some results below the range of doubles are brackets
  expect_gt(brackets, 0)
})

test_that("discrete and mixed nulls get exact small p-values", {
  set.seed(23)
  # samples from tilted laws, with p-values from about 1e-7 to 1e-170
  laws <- list(list(p = rep(1, 6) / 6, n = 300, shifts = c(0.4, 1.2)),
               list(p = dbinom(0:9, 9, 0.3), n = 1000, shifts = c(0.4, 1.2)),
               list(p = rep(1, 100) / 100, n = 1000, shifts = 0.15))
  for (law in laws) {
    K <- length(law$p)
    y <- stepfun(seq_len(K), c(0, cumsum(law$p)))
    t <- cumsum(law$p)[-K]
    for (shift in law$shifts) {
      tilt <- law$p * exp(shift * (seq_len(K) - (K + 1) / 2) / sqrt(K))
      x <- sample(seq_len(K), law$n, replace = TRUE, prob = tilt)
      for (alt in c("two.sided", "greater", "less")) {
        res <- ks_exact_test(x, y, alternative = alt)
        ref <- reference_log_discrete(law$n, t, res$statistic[[1]], alt, depth = 80 - 1.5 * res$log.p.value)
        expect_lt(log_error(res, ref), 1e-9,
                  label = sprintf("K = %d, n = %d, shift %g, %s, log p = %.6g", K, law$n, shift, alt, ref))
      }
    }
  }
  # a mixed null, dry on 30% of days: fifty dry days give D^+ = 0.7 at the
  # atom (N(0.3) = 50) or D^- >= 0.7 on the continuous part (the uniform
  # D_n^- >= 0.7, disjoint from it)
  rain <- function(q) ifelse(q < 0, 0, 0.3 + 0.7 * pexp(q))
  res <- ks_exact_test(rep(0, 50), rain, atoms = 0)
  d <- res$statistic[[1]]
  exact <- gmp::as.bigq(0.3)^50 + exact_smirnov_upper(d, 50)
  expect_lt(log_error(res, log_bigq(exact)), 1e-9)
})

test_that("p-values below the range of doubles are held as a bound and their log", {
  # D^+ = 0.999 at n = 1000: P = 2 s, s about 1e-3000
  x <- seq(1e-4, 1e-3, length.out = 1000)
  res <- ks_exact_test(x, "punif")
  lp <- pks(res$statistic[[1]], 1000, lower.tail = FALSE, log.p = TRUE)
  expect_identical(res$log.p.value, lp)
  expect_identical(res$p.value, .Machine$double.xmin)
  expect_true(res$exact)
  shown <- Rmpfr::formatMpfr(exp(Rmpfr::mpfr(lp, 200)), digits = 4, drop0trailing = TRUE)
  expect_output(print(res), paste("p-value =", shown), fixed = TRUE)
  # fifty values near 0 of n = 100: p-values of about 1e-570
  set.seed(24)
  y <- c(runif(50) * 1e-12, runif(50))
  for (st in c("equal-local", "berk-jones")) {
    res <- gof_test(y, "punif", statistic = st, alternative = "greater")
    expect_lt(res$log.p.value, -500 * log(10))
    expect_identical(res$p.value, .Machine$double.xmin)
  }
})

test_that("more extreme statistics get smaller p-values, two-sided ones no smaller than one-sided", {
  set.seed(25)
  n <- 60
  u <- sort(runif(n))
  for (st in c("equal-local", "berk-jones", "higher-criticism")) for (side in c("greater", "less")) {
    if (st == "higher-criticism" && side == "less") next
    alts <- if (st == "higher-criticism") "greater" else c("two.sided", side)
    last <- c(Inf, Inf)
    # three values pushed towards 0 (or 1) by factors down to 1e-12
    for (f in 10^-(0:12)) {
      x <- u
      if (side == "greater") x[1:3] <- u[1:3] * f else x[n - 0:2] <- 1 - (1 - u[n - 0:2]) * f
      res <- lapply(c("two.sided", "greater", "less"), function(alt)
        if (alt %in% alts || st != "higher-criticism") gof_test(x, "punif", statistic = st, alternative = alt))
      p <- vapply(res, function(r) r$log.p.value %||% NA_real_, 0)
      names(p) <- c("two.sided", "greater", "less")
      now <- p[alts]
      expect_true(all(now <= last), label = sprintf("%s %s f = %g", st, side, f))
      last <- now
      if (st != "higher-criticism")
        expect_gte(p[["two.sided"]], min(p[["greater"]], p[["less"]]), label = sprintf("%s f = %g", st, f))
    }
  }
  # a discrete null, where ties at the atoms make the statistic discrete
  die <- stepfun(1:6, c(0, (1:6) / 6))
  last <- Inf
  for (sixes in seq(10, 60, by = 10)) {
    x <- c(rep(1:6, 10), rep(6, sixes))
    p <- sapply(c("two.sided", "greater", "less"), function(alt)
      ks_exact_test(x, die, alternative = alt)$log.p.value)
    expect_lte(p[["two.sided"]], last)
    last <- p[["two.sided"]]
    expect_gte(p[["two.sided"]], min(p[["greater"]], p[["less"]]))
  }
})

test_that("a p-value is printed to its digits, from its log, or as its bracket", {
  cases <- list(
    list(log(3.06e-40), 2, "up", "3.1e-40"),
    list(log(3.06e-40), 2, "down", "3e-40"),
    list(log(3.06e-40), 3, "nearest", "3.06e-40"),
    list(log(9.96e-10), 2, "up", "1e-09"),
    # a hair beyond a printed digit: the bound moves past it
    list(log(3.1e-40) + 1e-12, 2, "up", "3.2e-40"),
    list(log(3.1e-40) - 1e-12, 2, "down", "3e-40"),
    list(log(1.5) - 412 * log(10), 2, "nearest", "1.5e-412"),
    list(log(2.0000001) - 3000 * log(10), 4, "up", "2.001e-3000"),
    # a printed bound moves outwards even from a value on its last digit
    list(log(2) - 3000 * log(10), 4, "down", "1.999e-3000"),
    list(-Inf, 4, "nearest", "0"))
  for (cs in cases)
    expect_identical(Tarvik:::format_exp(cs[[1]], cs[[2]], cs[[3]]), cs[[4]],
                     label = sprintf("%s %s", cs[[4]], cs[[3]]))
  res <- structure(list(statistic = c(m = 1e-50), p.value = 3.4561e-40, exact = FALSE,
                        log.p.value = log(3.4561e-40), p.bracket = c(lower = 1.2341e-45, upper = 3.4561e-40),
                        log.p.bracket = c(lower = log(1.2341e-45), upper = log(3.4561e-40)),
                        method = "A test", data.name = "x"),
                   class = c("exact_htest", "htest"))
  expect_output(print(res), "m = 1e-50, p-value < 3.457e-40 (at least 1.234e-45)", fixed = TRUE)
  res <- gof_test(c(1e-20, runif(99)), "punif")
  expect_output(print(res), "m = 2e-18, p-value = 1.366e-16", fixed = TRUE)
})

test_that("bands of a level close to 1 report their complement exactly", {
  # the complement of the double nearest 1 - 1e-12 is 9.9997787828e-13
  for (type in c("equal-local", "berk-jones", "ks")) {
    b <- ordstat_band(30, 1 - 1e-12, type = type)
    gap <- if (is.null(b$gap)) 1 - b$upper else b$gap
    exact <- as.double(exact_ordstat_exit_q(b$lower, b$upper, gap))
    expect_lt(abs(b$alpha / exact - 1), 1e-9, label = type)
    expect_lt(abs(exact / (1 - (1 - 1e-12)) - 1), 1e-9, label = type)
  }
})

test_that("subnormal data, a forced FFT engine and samples beyond the null's mass give sound results", {
  # subnormal values: m far below the doubles, a bracket that holds the
  # p-value between the largest single exit probability m / 2 and n m
  x <- (1:20) * 1e-311
  res <- gof_test(x, "punif")
  expect_false(res$exact)
  expect_true(res$log.p.bracket[[1]] >= res$log.statistic - log(2) - 1e-9)
  expect_true(res$log.p.bracket[[2]] <= res$log.statistic + log(20) + 1e-9)
  expect_output(print(res), "p-value < ", fixed = TRUE)
  # the FFT engine forced on a tail below its round-off: a warning, and a
  # bracket that holds the direct engine's exact value
  set.seed(26)
  y <- c(runif(297), 1e-30, 2e-30, 3e-30)
  direct <- gof_test(y, "punif")
  expect_warning(fft <- gof_test(y, "punif", engine = "fft"), "`engine = \"fft\"`: its round-off",
                 fixed = TRUE)
  expect_true(holds(fft, direct$log.p.value))
  # every U(i) at 1: no higher-criticism statistic is less extreme
  expect_identical(suppressWarnings(gof_test(c(2, 1), "punif", statistic = "higher-criticism"))$p.value, 1)
})

test_that("both sides of a symmetric discrete null leave the band alike at n = 1e5", {
  # Binomial(9, 1/2) is symmetric: the count leaves the band above as often
  # as below, and for F_n(4) = 1/2 + 0.05 the two-sided p-value lies between
  # 1.99 times the one-sided one (the sides hardly meet) and twice it
  t <- pbinom(0:8, 9, 0.5)
  y <- stepfun(0:9, c(0, pbinom(0:9, 9, 0.5)))
  n <- 1e5
  for (d in c(0.02, 0.05, 0.1)) {
    e <- d - 1e-12
    up <- noncrossing_prob(n, t, rep(-Inf, 9), ceiling(n * (t + e)), lower.tail = FALSE, log.p = TRUE)
    lo <- noncrossing_prob(n, t, floor(n * (t - e)), rep(Inf, 9), lower.tail = FALSE, log.p = TRUE)
    expect_lt(abs(up - lo), 1e-9 * abs(lo), label = sprintf("d = %g", d))
  }
  counts <- round(n * dbinom(0:9, 9, 0.5))
  counts[5:6] <- counts[5:6] + c(5000, n - sum(counts) - 5000)
  two <- ks_exact_test(rep(0:9, counts), y)
  one <- ks_exact_test(rep(0:9, counts), y, alternative = "greater")
  expect_gt(two$log.p.value, one$log.p.value + log(1.99))
  expect_lte(two$log.p.value, one$log.p.value + log(2) + 1e-9)
})
