reference_statistic <- function(u, statistic, alternative, alpha0 = 0.5) {
  n <- length(u)
  i <- seq_len(n)
  switch(statistic,
    "equal-local" = {
      lo <- pbeta(u, i, n + 1 - i)
      hi <- pbeta(u, i, n + 1 - i, lower.tail = FALSE)
      min(switch(alternative, two.sided = pmin(1, 2 * pmin(lo, hi)), greater = lo, less = hi))
    },
    "berk-jones" = {
      g <- max(0, kl(i / n, u)[u < i / n])
      l <- max(0, kl((i - 1) / n, u)[u > (i - 1) / n])
      switch(alternative, two.sided = max(g, l), greater = g, less = l)
    },
    "higher-criticism" = {
      k <- i[i <= alpha0 * n]
      max(sqrt(n) * (k / n - u[k]) / sqrt(u[k] * (1 - u[k])))
    })
}

# Bounds at which each statistic equals s, found by uniroot on the
# definitions (not by the package's closed forms or bisection).
reference_bounds <- function(n, s, statistic, alternative, alpha0 = 0.5) {
  i <- seq_len(n)
  lower <- rep(0, n)
  upper <- rep(1, n)
  solve <- function(f, interval) uniroot(f, interval, tol = 1e-14)$root
  if (statistic == "equal-local") {
    tail <- if (alternative == "two.sided") s / 2 else s
    for (k in i) {
      if (alternative != "less")
        lower[k] <- solve(function(b) pbeta(b, k, n + 1 - k) - tail, c(0, 1))
      if (alternative != "greater")
        upper[k] <- solve(function(b) pbeta(b, k, n + 1 - k, lower.tail = FALSE) - tail, c(0, 1))
    }
  } else if (statistic == "berk-jones") {
    for (k in i) {
      a <- k / n
      if (alternative != "less")
        lower[k] <- exp(solve(function(t) kl(a, exp(t)) - s, c(-700, log(a))))
      a <- (k - 1) / n
      if (alternative != "greater")
        upper[k] <- -expm1(solve(function(t) kl_upper(a, t) - s, c(-700, log1p(-a))))
    }
  } else {
    for (k in i[i <= alpha0 * n]) {
      g <- function(c) sqrt(n) * (k / n - c) / sqrt(c * (1 - c)) - s
      lower[k] <- solve(g, c(1e-300, 1 - 1e-16))
    }
  }
  list(lower = lower, upper = upper)
}

test_that("the statistics are the ones defined", {
  set.seed(11)
  for (n in c(1, 2, 7, 40)) {
    for (u in list(runif(n), runif(n)^2, sqrt(runif(n)))) {
      for (v in seq_len(nrow(variants))) {
        st <- variants$statistic[v]; alt <- variants$alternative[v]
        alpha0 <- if (n == 1) 1 else 0.5
        r <- gof_test(u, "punif", statistic = st, alternative = alt, alpha0 = alpha0)
        # K near 0 loses digits to cancellation in the definition's logs
        expect_equal(unname(r$statistic), reference_statistic(sort(u), st, alt, alpha0),
                     tolerance = 1e-10, label = sprintf("%s %s n = %d", st, alt, n))
      }
    }
  }
  r <- gof_test(c(0.2, 0.5, 0.9), punif, statistic = "berk-jones")
  expect_named(r$statistic, "M")
  expect_named(gof_test(0.3, punif)$statistic, "m")
  r <- gof_test(c(0.2, 0.5, 0.9), punif, statistic = "higher-criticism", alpha0 = 0.7)
  expect_named(r$statistic, "HC")
  expect_identical(r$parameter, c(alpha0 = 0.7))
  expect_identical(r$alternative, "the CDF of x lies above the null hypothesis")
  expect_identical(r$method, "Exact higher-criticism goodness-of-fit test")
})

test_that("one observation gives the closed forms", {
  for (u in c(0.03, 0.3, 0.5, 0.8, 0.999)) {
    # equal-local: P(min p <= m) = m for one uniform, for every alternative
    for (alt in c("two.sided", "greater", "less")) {
      r <- gof_test(u, "punif", alternative = alt)
      expect_near(r$p.value, unname(r$statistic), 1e-13, label = sprintf("equal-local %s %g", alt, u))
    }
    # Berk-Jones: M = -log(u) or -log(1 - u); P(M >= m) = exp(-m), twice that two-sided
    expect_near(gof_test(u, "punif", statistic = "berk-jones", alternative = "greater")$p.value, u, 1e-13)
    expect_near(gof_test(u, "punif", statistic = "berk-jones", alternative = "less")$p.value, 1 - u, 1e-13)
    expect_near(gof_test(u, "punif", statistic = "berk-jones")$p.value, min(1, 2 * min(u, 1 - u)), 1e-13)
    # higher criticism with alpha0 = 1: HC = sqrt((1 - u)/u), P(HC >= h) = 1 / (1 + h^2) = u
    expect_near(gof_test(u, "punif", statistic = "higher-criticism", alpha0 = 1)$p.value, u, 1e-13)
  }
})

test_that("p-values equal an independent exact integration for n <= 8", {
  set.seed(12)
  for (n in c(2, 3, 5, 8)) {
    samples <- list(runif(n), runif(n)^1.6, runif(n)^0.6, 0.5 + (runif(n) - 0.5) / 3)
    for (u in samples) {
      for (v in seq_len(nrow(variants))) {
        st <- variants$statistic[v]; alt <- variants$alternative[v]
        r <- gof_test(u, "punif", statistic = st, alternative = alt)
        b <- reference_bounds(n, reference_statistic(sort(u), st, alt), st, alt)
        expect_near(r$p.value, 1 - exact_ordstat_prob(b$lower, b$upper), 1e-10,
                    label = sprintf("%s %s n = %d", st, alt, n))
      }
    }
  }
})

test_that("p-values agree with a Monte Carlo of 1e5 samples at n = 50", {
  n <- 50
  draws <- 1e5
  set.seed(13)
  # the null distribution of every statistic, column by column
  el <- list(two.sided = rep(1, draws), greater = rep(1, draws), less = rep(1, draws))
  bj <- list(greater = numeric(draws), less = numeric(draws))
  hc <- rep(-Inf, draws)
  each_order_statistic(n, draws, function(i, u) {
    lo <- pbeta(u, i, n + 1 - i)
    hi <- pbeta(u, i, n + 1 - i, lower.tail = FALSE)
    el$two.sided <<- pmin(el$two.sided, 2 * pmin(lo, hi))
    el$greater <<- pmin(el$greater, lo)
    el$less <<- pmin(el$less, hi)
    bj$greater <<- pmax(bj$greater, ifelse(u < i / n, kl(i / n, u), 0))
    bj$less <<- pmax(bj$less, ifelse(u > (i - 1) / n, kl((i - 1) / n, u), 0))
    if (i <= n / 2) hc <<- pmax(hc, sqrt(n) * (i / n - u) / sqrt(u * (1 - u)))
  })
  bj$two.sided <- pmax(bj$greater, bj$less)
  # observed samples from the null and from alternatives on either side
  data <- list(runif(n), runif(n)^1.3, runif(n)^0.8, c(runif(46), runif(4, 0, 0.01)))
  for (x in data) {
    for (v in seq_len(nrow(variants))) {
      st <- variants$statistic[v]; alt <- variants$alternative[v]
      r <- gof_test(x, "punif", statistic = st, alternative = alt)
      s <- unname(r$statistic)
      freq <- switch(st, "equal-local" = mean(el[[alt]] <= s), "berk-jones" = mean(bj[[alt]] >= s),
                     "higher-criticism" = mean(hc >= s))
      expect_frequency(freq, r$p.value, draws, sprintf("%s %s, statistic %g", st, alt, s))
    }
  }
})

test_that("data the null cannot produce give p-value 0, perfect fits p-value 1", {
  for (v in seq_len(nrow(variants))) {
    st <- variants$statistic[v]; alt <- variants$alternative[v]
    u <- if (alt == "less") c(0.3, 0.6, 1) else c(0, 0.4, 0.7)
    # (a warning tells of the value the null cannot produce)
    expect_warning(p <- gof_test(u, "punif", statistic = st, alternative = alt)$p.value,
                   "has no mass", fixed = TRUE)
    expect_identical(p, 0, label = sprintf("%s %s", st, alt))
  }
  # U(i) on the steps of the ECDF: Berk-Jones M = 0 and nothing is less extreme
  expect_warning(r <- gof_test((1:4) / 4, "punif", statistic = "berk-jones", alternative = "greater"),
                 "has no mass (first 1, where it is 0 or 1)", fixed = TRUE)
  expect_identical(unname(r$statistic), 0)
  expect_identical(r$p.value, 1)
})

test_that("the null may be given by name or function with parameters", {
  set.seed(14)
  x <- rexp(30, rate = 3)
  for (st in c("equal-local", "berk-jones", "higher-criticism")) {
    a <- gof_test(x, "pexp", rate = 3, statistic = st)
    b <- gof_test(pexp(x, rate = 3), punif, statistic = st)
    expect_equal(a$p.value, b$p.value, tolerance = 1e-14)
    expect_identical(a$data.name, "x")
  }
  expect_warning(gof_test(c(0.1, 0.1, 0.5), punif),
                 "`x` contains ties (first at 0.1), which the null gives with probability 0", fixed = TRUE)
  expect_identical(gof_test(c(0.2, NA, 0.6), punif)$p.value, gof_test(c(0.2, 0.6), punif)$p.value)
})
