# Independent references for the bands and the tests on order statistics.

# P(lower[i] < U(i) < upper[i] for every i) for n = length(lower) uniform
# order statistics, by integrating the joint density n! over the region
# directly: H_0 = 1, H_k(t) = integral from lower[k] to min(t, upper[k]) of
# H_{k-1}(s) ds is the volume of {u_1 < ... < u_k < t, bounds 1..k}, and the
# probability is n! H_n(1). Each H_k is a polynomial of degree k between
# consecutive bounds, held as coefficients in powers of (t - left end), and
# integrated exactly; only rounding limits the result (use small n).
exact_ordstat_prob <- function(lower, upper) {
  n <- length(lower)
  z <- sort(unique(c(0, 1, lower, upper)))
  K <- length(z) - 1                      # pieces [z_j, z_{j+1}], j = 1..K
  len <- diff(z)
  poly <- replicate(K, 1, simplify = FALSE)
  value_at <- function(p, x) sum(p * x^(seq_along(p) - 1))
  for (k in seq_len(n)) {
    # antiderivative of each piece from its left end, and the running total
    anti <- lapply(poly, function(p) c(0, p / seq_along(p)))
    start <- cumsum(c(0, vapply(seq_len(K), function(j) value_at(anti[[j]], len[j]), 0)))
    total <- function(t) {                  # integral of H_{k-1} from 0 to t, t a breakpoint
      j <- match(t, z)
      start[j]
    }
    at_lower <- total(lower[k])
    at_upper <- total(upper[k])
    poly <- lapply(seq_len(K), function(j) {
      if (z[j] < lower[k]) 0
      else if (z[j] < upper[k]) { p <- anti[[j]]; p[1] <- p[1] + start[j] - at_lower; p }
      else max(0, at_upper - at_lower)
    })
  }
  factorial(n) * value_at(poly[[K]], len[K])
}

# A matrix-free stream of sorted uniform samples: calls visit(i, u) for
# i = 1..n, u the i-th order statistics of `draws` independent samples of
# size n, by the Renyi representation log(1 - U(i)) = -sum over j <= i of
# E_j / (n - j + 1) with independent standard exponentials E_j. Memory is
# O(draws), whatever n is.
each_order_statistic <- function(n, draws, visit) {
  s <- numeric(draws)
  for (i in seq_len(n)) {
    s <- s - stats::rexp(draws) / (n - i + 1)
    visit(i, -expm1(s))
  }
  invisible(NULL)
}

# Whether |estimate - p| is within 4 standard errors of a frequency of
# `draws` independent trials of probability p (plus one trial's worth, so
# that p near 0 or 1 is not held to a zero error).
expect_frequency <- function(estimate, p, draws, label) {
  se <- sqrt(p * (1 - p) / draws)
  expect(abs(estimate - p) <= 4 * se + 1 / draws,
         sprintf("%s: frequency %.6f, probability %.6f, %.1f standard errors apart",
                 label, estimate, p, abs(estimate - p) / max(se, 1e-300)))
}

# The divergence of the Berk-Jones statistic, written out from its definition.
kl <- function(a, b) {
  a <- rep_len(a, length(b))
  t1 <- a * log(a / b)
  t1[a == 0] <- 0
  t2 <- (1 - a) * (log1p(-a) - log1p(-b))
  t2[a == 1] <- 0
  t1 + t2
}
# K(a, b) for b = 1 - exp(s), so that b near 1 keeps its digits
kl_upper <- function(a, s) {
  t1 <- if (a == 0) 0 else a * (log(a) - log1p(-exp(s)))
  t1 + (1 - a) * (log1p(-a) - s)
}
# Every statistic of gof_test() with each of its alternatives.
variants <- data.frame(statistic = c(rep("equal-local", 3), rep("berk-jones", 3), "higher-criticism"),
                       alternative = c(rep(c("two.sided", "greater", "less"), 2), "greater"),
                       stringsAsFactors = FALSE)
