# The same probability by an independent route: the count is carried from
# check time to check time by binomial transitions (given N(s) = k, N(t) - k is
# Binomial(n - k, (t - s) / (1 - s))), keeping only the counts inside each band.
markov_prob <- function(n, times, lower, upper) {
  k <- 0:n
  p <- c(1, rep(0, n))
  prev <- 0
  for (j in seq_along(times)) {
    s <- if (prev < 1) (times[j] - prev) / (1 - prev) else 0
    p <- as.vector(p %*% outer(k, k, function(from, to) dbinom(to - from, n - from, s)))
    p[!(k > lower[j] & k < upper[j])] <- 0
    prev <- times[j]
  }
  sum(p)
}

engines <- c("auto", "direct", "fft")

test_that("a single check point gives the binomial probability", {
  # N(t) ~ Binomial(n, t), so P(l < N(t) < u) = F(ceiling(u) - 1) - F(floor(l)).
  cases <- data.frame(
    n     = c(10,  10,  10,   10,  10,  10,  10, 10, 10, 10,  10,   0,  0, 1000, 2000, 5000),
    t     = c(0.5, 0.5, 0.5, 0.2, 0.5, 0.5,   0,  0,  1,  1,   1, 0.4, .4,  0.3,  0.5,  0.7),
    lower = c(3,   2.5, -Inf,  0,  -5,   5, -.5,  0,  9, 10, -Inf, -1,  0,  280,  950, 3400),
    upper = c(7,   7.5,  Inf,  3,  20,   6,   1,  3, 11, Inf, 10,   1,  1,  320, 1050, 3600))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    ref <- with(cs, pbinom(ceiling(upper) - 1, n, t) - pbinom(floor(lower), n, t))
    for (e in engines)
      expect_near(with(cs, noncrossing_prob(n, t, lower, upper, engine = e)), ref,
                  if (e == "fft") 1e-11 else 1e-12, label = sprintf("case %d, %s engine", i, e))
  }
})

test_that("several check points agree with binomial transitions", {
  cases <- list(
    # falling bounds are tightened by their neighbours
    list(n = 10, times = c(0.3, 0.7), lower = c(5, 2), upper = c(Inf, Inf)),
    list(n = 10, times = c(0.3, 0.7), lower = c(-Inf, -Inf), upper = c(6, 4)),
    # equal times are merged; non-integral bounds
    list(n = 10, times = c(0.2, 0.5, 0.5), lower = c(0, 2, 3.5), upper = c(4, 8, 6.2)),
    # check points at 0 and 1, where the count is known
    list(n = 7, times = c(0, 0.5, 1), lower = c(-1, 2, 6), upper = c(1, 5, Inf)),
    list(n = 7, times = c(0, 0.5, 1), lower = c(-1, 2, 7), upper = c(1, 5, Inf)),
    list(n = 7, times = c(0, 0.5), lower = c(0, 2), upper = c(3, 5)),
    # contradictory bounds
    list(n = 10, times = c(0.3, 0.6), lower = c(5, -Inf), upper = c(Inf, 5)),
    # a band around n t at many check points
    list(n = 40, times = (1:19) / 20, lower = 40 * (1:19) / 20 - 6, upper = 40 * (1:19) / 20 + 6),
    # wide bands over long intervals: steps of width >= 80
    list(n = 300, times = c(0.2, 0.5, 0.9), lower = c(20, 120, 250), upper = c(100, 190, 285)),
    list(n = 300, times = c(0.4, 0.6), lower = c(90, 150), upper = c(200, 210)),
    # two check points, bands binding at both
    list(n = 10, times = c(0.2, 0.5), lower = c(0, 2), upper = c(5, 8)))
  # and random descriptions with bounds of every kind
  set.seed(5)
  for (r in 1:6) {
    n <- sample(c(5, 20, 60), 1)
    m <- sample(1:6, 1)
    times <- sort(round(runif(m), 2))
    mid <- n * times
    cases[[length(cases) + 1]] <- list(
      n = n, times = times,
      lower = ifelse(runif(m) < 0.2, -Inf, mid - runif(m, 0, n / 3)),
      upper = ifelse(runif(m) < 0.2, Inf, mid + runif(m, 0, n / 3)))
  }
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    ref <- markov_prob(cs$n, cs$times, cs$lower, cs$upper)
    for (e in engines)
      expect_near(noncrossing_prob(cs$n, cs$times, cs$lower, cs$upper, engine = e), ref, 1e-12,
                  label = sprintf("case %d, %s engine", i, e))
  }
})

test_that("exact values of small descriptions", {
  cases <- list(
    list(3, c(0.25, 0.5, 0.75, 1), c(-1, 0, 1, 2), c(2, 3, 4, 4), 9 / 16),
    list(3, c(0.25, 0.5, 1), c(-1, 0, 2), c(2, 3, 4), 21 / 32),
    list(5, c(0.5, 0.7, 1), c(3, 1, 4), c(6, 6, 6), 3 / 16),
    list(3, c(1, 2, 3) / 3, c(0, 2, 2), c(2, 3, 4), 0),
    list(0, c(0.1, 0.9), c(-1, -Inf), c(1, 0.5), 1),
    list(5, numeric(0), numeric(0), numeric(0), 1))
  for (cs in cases)
    for (e in engines)
      expect_near(noncrossing_prob(cs[[1]], cs[[2]], cs[[3]], cs[[4]], engine = e), cs[[5]], 1e-14,
                  label = sprintf("n = %d, times %s, %s engine", cs[[1]],
                                  paste(round(cs[[2]], 3), collapse = " "), e))
})

test_that("check points that bind nothing leave the probability unchanged", {
  base <- noncrossing_prob(50, c(0.3, 0.6), c(10, 20), c(20, 40))
  # no bound at all, a bound implied by the next check point, equal times
  expect_identical(noncrossing_prob(50, c(0.1, 0.3, 0.45, 0.6, 0.8),
                                    c(-Inf, 10, 10, 20, -1), c(Inf, 20, 40, 40, 51)), base)
  expect_identical(noncrossing_prob(50, c(0.3, 0.3, 0.6), c(10, 5, 20), c(25, 20, 40)), base)
  # fractional bounds mean the whole-number bounds they imply
  expect_identical(noncrossing_prob(50, c(0.3, 0.6), c(10.9, 20.01), c(19.2, 39.999)), base)
})

test_that("the description does not depend on the chunks its checks read", {
  # Check points that bind nothing and empty bands next to chunk ends, read
  # 1, 2 and 3 check points at a time against all at once: the description
  # the engine gets is the same.
  ns <- asNamespace("Tarvik")
  seen <- NULL
  describe <- function(chunk, ...) {
    old <- ns$core_chunk
    on.exit(assignInNamespace("core_chunk", old, "Tarvik"))
    assignInNamespace("core_chunk", chunk, "Tarvik")
    suppressMessages(trace("call_engine", quote(seen <<- list(lower, upper, lengths)), where = ns,
                           print = FALSE))
    on.exit(suppressMessages(untrace("call_engine", where = ns)), add = TRUE)
    seen <<- NULL
    p <- noncrossing_prob(...)
    list(p, seen)
  }
  set.seed(3)
  for (k in 1:40) {
    n <- sample(c(4, 12), 1)
    times <- sort(sample(c(0, 0.2, 0.5, 0.8, 1, runif(4)), 9, replace = TRUE))
    lower <- pmin(floor(n * times - runif(9, 0, 2)), sample(-1:n, 9, replace = TRUE))
    upper <- pmax(ceiling(n * times + runif(9, 0, 2)), sample(1:(n + 1), 9, replace = TRUE))
    whole <- describe(65536, n, times, lower, upper)
    for (chunk in 1:3)
      expect_identical(describe(chunk, n, times, lower, upper), whole, label = sprintf("case %d, chunk %d", k, chunk))
  }
})

test_that("engine = \"fft\" is refused where its arrays would exceed the largest array", {
  # The FFT engine refuses before it allocates anything.
  expect_error(noncrossing_prob(2e8, 0.5, 1e8 - 10, 1e8 + 10, engine = "fft"),
               paste("`engine = \"fft\"` needs more working memory than one array may hold",
                     "at n = 2e+08; use engine = \"direct\""), fixed = TRUE)
})

# log(exp(a) + exp(b) + ...) without overflow or underflow.
log_sum <- function(x) {
  top <- max(x)
  if (top == -Inf) -Inf else top + log(sum(exp(x - top)))
}

test_that("upper tails and logs at one check point are the binomial tails", {
  # 1 - P(l < N(t) < u) = F(l) + 1 - F(u - 1), on the log scale from base R.
  cases <- data.frame(
    n     = c(10, 10,  100,  1000, 1000, 1000, 10000, 10000,  1e5,   1e5, 3000,  2000),
    t     = c(.5, .5,   .3,    .5,   .5,   .5,    .5,    .2,   .5,    .5,   .9,    .5),
    lower = c(0,   1,    1,   400,  300,  100,  4500,  1000, 45000, 40000,   -1,  1000),
    upper = c(10,  9,   80,   600,  700,  900,  5500,  3000, 55000, 60000, 2900,  2001))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lref <- with(cs, log_sum(c(pbinom(lower, n, t, log.p = TRUE),
                               pbinom(upper - 1, n, t, lower.tail = FALSE, log.p = TRUE))))
    for (e in c("auto", "direct")) {
      label <- sprintf("case %d, %s engine", i, e)
      lu <- with(cs, noncrossing_prob(n, t, lower, upper, engine = e, lower.tail = FALSE, log.p = TRUE))
      expect_lt(abs(lu - lref), 1e-9 * max(1, abs(lref)), label = label)
      u <- with(cs, noncrossing_prob(n, t, lower, upper, engine = e, lower.tail = FALSE))
      if (lref > log(1e-300)) expect_lt(abs(u / exp(lref) - 1), 1e-8, label = label)
      # the lower tail on the log scale: log1p(-U) to P's absolute error
      ll <- with(cs, noncrossing_prob(n, t, lower, upper, engine = e, log.p = TRUE))
      expect_lt(abs(ll - log1p(-exp(lref))), 4e-14, label = label)
    }
  }
  # a lower tail far below the range of doubles: no count in (0, 1/2) for
  # n = 10^5, (1/2)^n, where the step's Poisson terms all lie far below it
  expect_equal(noncrossing_prob(1e5, 0.5, -1, 1, log.p = TRUE), 1e5 * log(0.5), tolerance = 1e-13)
  expect_equal(noncrossing_prob(1e4, 0.5, -1, 4000, log.p = TRUE),
               pbinom(3999, 1e4, 0.5, log.p = TRUE), tolerance = 1e-12)
})

test_that("upper tails over two check points are double sums of binomial terms", {
  # Leaving at t1, or staying inside at t1 (count c) and leaving at t2, where
  # N(t2) - c is Binomial(n - c, (t2 - t1) / (1 - t1)).
  leave_ref <- function(n, t, l, u) {
    c1 <- 0:n
    inside <- c1 > l[1] & c1 < u[1]
    first <- dbinom(c1[!inside], n, t[1], log = TRUE)
    s <- (t[2] - t[1]) / (1 - t[1])
    ci <- c1[inside]
    second <- dbinom(ci, n, t[1], log = TRUE) +
      # (pbinom's log underflows to -Inf, with a warning, in tails far below
      # the others, where it adds nothing)
      vapply(ci, function(c) log_sum(c(suppressWarnings(pbinom(l[2] - c, n - c, s, log.p = TRUE)),
                                       pbinom(u[2] - 1 - c, n - c, s, lower.tail = FALSE,
                                              log.p = TRUE))), 0)
    log_sum(c(first, second))
  }
  # Bands n (t -+ d) at n = 10^5 too, one-sided and two-sided, with tails
  # from 1e-36 to 1e-7900: their exits come from counts far from where the
  # band's mass lies, with weights far below the range of doubles.
  band <- function(n, t, d, lower = TRUE, upper = TRUE)
    list(n = n, t = t, l = if (lower) floor(n * (t - d)) else c(-1, -1),
         u = if (upper) ceiling(n * (t + d)) else c(n + 1, n + 1))
  cases <- list(
    list(n = 50, t = c(0.3, 0.7), l = c(5, 25), u = c(25, 45)),
    list(n = 400, t = c(0.25, 0.5), l = c(60, 160), u = c(140, 240)),
    list(n = 2000, t = c(0.2, 0.6), l = c(250, 1050), u = c(550, 1350)),
    list(n = 5000, t = c(0.5, 0.8), l = c(2000, -1), u = c(3000, 4500)),
    band(1e5, c(0.3, 0.6), 0.02), band(1e5, c(0.3, 0.6), 0.02, lower = FALSE),
    band(1e5, c(0.1, 0.5), 0.1, lower = FALSE), band(1e5, c(0.05, 0.95), 0.05, lower = FALSE),
    band(1e5, c(0.3, 0.6), 0.3, upper = FALSE))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    lref <- leave_ref(cs$n, cs$t, cs$l, cs$u)
    lu <- noncrossing_prob(cs$n, cs$t, cs$l, cs$u, lower.tail = FALSE, log.p = TRUE)
    expect_lt(abs(lu - lref), 1e-9 * max(1, abs(lref)), label = sprintf("case %d", i))
    if (lref > log(1e-300))
      expect_lt(abs(noncrossing_prob(cs$n, cs$t, cs$l, cs$u, lower.tail = FALSE) / exp(lref) - 1),
                1e-8, label = sprintf("case %d", i))
  }
})

test_that("exits over the lower and over the upper bounds mirror each other", {
  # N(t) -> n - N(1 - t) is the counting process of the points 1 - U: a band
  # (lower, upper) at t has the probability of (n - upper, n - lower) at
  # 1 - t. Bands n (t -+ d), one-sided either way and two-sided, at times
  # spread unevenly, with tails from about 1e-3 to far below 1e-300.
  times <- list(c(0.02, 0.1, 0.25, 0.45, 0.7, 0.9), pbinom(0:8, 9, 0.5), (1:40)^2 / 1681)
  worst <- 0
  for (n in c(1e3, 1e4, 1e5)) for (t in times) for (z in c(1.5, 6, 25)) {
    if (n == 1e5 && length(t) > 10) next
    d <- min(0.45, z / sqrt(n))
    for (side in c("lower", "upper", "both")) {
      lo <- if (side == "upper") rep(-Inf, length(t)) else floor(n * (t - d))
      up <- if (side == "lower") rep(Inf, length(t)) else ceiling(n * (t + d))
      a <- noncrossing_prob(n, t, lo, up, lower.tail = FALSE, log.p = TRUE)
      b <- noncrossing_prob(n, rev(1 - t), rev(n - up), rev(n - lo), lower.tail = FALSE, log.p = TRUE)
      label <- sprintf("n = %g, %d times, d = %g, %s: %.10g", n, length(t), d, side, a)
      # each to 1e-9 of the tail, and its log to its rounding
      expect_lt(abs(a - b), 2e-9 + 1e-14 * abs(a), label = label)
      worst <- min(worst, a)
    }
  }
  expect_lt(worst, -1000)
})

test_that("upper tails agree with exact rationals", {
  skip_if_not_installed("gmp")
  # The count carried from check time to check time by binomial transitions
  # in exact rational arithmetic; the complement is 1 minus what stays inside.
  exact_leave <- function(n, times, lower, upper) {
    p <- gmp::as.bigq(c(1, rep(0, n)))
    prev <- gmp::as.bigq(0)
    for (j in seq_along(times)) {
      s <- (times[j] - prev) / (1 - prev)
      nxt <- gmp::as.bigq(rep(0, n + 1))
      for (c in which(p != 0) - 1) {
        k <- 0:(n - c)
        nxt[c + 1 + k] <- nxt[c + 1 + k] + p[c + 1] * gmp::chooseZ(n - c, k) * s^k * (1 - s)^(n - c - k)
      }
      keep <- (0:n) > lower[j] & (0:n) < upper[j]
      nxt[!keep] <- 0
      p <- nxt
      prev <- times[j]
    }
    1 - sum(p)
  }
  q <- function(a, b) gmp::as.bigq(a, b)
  cases <- list(
    list(n = 12, times = c(q(1, 4), q(1, 2), q(3, 4)), lower = c(-1, 1, 4), upper = c(7, 10, 13)),
    list(n = 30, times = c(q(1, 4), q(1, 2), q(3, 4)), lower = c(-1, 5, 15), upper = c(20, 25, 31)),
    list(n = 40, times = c(q(1, 5), q(2, 5), q(3, 5), q(4, 5)), lower = c(-1, 1, 8, 18),
         upper = c(24, 32, 38, 41)),
    list(n = 20, times = q(1:8, 20), lower = rep(-1, 8), upper = 13:20))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    ref <- as.double(exact_leave(cs$n, cs$times, cs$lower, cs$upper))
    got <- noncrossing_prob(cs$n, as.double(cs$times), cs$lower, cs$upper, lower.tail = FALSE)
    expect_lt(abs(got / ref - 1), 1e-10, label = sprintf("case %d (%g)", i, ref))
  }
})

test_that("the tails and their logs fit together", {
  t <- (1:19) / 20
  for (n in c(30, 300, 3000)) {
    for (h in c(1.2, 2, 3) * sqrt(n)) {
      lo <- n * t - h; up <- n * t + h
      label <- sprintf("n = %d, h = %.1f", n, h)
      p <- noncrossing_prob(n, t, lo, up)
      u <- noncrossing_prob(n, t, lo, up, lower.tail = FALSE)
      expect_lt(abs(p + u - 1), 1e-15, label = label)
      expect_lt(abs(noncrossing_prob(n, t, lo, up, log.p = TRUE) - log(p)), 1e-14, label = label)
      expect_lt(abs(noncrossing_prob(n, t, lo, up, lower.tail = FALSE, log.p = TRUE) / log(u) - 1),
                1e-13, label = label)
    }
  }
  # exact 0 and 1 in every form
  expect_identical(noncrossing_prob(5, numeric(0), numeric(0), numeric(0), lower.tail = FALSE), 0)
  expect_identical(noncrossing_prob(5, numeric(0), numeric(0), numeric(0), lower.tail = FALSE,
                                    log.p = TRUE), -Inf)
  expect_identical(noncrossing_prob(3, c(1, 2, 3) / 3, c(0, 2, 2), c(2, 3, 4), log.p = TRUE), -Inf)
  expect_identical(noncrossing_prob(3, c(1, 2, 3) / 3, c(0, 2, 2), c(2, 3, 4), lower.tail = FALSE), 1)
  expect_identical(noncrossing_prob(7, 0, 0, 3, lower.tail = FALSE, log.p = TRUE), 0)
})

test_that("upper tails from beyond the range of the band's doubles are resolved", {
  # P(D_n^+ >= q) for large q: the count leaves the band only from counts
  # whose probabilities lie far below the range of doubles next to the
  # band's largest, at rate n; the engine sums the exits again at the rate
  # whose straight path meets them. Smirnov's sum gives the values.
  smirnov <- function(q, n) {
    j <- 0:floor(n * (1 - q))
    j <- j[1 - q - j / n > 0]
    log_sum(log(q) + lchoose(n, j) + (n - j) * log(1 - q - j / n) + (j - 1) * log(q + j / n))
  }
  # A few units in the last place of the log, over 4000 check points (where
  # an exit's weight is as accurate as the remaining time: its relative error
  # times the count's distance from its mean).
  for (cs in list(c(4000, 0.2), c(2000, 0.6), c(4000, 0.4), c(4000, 0.6))) {
    n <- cs[1]; q <- cs[2]
    d <- Tarvik:::ks_description(q, n, FALSE)
    got <- Tarvik:::call_engine(n, d$lower, d$upper, d$lengths, "direct", FALSE, TRUE)
    expect_lt(abs(got - smirnov(q, n)), 1e-11, label = sprintf("n = %d, q = %g", n, q))
  }
  # Both tails of a two-sided band at once: each side from its own rate;
  # for q >= 1/2 the upper tail is exactly twice the one-sided one.
  d <- Tarvik:::ks_description(0.45, 2000, TRUE)
  two <- Tarvik:::call_engine(2000, d$lower, d$upper, d$lengths, "direct", FALSE, TRUE)
  expect_lt(abs(two - (log(2) + smirnov(0.45, 2000))), 1e-11)
})

test_that("bounds the engine could not resolve become an error, or 0 below the doubles", {
  err <- tryCatch(Tarvik:::unresolved_complement("1 - P lies between exp(-812.5) and exp(-790.25)", TRUE),
                  error = identity)
  expect_s3_class(err, "tarvik_unresolved")
  expect_identical(conditionMessage(err), paste("the probability of leaving the band lies between",
                                                "exp(-812.5) and exp(-790.25), where the engines resolve",
                                                "it no further"))
  expect_identical(err$log_bounds, c(-812.5, -790.25))
  expect_identical(Tarvik:::unresolved_complement("1 - P lies between exp(-812.5) and exp(-790.25)",
                                                  FALSE), 0)
  expect_error(Tarvik:::unresolved_complement("1 - P lies between exp(-12) and exp(-11)", FALSE),
               class = "tarvik_unresolved")
  # bounds that six digits do not tell apart get the digits that do
  expect_error(Tarvik:::unresolved_complement(
    "1 - P lies between exp(-2018.4147883771579) and exp(-2018.4147883515338)", TRUE),
    "between exp(-2018.41478838) and exp(-2018.41478835), where", fixed = TRUE)
})
