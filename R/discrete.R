# Kolmogorov-Smirnov tests against nulls with atoms.
#
# Let F be a distribution function with atoms a_1 < ... < a_K and continuous
# elsewhere. Its values on [0, 1] fill the pieces
#   [0, F(a_1-)], [F(a_1), F(a_2-)], ..., [F(a_K), 1],
# a piece being a single point where F is flat between two atoms. A sample
# from F is X_i = F^{-1}(U_i) with U_i uniform, and then X_i <= x exactly when
# U_i <= F(x): n F_n(x) = N(F(x)) for the counting process N of the uniform
# sample. So D, D^+ and D^- are the suprema of |N(t)/n - t|, N(t)/n - t and
# t - N(t)/n over the pieces (their closures add only finitely many fixed
# points, which no uniform point hits almost surely), and P(statistic < d) is
# a non-crossing probability with check points in the pieces.

# Statistics that are equal in exact arithmetic are differences c/n - F(a) of
# a rational and a null value, each held in a double: they come out a few
# units in the last place of 1 apart (1 - 4/6 and 2/6 - 0/7, say). Values of
# a statistic within ks_tie_tol of each other are taken as equal (on the
# scale of the statistic; n * ks_tie_tol, at most 3e-4, on the scale of the
# counts): attainable values closer than that but distinct would need null
# values given to better than 1e-12, and null values are computed in doubles,
# cumulative sums of probabilities often, with errors of up to about 1e-15.
ks_tie_tol <- 1e-12

# The atoms of a step function y with its values just below and at them.
# Checks that y is a right-continuous distribution function: values that
# null_values() and check_nondecreasing() accept, from 0 below its first
# knot to 1 above its last (each within ks_tie_tol, then taken as exactly 0
# and 1), and at each knot equal to its value on the stretch that follows. Knots where it does not rise are no atoms. Returns list(atoms, left, right).
step_null <- function(y) {
  k <- stats::knots(y)
  K <- length(k)
  mid <- k[-K] + (k[-1L] - k[-K]) / 2
  v <- null_values(y, c(-Inf, k, mid, Inf), "y")
  yleft <- v[1L]
  yright <- v[2L * K + 1L]
  vk <- v[1L + seq_len(K)]
  vmid <- v[K + 1L + seq_len(K - 1L)]
  if (yleft > ks_tie_tol)
    stop(sprintf("`y` must be a distribution function, rising from 0, but the step function starts at %s",
                 num(yleft)), call. = FALSE)
  if (yright < 1 - ks_tie_tol)
    stop(sprintf("`y` must be a distribution function, rising to 1, but the step function ends at %s",
                 num(yright)), call. = FALSE)
  check_nondecreasing(vk, k, "y")
  levels <- c(0, vk)
  rise <- vk - levels[-(K + 1L)]
  # A knot whose midpoint with the next is no double between them leaves no
  # stretch to compare with.
  after <- c(vmid, yright)
  between <- c(mid > k[-K] & mid < k[-1L], TRUE)
  if (any(between & vk != after)) {
    jump <- which(between & vk != after)[1]
    stop(sprintf("`y` must be right-continuous, as a distribution function is, but the step function takes at %s the value %s, not its value %s just above",
                 num(k[jump]), num(vk[jump]), num(after[jump])), call. = FALSE)
  }
  rise <- rise > 0
  right <- vk[rise]
  right[right >= 1 - ks_tie_tol] <- 1
  list(atoms = k[rise], left = levels[-(K + 1L)][rise], right = right)
}

# The largest doubles below the finite values a, or values within two units
# in their last place below them: where a null is continuous, its value there
# differs from its left limit at a by the rounding of its own computation.
just_below <- function(a) {
  step <- abs(a) * 2^-52
  step[step < 2^-1074] <- 2^-1074
  a - step
}

# D^+ = sup (F_n - F) and D^- = sup (F - F_n) over the real line, for
# right-continuous F_n and F. On the stretch from a distinct sample value u_i
# to the next, F_n is C_i / n (C_i values at or below u_i) and F rises, so the
# suprema are C_i / n - F(u_i) and F(u_{i+1}-) - C_i / n; below the sample and
# above it, the limits at -Inf and Inf give 0. Arguments: the distinct sorted
# sample values' F and left limits F(u-), and C.
sided_statistics <- function(Fu, Fl, C, n) {
  c(plus = max(0, C / n - Fu), minus = max(0, Fl - c(0, C[-length(C)]) / n))
}

# The p-value parts (pvalue_parts()) of P(statistic >= d) for the statistic
# of `alternative` ("greater" D^+, "less" D^-, "two.sided" D) against a null
# whose range has the pieces [alpha[k], beta[k]], for a sample of n: the
# p-value of ks_exact_test(), which gof_power() follows too. A one-sided test
# with a single piece that binds takes the closed form of one_piece_upper()
# where its value is a normal double; everything else, the probability that
# the count leaves the band of P(statistic < d) (discrete_band_pvalue()).
discrete_pvalue <- function(d, n, alpha, beta, alternative, engine) {
  piece <- if (alternative != "two.sided") single_piece(alpha, beta)
  if (!is.null(piece)) {
    p <- one_piece_upper(d, n, piece, alternative)
    if (p >= .Machine$double.xmin) return(pvalue_of_double(p))
  }
  discrete_band_pvalue(d, n, alpha, beta, alternative, engine)
}

# The p-value parts of P(statistic >= d) as the probability that the count
# leaves the band of P(statistic < d) (discrete_band()).
discrete_band_pvalue <- function(d, n, alpha, beta, alternative, engine) {
  if (d <= ks_tie_tol) return(pvalue_parts(0))
  b <- discrete_band(d, n, alpha, beta, alternative)
  noncrossing_pvalue(n, b$times, b$lower, b$upper, engine)
}

# The band of noncrossing_prob(), a list of the sorted times and their lower
# and upper bounds, whose probability is P(statistic < d), for d >
# ks_tie_tol:
#   D^+ < d  iff  N(t) < n (t + d) for every t in a piece,
#   D^- < d  iff  N(t) > n (t - d) for every t in a piece.
# At the ends of a piece the counts are bounded with e = d - ks_tie_tol in
# place of d, so that a count at which the statistic equals d within the
# tolerance counts as reaching d. Within a piece of positive length N is
# right-continuous and constant between its jumps, so the upper bound binds
# last before n (t + d) passes a whole number c, at t = c/n - d (bound c), and
# the lower one first after n (t - d) passes c, at t = c/n + d (bound c); the
# ends bind the stretches at the sides. A count hits those times with
# probability 0, so no tolerance is needed there.
discrete_band <- function(d, n, alpha, beta, alternative) {
  upper_side <- alternative != "less"
  lower_side <- alternative != "greater"
  e <- d - ks_tie_tol
  ends <- unique(c(alpha, beta))
  ends <- ends[ends > 0 & ends < 1]
  times <- list(ends)
  lower <- list(if (lower_side) n * (ends - e) else rep(-Inf, length(ends)))
  upper <- list(if (upper_side) n * (ends + e) else rep(Inf, length(ends)))
  for (k in which(beta > alpha)) {
    if (upper_side) {
      c <- seq_range(ceiling(n * (alpha[k] + d)), min(n, floor(n * (beta[k] + d))))
      t <- c / n - d
      inside <- t > alpha[k] & t < beta[k]
      times <- c(times, list(t[inside]))
      lower <- c(lower, list(rep(-Inf, sum(inside))))
      upper <- c(upper, list(c[inside]))
    }
    if (lower_side) {
      c <- seq_range(max(0, ceiling(n * (alpha[k] - d))), floor(n * (beta[k] - d)))
      t <- c / n + d
      inside <- t > alpha[k] & t < beta[k]
      times <- c(times, list(t[inside]))
      lower <- c(lower, list(c[inside]))
      upper <- c(upper, list(rep(Inf, sum(inside))))
    }
  }
  times <- unlist(times)
  o <- order(times)
  list(times = times[o], lower = unlist(lower)[o], upper = unlist(upper)[o])
}

# from:to, empty when to < from.
seq_range <- function(from, to) if (to >= from) seq.int(from, to) else numeric(0)
