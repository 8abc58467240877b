# The test against nulls with atoms, checked against references that share
# nothing with the package's method: every multinomial outcome enumerated
# with exact integer weights, a binomial recursion over the categories, and
# Steck's determinant for the continuous part of a mixed null.

alternatives <- c("two.sided", "less", "greater")

# All vectors of K non-negative whole numbers that sum to n, one per row.
compositions <- function(n, K) {
  if (K == 1L) return(matrix(n, 1L, 1L))
  do.call(rbind, lapply(0:n, function(c) cbind(c, compositions(n - c, K - 1L))))
}

# A discrete law with P(category j) = w[j] / Q for whole numbers w summing
# to Q: every outcome of a sample of n with its weight n! / prod(N_j!) *
# prod(w_j^N_j), a whole number (the probability is weight / Q^n), and its
# statistics times n Q, whole numbers too. With G_j = n F_n and W_j = Q F at
# the j-th atom, n Q D^+ = max(0, Q G_j - n W_j) and n Q D^- = max(0,
# n W_j - Q G_j): over the atoms, as the values of F are its values there.
enumerate_law <- function(n, w) {
  Q <- sum(w)
  stopifnot(Q^n < 2^53)
  N <- compositions(n, length(w))
  weight <- apply(N, 1L, function(r) {
    left <- n - c(0, cumsum(r)[-length(r)])
    prod(choose(left, r)) * prod(w^r)
  })
  stopifnot(sum(weight) == Q^n)
  gap <- Q * t(apply(N, 1L, cumsum)) - n * rep(cumsum(w), each = nrow(N))
  list(n = n, Q = Q, N = N, weight = weight,
       stat = list(greater = pmax(0, apply(gap, 1L, max)),
                   less = pmax(0, apply(-gap, 1L, max)),
                   two.sided = apply(abs(gap), 1L, max)))
}

# The exact p-value of outcome i: the weight of the outcomes whose statistic
# is at least as large, over Q^n.
exact_p <- function(law, i, alternative) {
  s <- law$stat[[alternative]]
  sum(law$weight[s >= s[i]]) / law$Q^law$n
}

# Fair die, a skewed five-point law, a fair coin, a biased coin.
laws <- list(
  die = list(w = rep(1, 6), at = 1:6, n = 7),
  skewed = list(w = c(4, 3, 1, 1, 1), at = c(-2, 0, 0.5, 3, 10), n = 8),
  coin = list(w = c(1, 1), at = c(0, 1), n = 20),
  biased = list(w = c(2, 1), at = c(0, 1), n = 15))

test_that("every outcome of small samples gets its exact statistic and p-value", {
  worst <- 0
  for (name in names(laws)) {
    l <- laws[[name]]
    law <- enumerate_law(l$n, l$w)
    # The values of F as a user computes them: cumulative sums of the
    # probabilities in doubles (0.7999999999999999 and the like), and, for
    # the die, the correctly rounded ratios j/6.
    nulls <- list(stepfun(l$at, c(0, cumsum(l$w / law$Q))))
    if (name == "die") nulls <- c(nulls, stepfun(l$at, c(0, cumsum(l$w) / law$Q)))
    for (alternative in alternatives) {
      expected <- vapply(seq_len(nrow(law$N)), function(i) exact_p(law, i, alternative), 0)
      d <- law$stat[[alternative]] / (l$n * law$Q)
      for (y in nulls) {
        res <- lapply(seq_len(nrow(law$N)), function(i)
          ks_exact_test(rep(l$at, law$N[i, ]), y, alternative = alternative))
        stat <- vapply(res, function(r) r$statistic[[1]], 0)
        p <- vapply(res, function(r) r$p.value, 0)
        i <- which.max(abs(p - expected))
        label <- sprintf("%s, counts %s, %s", name, paste(law$N[i, ], collapse = " "), alternative)
        expect_near(p[i], expected[i], 1e-13, label = label)
        i <- which.max(abs(stat - d))
        expect_near(stat[i], d[i], 1e-15, label = label)
        worst <- max(worst, abs(p - expected))
      }
    }
  }
  expect_lt(worst, 1e-13)
})

test_that("the die of seven throws gets the exact values", {
  x <- rep(1:6, c(1, 1, 2, 3, 0, 0))
  y <- stepfun(1:6, c(0, (1:6) / 6))
  law <- enumerate_law(7, rep(1, 6))
  i <- which(apply(law$N, 1L, function(r) all(r == c(1, 1, 2, 3, 0, 0))))
  two <- ks_exact_test(x, y)
  expect_identical(two$method, "Exact one-sample Kolmogorov-Smirnov test, discrete null")
  expect_true(two$exact)
  expect_near(two$statistic[["D"]], 1 / 3, 1e-15)
  expect_near(two$p.value, exact_p(law, i, "two.sided"), 1e-15)
  expect_identical(round(two$p.value, 4), 0.2403)
  less <- ks_exact_test(x, y, alternative = "less")
  expect_near(less$statistic[["D^-"]], 1 / 21, 1e-15)
  expect_near(less$p.value, exact_p(law, i, "less"), 1e-15)
})

test_that("statistics equal in exact arithmetic compare equal, nearby ones do not", {
  # Die, n = 7, counts (1, 1, 2, 3, 0, 0): D = 7/7 - 4/6 = 1/3 in doubles is
  # 0.33333333333333337, while the count 0 at 2/6 gives 1/3 - 0/7 =
  # 0.3333333333333333. Both are the observed value.
  expect_false(1 - 4 / 6 == 2 / 6 - 0 / 7)
  law <- enumerate_law(7, rep(1, 6))
  y <- stepfun(1:6, c(0, (1:6) / 6))
  i <- which(apply(law$N, 1L, function(r) all(r == c(1, 1, 2, 3, 0, 0))))
  res <- ks_exact_test(rep(1:6, law$N[i, ]), y)
  expect_near(res$statistic[["D"]], 1 / 3, 1e-15)
  expect_near(res$p.value, exact_p(law, i, "two.sided"), 1e-15)
  # A coin with P(0) = 1/2 + 1e-9: |c/n - F(0)| and |F(0) - (n - c)/n| are
  # 2e-9 apart and must stay apart; the reference compares them in doubles,
  # which resolve 2e-9 easily.
  n <- 12
  t <- 0.5 + 1e-9
  y <- stepfun(c(0, 1), c(0, t, 1))
  s <- abs((0:n) / n - t)
  for (c in c(3, 9, 5, 7)) {
    res <- ks_exact_test(rep(c(0, 1), c(c, n - c)), y)
    expect_near(res$statistic[["D"]], s[c + 1], 1e-15)
    expected <- sum(stats::dbinom(0:n, n, t)[s >= s[c + 1]])
    expect_near(res$p.value, expected, 1e-14, label = sprintf("coin, %d zeros", c))
  }
})

# P(statistic >= d) for a discrete law with values F_j = W[j] / Q at its
# atoms, by the binomial recursion over the categories: given G_{j-1} = c
# counts at or below atom j-1, the count in category j is binomial with
# n - c trials and probability p_j / (1 - F_{j-1}). Bounds in whole numbers:
# a count G at atom j passes when |Q G - n W_j| < s, s = n Q d.
recursion_p <- function(n, w, s, alternative) {
  if (s <= 0) return(1)
  Q <- sum(w)
  W <- cumsum(w)
  G <- 0:n
  prob <- c(1, rep(0, n))
  for (j in seq_along(w)[-length(w)]) {
    p <- w[j] / (Q - W[j] + w[j])
    nxt <- numeric(n + 1)
    for (c in which(prob > 0) - 1) {
      k <- 0:(n - c)
      nxt[c + k + 1] <- nxt[c + k + 1] + prob[c + 1] * stats::dbinom(k, n - c, p)
    }
    gap <- Q * G - n * W[j]
    pass <- switch(alternative, two.sided = abs(gap) < s, greater = gap < s, less = -gap < s)
    prob <- nxt * pass
  }
  1 - sum(prob)
}

test_that("larger samples agree with the binomial recursion over the categories", {
  set.seed(12)
  cases <- list(
    list(w = rep(1, 6), n = 60),
    list(w = c(4, 3, 1, 1, 1), n = 500),
    list(w = c(1, 2, 3, 4, 5, 6, 5, 4, 3, 2), n = 1000))
  for (case in cases) {
    Q <- sum(case$w)
    K <- length(case$w)
    y <- stepfun(seq_len(K), c(0, cumsum(case$w) / Q))
    for (shift in c(0, 0.3)) {
      probs <- case$w / Q + shift * (seq_len(K) - (K + 1) / 2) / (K * K)
      x <- sample(seq_len(K), case$n, replace = TRUE, prob = probs)
      G <- cumsum(tabulate(x, K))
      gap <- Q * G - case$n * cumsum(case$w)
      for (alternative in alternatives) {
        s <- switch(alternative, two.sided = max(abs(gap)), greater = max(0, gap), less = max(0, -gap))
        res <- ks_exact_test(x, y, alternative = alternative)
        label <- sprintf("n = %d, K = %d, shift %g, %s", case$n, K, shift, alternative)
        expect_near(res$statistic[[1]], s / (case$n * Q), 1e-15, label = label)
        expect_near(res$p.value, recursion_p(case$n, case$w, s, alternative), 1e-13, label = label)
      }
    }
  }
})

# P(a_i < U(i) < b_i for every i) for m uniform order statistics, with
# non-decreasing a and b: Steck's determinant m! det(Q), Q[i, j] =
# (b_i - a_j)_+^(j-i+1) / (j-i+1)! for j >= i - 1 and 0 below.
steck <- function(a, b) {
  m <- length(a)
  if (m == 0L) return(1)
  a <- pmax(a, 0)
  b <- pmin(b, 1)
  if (any(a >= b)) return(0)
  Q <- matrix(0, m, m)
  for (i in seq_len(m)) for (j in seq_len(m)) {
    k <- j - i + 1
    if (k == 0) Q[i, j] <- 1
    else if (k > 0) Q[i, j] <- max(0, b[i] - a[j])^k / factorial(k)
  }
  factorial(m) * det(Q)
}

test_that("Steck's determinant, the reference below, gives base R's exact distribution", {
  for (n in c(1, 2, 3, 5, 8)) for (d in c(0.15, 0.3, 0.55)) {
    i <- seq_len(n)
    expect_near(steck(i / n - d, (i - 1) / n + d), base_ks_exact(d, n), 1e-13,
                label = sprintf("n = %d, d = %g", n, d))
  }
})

# The mixed null: uniform on [0, 1] with weight 2/3 and an atom at 1/2 with
# weight 1/3, so F = 2x/3 below 1/2 and 2x/3 + 1/3 from 1/2 on; its values
# fill [0, tau1] and [tau2, 1], tau1 = F(1/2-) = 1/3 and tau2 = F(1/2) = 2/3.
mixed_null <- function(q) ifelse(q < 0, 0, ifelse(q >= 1, 1, q * 2 / 3 + (q >= 0.5) / 3))
tau1 <- 1 / 3
tau2 <- 2 / 3

# P(statistic >= d) for this null: over the k1, k, k2 points below, at and
# above the atom (multinomial), the k1 points are uniform on [0, tau1] in F's
# scale and the k2 points on [tau2, 1]; the count stays in the band over each
# stretch when its order statistics keep Steck's bounds, and at the two ends
# of the gap when |G - n tau| < n d. At the ends the statistic takes values
# that are multiples of 1/(3 n), and there the reference decides in whole
# numbers: s3 = 3 n d against |3 G - n| and |3 G - 2 n|. s3 is given, or
# taken as the whole number within 1e-9 of 3 n d (in the continuous part the
# statistic falls there with probability 0).
mixed_p <- function(n, d, alternative, s3 = NULL) {
  up <- alternative != "less"
  lo <- alternative != "greater"
  if (is.null(s3) && abs(3 * n * d - round(3 * n * d)) < 1e-9) s3 <- round(3 * n * d)
  inside <- function(G, t3) {
    gap <- 3 * G - t3 * n
    if (is.null(s3)) gap <- gap / (3 * n)
    lim <- if (is.null(s3)) d else s3
    (!up || gap < lim) && (!lo || -gap < lim)
  }
  stretch <- function(m, c0, from, to) {
    i <- seq_len(m)
    a <- if (up) ((c0 + i) / n - d - from) / (to - from) else rep(0, m)
    b <- if (lo) ((c0 + i - 1) / n + d - from) / (to - from) else rep(1, m)
    steck(a, b)
  }
  total <- 0
  for (k1 in 0:n) for (k in 0:(n - k1)) {
    k2 <- n - k1 - k
    if (!inside(k1, 1) || !inside(k1 + k, 2)) next
    p <- stats::dmultinom(c(k1, k, k2), prob = c(tau1, tau2 - tau1, 1 - tau2))
    total <- total + p * stretch(k1, 0, 0, tau1) * stretch(k2, k1 + k, tau2, 1)
  }
  1 - total
}

test_that("a mixed null with one atom gets the exact p-value", {
  set.seed(3)
  draw <- function(n) ifelse(runif(n) < 1 / 3, 0.5, runif(n))
  worst <- 0
  for (n in c(1, 2, 3, 4, 6)) for (rep in 1:4) {
    x <- draw(n)
    for (alternative in alternatives) {
      res <- ks_exact_test(x, mixed_null, atoms = 0.5, alternative = alternative)
      expected <- mixed_p(n, res$statistic[[1]], alternative)
      expect_near(res$p.value, expected, 1e-13, label = sprintf("n = %d, %s", n, alternative))
      worst <- max(worst, abs(res$p.value - expected))
    }
  }
  expect_lt(worst, 1e-13)
  expect_identical(ks_exact_test(draw(5), mixed_null, atoms = 0.5)$method,
                   "Exact one-sample Kolmogorov-Smirnov test, null with atoms and a continuous part")
})

test_that("a mixed null whose statistic is attained at the atom counts ties there", {
  # Four points at the atom: F_n(1/2-) = 0 against F(1/2-) = 1/3, F_n(1/2) =
  # 1 against 2/3 (1 - 2/3 is 0.33333333333333337 in doubles). Two at the
  # atom, two above: D^- = 1/3 at 1/2 from the left, D^+ = 1 - F(0.8) in the
  # continuous part.
  cases <- list(
    list(x = rep(0.5, 4), s3 = c(two.sided = 4, greater = 4, less = 4)),
    list(x = c(0.5, 0.5, 0.6, 0.8), s3 = c(two.sided = 4, greater = NA, less = 4)))
  for (case in cases) for (alternative in alternatives) {
    res <- ks_exact_test(case$x, mixed_null, atoms = 0.5, alternative = alternative)
    s3 <- case$s3[[alternative]]
    label <- sprintf("%s, %s", paste(case$x, collapse = " "), alternative)
    if (is.na(s3)) {
      expected <- mixed_p(4, res$statistic[[1]], alternative)
    } else {
      expect_near(res$statistic[[1]], s3 / 12, 1e-15, label = label)
      expected <- mixed_p(4, s3 / 12, alternative, s3 = s3)
    }
    expect_near(res$p.value, expected, 1e-13, label = label)
  }
  # The tie matters: without it the p-value would be that of a larger value.
  expect_gt(ks_exact_test(rep(0.5, 4), mixed_null, atoms = 0.5)$p.value,
            mixed_p(4, 1 / 3 + 1e-9, "two.sided") + 0.01)
})

# P(statistic >= d), one-sided, for a null with atoms at the ends of a
# uniform part only: mass p0 at 0 and p1 at 1, so that F's values fill {0},
# [p0, 1 - p1] and {1}. Over the k0, k, k1 points at 0, inside and at 1
# (multinomial), the k inner points are uniform on the piece and keep
# Steck's one-sided bounds; the counts at its ends keep |G - n t| < n e on
# the side tested, e = d - 1e-12 (the test's tolerance for statistics that
# are lattice values there). A statistic of 0 has p-value 1.
end_atoms_p <- function(n, d, p0, p1, alternative) {
  if (d <= 1e-12) return(1)
  up <- alternative == "greater"
  e <- d - 1e-12
  from <- p0
  to <- 1 - p1
  total <- 0
  for (k0 in 0:n) for (k in 0:(n - k0)) {
    ok <- function(G, t) if (up) G - n * t < n * e else n * t - G < n * e
    if ((p0 > 0 && !ok(k0, from)) || (p1 > 0 && !ok(k0 + k, to))) next
    i <- seq_len(k)
    a <- if (up) ((k0 + i) / n - d - from) / (to - from) else rep(0, k)
    b <- if (up) rep(1, k) else ((k0 + i - 1) / n + d - from) / (to - from)
    total <- total + stats::dmultinom(c(k0, k, n - k0 - k), prob = c(p0, to - from, p1)) * steck(a, b)
  }
  1 - total
}

test_that("one-sided tests against atoms at the ends of a continuous part get the exact p-value", {
  set.seed(21)
  nulls <- list(list(p0 = 0.3, p1 = 0), list(p0 = 0, p1 = 0.25), list(p0 = 0.2, p1 = 0.1))
  for (null in nulls) {
    F <- function(q) ifelse(q < 0, 0, ifelse(q >= 1, 1, null$p0 + (1 - null$p0 - null$p1) * q))
    atoms <- c(if (null$p0 > 0) 0, if (null$p1 > 0) 1)
    draw <- function(n) {
      u <- runif(n)
      ifelse(u < null$p0, 0, ifelse(u > 1 - null$p1, 1, runif(n)))
    }
    for (n in c(1, 2, 4, 7)) for (rep in 1:3) for (alternative in c("greater", "less")) {
      res <- ks_exact_test(draw(n), F, atoms = atoms, alternative = alternative)
      d <- res$statistic[[1]]
      label <- sprintf("p0 = %g, p1 = %g, n = %d, %s, d = %.17g", null$p0, null$p1, n, alternative, d)
      expect_near(res$p.value, end_atoms_p(n, d, null$p0, null$p1, alternative), 1e-13,
                  label = label)
    }
  }
})

test_that("the closed form of one-sided mixed tests agrees with the direct engine at large n", {
  ns <- asNamespace("Tarvik")
  cases <- expand.grid(n = c(50, 1000, 3000), piece = 1:3, alternative = c("greater", "less"),
                       stringsAsFactors = FALSE)
  ranges <- list(list(alpha = c(0, 0.3), beta = c(0, 1)), list(alpha = c(0, 1), beta = c(0.7, 1)),
                 list(alpha = c(0, 0.2, 1), beta = c(0, 0.9, 1)))
  for (i in seq_len(nrow(cases))) {
    r <- ranges[[cases$piece[i]]]
    n <- cases$n[i]
    piece <- ns$single_piece(r$alpha, r$beta)
    # a statistic in the continuous part, and one on the lattice of an end
    for (d in c(1.1 / sqrt(n), round(n * (piece[2] - 0.4)) / n - (piece[2] - 0.4) + 0.02)) {
      closed <- ns$one_piece_upper(d, n, piece, cases$alternative[i])
      expect_near(closed, ns$discrete_band_pvalue(d, n, r$alpha, r$beta, cases$alternative[i], "direct")$p.value,
                  1e-13, label = sprintf("n = %d, piece %d, %s", n, cases$piece[i], cases$alternative[i]))
    }
  }
  # the whole of [0, 1] is the continuous one-sided test, tiny tails included
  for (d in c(0.05, 0.2, 0.5)) expect_equal(ns$one_piece_upper(d, 400, c(0, 1), "greater"),
                                            pks(d, 400, "greater", lower.tail = FALSE), tolerance = 1e-12)
})

test_that("the statistics are the suprema over the right-continuous functions", {
  # Brute force: F_n - F at every sample value, every atom and the points
  # just below them, where both are evaluated as the functions they are.
  brute <- function(x, F, atoms) {
    pts <- sort(unique(c(x, atoms, -1e9, 1e9)))
    pts <- c(pts, pts - 1e-9)
    diff <- stats::ecdf(x)(pts) - F(pts)
    c(two.sided = max(abs(diff)), greater = max(0, diff), less = max(0, -diff))
  }
  die <- stepfun(1:6, c(0, (1:6) / 6))
  set.seed(5)
  samples <- list(
    list(x = c(1, 2, 3, 3, 4, 4, 4), F = die, atoms = 1:6),
    # values between the atoms and outside them have probability 0 but are
    # data all the same
    list(x = c(0.5, 2.5, 2.5, 6, 6, 7.5), F = die, atoms = 1:6),
    list(x = sample(1:6, 40, replace = TRUE), F = die, atoms = 1:6),
    list(x = c(0.1, 0.5, 0.5, 0.7), F = mixed_null, atoms = 0.5),
    list(x = c(0.2, 0.3, 0.45, 0.8), F = mixed_null, atoms = 0.5))
  for (s in samples) {
    expected <- brute(s$x, s$F, s$atoms)
    for (alternative in alternatives) {
      res <- suppressWarnings(if (inherits(s$F, "stepfun")) ks_exact_test(s$x, s$F, alternative = alternative)
             else ks_exact_test(s$x, s$F, atoms = s$atoms, alternative = alternative))
      expect_near(res$statistic[[1]], expected[[alternative]], 1e-8,
                  label = sprintf("%s, %s", paste(s$x, collapse = " "), alternative))
    }
  }
})

test_that("an ecdf, a function with atoms and the same step function give one test", {
  ref <- c(1, 2, 2, 3, 3, 3, 5)
  x <- c(1, 1, 2, 3, 3, 5, 5, 5)
  # the ecdf of ref, as a step function and as a function of counts at its atoms
  F <- function(q) findInterval(q, sort(ref)) / length(ref)
  for (alternative in alternatives) {
    a <- ks_exact_test(x, stats::ecdf(ref), alternative = alternative)
    b <- ks_exact_test(x, F, atoms = c(5, 1, 2, 3, 3), alternative = alternative)
    expect_identical(a$statistic, b$statistic, label = alternative)
    expect_near(a$p.value, b$p.value, 1e-15, label = alternative)
    expect_identical(a$method, b$method, label = alternative)
  }
})

test_that("ties warn only in the continuous part of a null", {
  die <- stepfun(1:6, c(0, (1:6) / 6))
  expect_no_warning(ks_exact_test(c(1, 1, 2, 6, 6), die))
  # between the atoms of a step function every value has probability 0: the
  # warning says so, and no tie warning comes on top
  expect_warning(ks_exact_test(c(1, 2.5, 2.5), die),
                 "`x` has 1 value where the null `y` has no mass (first 2.5, where the step function is flat)",
                 fixed = TRUE)
  expect_warning(ks_exact_test(c(0.5, 0.7, 0.7), mixed_null, atoms = 0.5),
                 "`x` contains ties (first at 0.7), which the null gives with probability 0 where it has no atom",
                 fixed = TRUE)
  expect_no_warning(ks_exact_test(c(0.5, 0.5, 0.7), mixed_null, atoms = 0.5))
})

test_that("nulls that are no distribution functions and misplaced arguments are refused", {
  x <- c(1, 2, 2, 3)
  refusals <- list(
    list(list(x, stepfun(1:3, c(0.1, 0.5, 0.7, 1))),
         "`y` must be a distribution function, rising from 0, but the step function starts at 0.1"),
    list(list(x, stepfun(1:3, c(0, 0.5, 0.7, 0.9))),
         "`y` must be a distribution function, rising to 1, but the step function ends at 0.9"),
    list(list(x, stepfun(1:3, c(0, 0.5, 0.4, 1))),
         "`y` must be a distribution function: y(2) = 0.4 is below y(1) = 0.5"),
    list(list(x, stepfun(1:3, c(0, 0.5, 0.7, 1.2))),
         "`y` must be a distribution function: y(3) = 1.2 is above 1"),
    list(list(x, stepfun(1:3, c(0, 0.5, 0.7, 1), right = TRUE)),
         "`y` must be right-continuous, as a distribution function is, but the step function takes at 1 the value 0, not its value 0.5 just above"),
    list(list(x, stepfun(1:3, c(0, 0.5, 0.7, 1)), 2),
         "`...` must be empty when `y` is a step function, which takes no parameters, but it holds 1 value"),
    list(list(x, stats::ecdf(x), atoms = 1:3),
         "`atoms` must be NULL when `y` is a step function, whose jumps are its atoms"),
    list(list(x, "pnorm", atoms = "1"), "`atoms` must be a numeric vector, not a character vector"),
    list(list(x, "pnorm", atoms = c(1, Inf)), "`atoms` must hold finite values, but atoms[2] is Inf"),
    list(list(0:3, stats::pbinom, size = 3, prob = 0.5, atoms = 0:3),
         "`y` must jump at every point of `atoms`, but y(1) = 0.5 equals its value just below"),
    list(list(c(-1, 0.2, 0.5), stats::dnorm),
         "`y` must be a distribution function: y(0.5) = 0.3520653267643 is below y(0.2) = 0.391042693975456"),
    list(list(x, function(q) ifelse(q < 2, 0.6, 0.4), atoms = 2),
         "`y` must be a distribution function: y(2) = 0.4 is below y("),
    list(list(x, function(q) q, atoms = 2),
         "`y` must be a distribution function: y(2) = 2 is above 1"),
    list(list(0.5, function(q) ifelse(q == 3, 2, 0.5), atoms = 3),
         "`y` must be a distribution function: y(3) = 2 is above 1"),
    list(list(x, "pnorm", exact = TRUE),
         "`exact` is not an argument of ks_exact_test(): its p-values are always exact"),
    list(list(x, "pnorm", simulate.p.value = TRUE, B = 2000),
         "`simulate.p.value` is not an argument of ks_exact_test(): its p-values are always exact"),
    list(list(x, c(0.3, 1.2, 2.5)),
         "`y` must be a distribution function or the name of one, not a numeric vector of length 3; for a two-sample test use stats::ks.test(x, y)"))
  for (r in refusals) expect_error(do.call(ks_exact_test, r[[1]]), r[[2]], fixed = TRUE)
})

test_that("values a rounding outside [0, 1] are probabilities, larger excesses are not", {
  # cumsum(dbinom(0:9, 9, 0.5)) ends at 1 + 4.4e-16
  p <- stats::dbinom(0:9, 9, 0.5)
  expect_gt(sum(p), 1)
  over <- stepfun(0:9, c(0, cumsum(p)))
  exact <- stepfun(0:9, c(0, cumsum(p) / sum(p)))
  x <- c(0:9, 4, 5, 5, 6)
  for (alternative in alternatives)
    expect_near(ks_exact_test(x, over, alternative = alternative)$p.value,
                ks_exact_test(x, exact, alternative = alternative)$p.value, 1e-14, label = alternative)
  F <- function(q) pmin(1 + 4e-16, pmax(0, q))
  # (2 lies above the null's mass, which the warning says)
  expect_warning(ks_exact_test(c(0.2, 0.5, 2), F), "where it is 0 or 1", fixed = TRUE)
  # a fall of 1e-15 between 0.4 and the next double is rounding, one of 1e-9
  # is not
  wobbly <- function(fall) function(q) pmin(1, pmax(0, q)) - fall * (q > 0.4 & q < 0.45)
  x <- c(0.2, 0.4, 0.4 + 2^-54)
  expect_no_error(ks_exact_test(x, wobbly(1e-15)))
  expect_error(ks_exact_test(x, wobbly(1e-9)),
               "`y` must be a distribution function: y(0.4) = 0.399999999 is below y(0.4) = 0.4",
               fixed = TRUE)
  expect_error(ks_exact_test(c(0.2, 0.5, 2), function(q) pmax(0, q) * (1 + 1e-9)),
               "`y` must be a distribution function: y(2) = 2.000000002 is above 1",
               fixed = TRUE)
  expect_error(ks_exact_test(1, stepfun(0:1, c(0, 0.5, 1 + 1e-9))),
               "`y` must be a distribution function: y(1) = 1.000000001 is above 1",
               fixed = TRUE)
})

test_that("degenerate samples and nulls give the certain p-values", {
  # a one-point null: every sample is at the point, D = 0
  point <- stepfun(3, c(0, 1))
  for (alternative in alternatives) {
    expect_identical(ks_exact_test(c(3, 3, 3), point, alternative = alternative)$p.value, 1)
    # (4 is no value of the null, which the warning says)
    expect_warning(p <- ks_exact_test(c(3, 3, 4), point, alternative = alternative)$p.value,
                   "no mass", fixed = TRUE)
    expect_identical(p, if (alternative == "greater") 1 else 0)
  }
  # a sample that fits the null exactly: D = 0, and every sample has D >= 0
  coin <- stepfun(c(0, 1), c(0, 0.5, 1))
  expect_identical(ks_exact_test(c(0, 1), coin)$p.value, 1)
  expect_identical(ks_exact_test(c(0, 1), coin)$statistic, c(D = 0))
})
