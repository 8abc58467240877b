# The one-sided p-value against a null whose range has one piece of
# positive length that binds, in closed form.
#
# A null whose atoms lie only at the ends of its continuous part (a
# zero-inflated law, a censored one) has, besides [alpha, beta], only pieces
# {0} and {1}, where no count can cross a bound. The event D^+ >= d (at the
# tolerance of discrete_band_pvalue) is then a crossing of the check points
# of that function for this piece:
#   alpha (when alpha > 0), bound n (alpha + e);
#   t_c = c/n - d inside (alpha, beta), bound c;
#   beta (when beta < 1), bound n (beta + e);
# with e = d - ks_tie_tol. For a count c let B_c be the latest check point
# whose bound is at most c; a crossing happens exactly when some order
# statistic U(c) <= B_c. Let c* be the largest such c: then U(c*+1) > B_{c*+1}
# >= B_{c*}, so N(B_{c*}) = c* and, given that, the other n - c* points,
# uniform on (B_{c*}, 1], must cross nothing after. So
#   P(D^+ >= d) = sum_c dbinom(c, n, B_c) Q_c,
# a sum of positive terms, with Q_c the probability of no crossing after
# B_c given N(B_c) = c:
#   B_c = beta (c >= n (beta + e)): Q_c = 1;
#   B_c = t_c: with L = beta - t_c, K ~ Bin(m, p) the m = n - c points in
#     (t_c, beta], p = L / (1 - t_c), the ballot theorem gives probability
#     1 - k/(nL) that k uniform points on (0, L] keep N(s) < n s, so
#     Q_c = sum_{k <= a} dbinom(k, m, p) (1 - k/(nL)), a = ceil(n (beta + e)
#     - c) - 1 (the end condition at beta); with X = pbinom(a, m - 1, p),
#     D = dbinom(a, m - 1, p) and w = m / (n (1 - t_c)) this is
#     (1 - w) X - (p - w) D. For beta = 1 there is no end condition and
#     K = m: Q_c = 1 - m/(nL) = nd / (n - c + nd);
#   B_c = alpha (at most one c, within n ks_tie_tol of n (alpha + d)): Q_c
#     = 1 - sum over the later c' of dbinom(c' - c, n - c, (B_c' - alpha) /
#     (1 - alpha)) Q_c', by the same decomposition after alpha.
# D^- is D^+ of the reflected sample 1 - U, whose piece is [1 - beta, 1 - alpha].

# The pieces [alpha[k], beta[k]] of a null's range that can bind: all but
# the single points 0 and 1. Returns the one piece as c(alpha, beta) when
# exactly one remains and it has positive length, else NULL.
single_piece <- function(alpha, beta) {
  keep <- !(alpha == beta & (alpha == 0 | alpha == 1))
  if (sum(keep) != 1L || beta[keep] - alpha[keep] <= ks_tie_tol) return(NULL)
  c(alpha[keep], beta[keep])
}

# P(statistic >= d) for "greater" (D^+) or "less" (D^-), a sample of n, and
# the binding piece [alpha, beta] of the null's range (single_piece()).
one_piece_upper <- function(d, n, piece, alternative) {
  if (d <= ks_tie_tol) return(1)
  if (alternative == "less") piece <- 1 - rev(piece)
  alpha <- piece[1]
  beta <- piece[2]
  e <- d - ks_tie_tol
  c <- seq_len(n)
  t <- c / n - d
  flat <- beta < 1 & c >= n * (beta + e)
  inner <- !flat & t > alpha & t < beta
  at_alpha <- !flat & !inner & alpha > 0 & t <= alpha & c >= n * (alpha + e)
  B <- rep(alpha, n)
  B[inner] <- t[inner]
  B[flat] <- beta
  used <- flat | inner | at_alpha
  weight <- numeric(n)
  weight[used] <- stats::dbinom(c[used], n, B[used])
  # Terms whose weight underflows add nothing; only the count at alpha needs
  # the Q of every later count.
  inner <- inner & (weight > 0 | any(at_alpha))
  Q <- numeric(n)
  Q[flat] <- 1
  ci <- c[inner]
  m <- n - ci
  # n (1 - t_c) = n - c + nd, and n L = n beta + n d - c
  span <- n - ci + n * d
  if (beta == 1) {
    Q[inner] <- n * d / span
  } else {
    n_l <- n * beta + n * d - ci
    p <- n_l / span
    a <- ceiling(n * (beta + e) - ci) - 1
    # no point left after t_c (c = n): no crossing unless the end condition
    # fails already
    q <- as.double(a >= 0)
    left <- m >= 1
    w <- m[left] / span[left]
    X <- stats::pbinom(a[left], m[left] - 1, p[left])
    D <- stats::dbinom(a[left], m[left] - 1, p[left])
    q[left] <- pmax((1 - w) * X - (p[left] - w) * D, 0)
    Q[inner] <- q
  }
  if (any(at_alpha)) {
    c0 <- c[at_alpha][1]
    later <- (flat | inner) & c > c0
    Q[at_alpha] <- max(0, 1 - sum(stats::dbinom(c[later] - c0, n - c0, (B[later] - alpha) / (1 - alpha)) *
                                  Q[later]))
  }
  min(1, sum(weight[used] * Q[used]))
}
