# Relative accuracy at large n, against references built from base R's
# dbinom and pbinom: N(t) ~ Binomial(n, t), and given N(t1) = k,
# N(t2) - k ~ Binomial(n - k, (t2 - t1) / (1 - t1)).

# One and two check points at n: a band around the mean, an upper tail near
# 5 standard deviations, and two bands.
accuracy_cases <- function(n) {
  s <- function(t) sqrt(n * t * (1 - t))
  list(
    list(t = 0.5, lo = floor(n / 2 - 3 * s(0.5)), up = ceiling(n / 2 + s(0.5))),
    list(t = 0.1, lo = floor(0.1 * n + 5 * s(0.1)), up = Inf),
    list(t = c(0.3, 0.7), lo = c(-Inf, floor(0.7 * n - 2 * s(0.7))),
         up = c(ceiling(0.3 * n + s(0.3)), Inf)))
}
reference <- function(n, cs) {
  up <- pmin(cs$up, n + 1)
  if (length(cs$t) == 1) binom_band(n, cs$t, cs$lo, up) else binom_two(n, cs$t, pmax(cs$lo, -1), up)
}
# The engines' description of a case: check points 0, the case's, and 1.
raw_description <- function(n, cs) {
  list(lower = c(-1, pmax(cs$lo, -1), n - 1), upper = c(n + 1, pmin(cs$up, n + 1), n + 1),
       lengths = diff(c(0, cs$t, 1)))
}

test_that("the direct engine and the API keep relative accuracy up to n = 1e6", {
  for (n in c(1e4, 1e5, 1e6)) {
    for (cs in accuracy_cases(n)) {
      ref <- reference(n, cs)
      d <- raw_description(n, cs)
      label <- sprintf("n = %g, t = %s", n, paste(cs$t, collapse = ", "))
      expect_lt(abs(direct_prob(n, d$lower, d$upper, d$lengths) / ref - 1), 1e-13, label = label)
      expect_lt(abs(noncrossing_prob(n, cs$t, cs$lo, cs$up) / ref - 1), 1e-13, label = label)
      # The FFT engine: an absolute round-off of at most about 5e-16 per unit
      # of transform length (the help page's figure), here with two or three
      # steps of N up to 2^21.
      w <- d$upper[-1] - d$lower[-length(d$lower)] - 1
      N <- 2^ceiling(log2(2 * w[w >= 80]))
      expect_lt(abs(fft_prob(n, d$lower, d$upper, d$lengths) - ref), 5e-16 * sum(N), label = label)
    }
  }
})

test_that("the direct engine keeps relative accuracy at n = 1e7", {
  skip_on_cran()
  # In a child process: the engine's arrays take a few hundred MB.
  out <- run_in_child(paste(
    "n <- 1e7;",
    sprintf("cases <- (%s)(n);", paste(deparse(accuracy_cases), collapse = "\n")),
    "f <- function(cs) { up <- pmin(cs$up, n + 1);",
    "  .Call(Tarvik:::`_Tarvik_compute_prob`, n, c(-1, pmax(cs$lo, -1), n - 1),",
    "        c(n + 1, up, n + 1), length(cs$t) + 2L, diff(c(0, cs$t, 1))) };",
    "cat(format(vapply(cases, f, 0), digits = 17))"))
  got <- as.numeric(strsplit(out, " ")[[1]])
  ref <- vapply(accuracy_cases(1e7), function(cs) reference(1e7, cs), 0)
  expect_length(got, length(ref))
  expect_lt(max(abs(got / ref - 1)), 1e-13)
})

test_that("a tiny probability at n = 3e6 comes from the direct engine, exact to 1e-13", {
  # P(N(1/2) > 1507794) for n = 3e6, about 1.1e-19: far below the FFT
  # engine's round-off, so engine = "auto" must not take it.
  n <- 3e6
  ref <- binom_band(n, 0.5, 1507794, n + 1)
  expect_lt(abs(noncrossing_prob(n, 0.5, 1507794, Inf) / ref - 1), 1e-13)
  expect_identical(Tarvik:::choose_engine(n, c(-1, 1507794, n - 1), c(n + 1, n + 1, n + 1),
                                          c(0.5, 0.5)), "direct")
})

test_that("engine = \"auto\" takes the FFT engine where it is faster and accurate enough", {
  skip_on_cran()
  # 50 steps of mean 4e4 with a band of +-30 sqrt(n) at n = 2e6: the FFT
  # engine is about 4 times faster (bench/README.md) and its round-off stays
  # within 1e-8. The band holds the path with certainty to double precision
  # (each check point is left with probability below 1e-190).
  n <- 2e6
  K <- 50
  t <- (0:K) / K
  h <- 30 * sqrt(n)
  lo <- cummax(pmin(pmax(floor(n * t - h), -1), n - 1))
  lo[c(1, K + 1)] <- c(-1, n - 1)
  up <- pmin(pmax(ceiling(n * t + h), 1), n + 1)
  up[c(1, K + 1)] <- n + 1
  up <- rev(cummin(rev(up)))
  choice <- Tarvik:::choose_engine(n, lo, up, diff(t))
  expect_identical(as.vector(choice), "fft")
  expect_lte(attr(choice, "roundoff"), 1e-8)
  expect_lt(abs(Tarvik:::call_engine(n, lo, up, diff(t), "auto") - 1), 1e-8)
  # Small descriptions never reach the FFT threshold.
  expect_identical(Tarvik:::choose_engine(10, c(-1, 3, 9), c(11, 7, 11), c(0.5, 0.5)), "direct")
})

test_that("the cost model reads a description in chunks without changing its sums", {
  # Chunk seams carry the time of the check points and the sums: every chunk
  # size gives the costs of one read, and the FFT's round-off ends the read
  # early only past fft_max_error.
  ns <- asNamespace("Tarvik")
  n <- 3000
  d <- ns$ks_description(2.5 / sqrt(n), n, TRUE)
  whole <- ns$fft_cost(n, d$lower, d$upper, d$lengths, chunk = length(d$lower))
  for (chunk in c(1, 7, 1000)) {
    expect_equal(ns$fft_cost(n, d$lower, d$upper, d$lengths, chunk = chunk), whole, tolerance = 1e-13,
                 label = sprintf("chunk = %d", chunk))
  }
  early <- ns$fft_cost(n, d$lower, d$upper, d$lengths, chunk = 7, stop_at = whole[["roundoff"]] / 2)
  expect_gt(early[["roundoff"]], whole[["roundoff"]] / 2)
  expect_true(is.na(early[["direct"]]))
})

test_that("engine = \"auto\" is settled by n alone exactly where no step can make the FFT pay", {
  ns <- asNamespace("Tarvik")
  w0 <- ns$fft_min_width
  # The cost model's bound on the FFT engine's speed-up at a step of width w
  # grows with w; w0 is the first width where it exceeds fft_min_speedup.
  bound <- function(w) ns$direct_ns_per_madd * (w + 24) / (ns$fft_ns_per_op * 2 * log2(2 * w))
  w <- ns$small_step:(4 * w0)
  expect_true(all(diff(bound(w)) > 0))
  expect_equal(w0, w[which(bound(w) > ns$fft_min_speedup)[1]])
  # For n + 1 < w0 the full choice agrees, and "auto" is the direct engine
  # to the last bit.
  for (n in c(ns$small_step - 1, 500, w0 - 2)) {
    for (q in c(1.5 / sqrt(n), 3 / sqrt(n), 0.45)) {
      d <- ns$ks_description(q, n, TRUE)
      label <- sprintf("n = %d, q = %g", n, q)
      expect_identical(ns$choose_engine(n, d$lower, d$upper, d$lengths), "direct", label = label)
      expect_identical(pks(q, n, engine = "auto"), pks(q, n, engine = "direct"), label = label)
    }
  }
  # Past that n a description whose steps are all narrower than w0 (1060 and
  # 1000 counts wide) still takes the direct engine.
  expect_identical(ns$choose_engine(2000, c(-1, 1000, 1999), c(2001, 1060, 2001), c(0.5, 0.5)),
                   "direct")
})

test_that("Kolmogorov-Smirnov descriptions and bands a few standard deviations wide run direct up to n = 1e7", {
  ns <- asNamespace("Tarvik")
  # Steps of mean 1 (one check point per order statistic) cannot pay for a
  # transform, however wide the band.
  for (n in c(1e5, 1e6)) {
    for (two_sided in c(TRUE, FALSE)) {
      for (q in c(0.5, 1.36, 3) / sqrt(n)) {
        d <- ns$ks_description(q, n, two_sided)
        expect_identical(ns$choose_engine(n, d$lower, d$upper, d$lengths), "direct",
                         label = sprintf("n = %g, two_sided = %s, q = %g", n, two_sided, q))
      }
    }
  }
  # Bands of h standard deviations of N(t) at K equally spaced check points.
  band <- function(n, K, h) {
    t <- (0:K) / K
    s <- h * sqrt(n * t * (1 - t))
    lo <- cummax(pmin(pmax(floor(n * t - s), -1), n - 1))
    lo[c(1, K + 1)] <- c(-1, n - 1)
    up <- pmin(pmax(ceiling(n * t + s), 1), n + 1)
    up[c(1, K + 1)] <- n + 1
    list(lower = lo, upper = rev(cummin(rev(up))), lengths = diff(t))
  }
  for (n in c(1e5, 1e6, 1e7)) {
    for (K in c(10, 1000)) {
      for (h in c(3, 5)) {
        b <- band(n, K, h)
        expect_identical(ns$choose_engine(n, b$lower, b$upper, b$lengths), "direct",
                         label = sprintf("n = %g, K = %d, h = %g", n, K, h))
      }
    }
  }
  skip_on_cran()
  # n = 1e7: a description of 1e7 steps, built and priced in this process.
  n <- 1e7
  d <- ns$ks_description(1.36 / sqrt(n), n, TRUE)
  expect_identical(ns$choose_engine(n, d$lower, d$upper, d$lengths), "direct")
})

test_that("over thousands of steps the complement keeps its relative accuracy", {
  skip_if_not_installed("Rmpfr")
  # P(D_n^+ < q) through the direct engine, 1 - P against the exact one-sided
  # sum in 320-bit arithmetic, near 1e-3: the rows' rounding, repeated over
  # n steps, would move 1 - P by about n 1e-16 (some 1e-10 of it) if the
  # engine did not divide it out.
  for (n in c(3000, 1e4)) {
    q <- sqrt(log(1000) / (2 * n))
    d <- Tarvik:::ks_description(q, n, two_sided = FALSE)
    p <- direct_prob(n, d$lower, d$upper, d$lengths)
    s <- exp(mpfr_log_smirnov_upper(q, n))
    expect_lt(abs(as.numeric((1 - p - s) / s)), 1e-11, label = paste("n =", n))
  }
})
