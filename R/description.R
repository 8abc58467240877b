# Building the boundary description that the engines take.

# The probability for validated arguments: times non-decreasing in [0, 1],
# bounds whole numbers in -1 ... n + 1. Builds the boundary description the
# engines take (check point 0 at time 0 with lower bound -1, the given check
# points, a last check point at time 1 admitting exactly n) with monotone
# bounds and only the check points that bind, and calls the engine.
noncrossing_core <- function(n, times, lower, upper, engine) {
  # N(0) = 0: a check point at time 0 either holds surely or fails surely.
  at0 <- times == 0
  if (any(lower[at0] >= 0 | upper[at0] <= 0)) return(0)
  t <- c(0, times[!at0], 1)
  lo <- cummax(c(-1, lower[!at0], n - 1))
  up <- rev(cummin(rev(c(n + 1, upper[!at0], n + 1))))
  # Merge equal times: the envelopes put the tightest bound of a run of equal
  # times on its last (lower) and its first (upper) entry.
  last <- c(which(diff(t) > 0), length(t))
  first <- c(1L, last[-length(last)] + 1L)
  t <- t[last]; lo <- lo[last]; up <- up[first]
  if (any(lo[-1] >= up[-1] - 1)) return(0)
  # A check point binds nothing when its lower bound is its predecessor's and
  # its upper bound its successor's.
  m <- length(t)
  inner <- seq_len(m)[-c(1L, m)]
  keep <- c(TRUE, !(lo[inner] == lo[inner - 1L] & up[inner] == up[inner + 1L]), TRUE)
  if (sum(keep) == 2L) return(1)
  t <- t[keep]; lo <- lo[keep]; up <- up[keep]
  up[1] <- n + 1
  call_engine(n, lo, up, diff(t), engine)
}


# The boundary description of P(D_n < q) (two-sided) or P(D_n^+ < q), for
# 1/(2n) < q < 1 (two-sided) or 0 < q < 1, built arithmetically.
#
# D_n < q if and only if N(a_i) < i at a_i = i/n - q and N(b_j) > j - 1 at
# b_j = (j-1)/n + q, for the times in (0, 1). With n q = k + f (k whole,
# 0 <= f < 1) and times in units of 1/n, the a_i sit at alpha - f
# (alpha = i - k = 1 ... n - k, upper bound alpha + k) and the b_j at
# beta + f (beta = j - 1 + k = k ... n - 1, lower bound beta - k): in cell
# [m, m + 1) a b-point at m + f when m >= k and an a-point at m + 1 - f when
# m <= n - k - 1, the b-point first when f < 1/2. Each point's position is
# I + s f with s in {-1, 0, 1}, so a step has length
# (dI + ds f) / n, ds in {-2, 0, 2}, which is formed from n q held exactly as
# hi + lo: (dI + ds (hi - k)) + ds lo, where hi - k is exact and dI - 2 (hi - k)
# is exact wherever it is small. Every step length thus has a relative error
# of a few units of rounding, even where it is tiny (q near i/(2n)). Points
# at one time (f = 0 or f = 1/2) are merged, the later lower bound and the
# earlier upper bound kept. The one-sided description has the a-points alone.
# Returns the lower and upper bounds (check point 0 and the last one, time 1,
# included) and the m - 1 step lengths, which keep the engines' contract.
ks_description <- function(q, n, two_sided) {
  nq <- exact_product(n, q)
  hi <- nq$hi; lo <- nq$lo
  k <- floor(hi)
  if (k == hi && lo < 0) k <- k - 1
  fh <- hi - k
  if (!two_sided) {
    # a-points alone: at 1 - f, 2 - f, ..., n - k - f; the last step, to n,
    # is k + f = n q long, that is q in time.
    m <- n - k
    upper <- c(n + 1, seq.int(k + 1, n), n + 1)
    lower <- c(rep.int(-1, m + 1), n - 1)
    lengths <- c(((1 - fh) - lo) / n, rep.int(1 / n, m - 1), q)
    return(list(lower = lower, upper = upper, lengths = lengths))
  }
  cells <- seq.int(0, n - 1)
  m <- rep(cells, each = 2L)
  b_first <- (fh - 0.5) + lo < 0
  is_b <- rep.int(c(b_first, !b_first), n)
  keep <- if (b_first) c(rbind(cells >= k, cells <= n - k - 1))
          else c(rbind(cells <= n - k - 1, cells >= k))
  m <- m[keep]; is_b <- is_b[keep]
  I <- c(0, m + !is_b, n)
  s <- c(0, 2 * is_b - 1, 0)
  lower <- cummax(c(-1, ifelse(is_b, m - k, -1), n - 1))
  upper <- rev(cummin(rev(c(n + 1, ifelse(is_b, n + 1, m + 1 + k), n + 1))))
  dI <- I[-1L] - I[-length(I)]
  ds <- s[-1L] - s[-length(s)]
  lengths <- ((dI + ds * fh) + ds * lo) / n
  if ((fh == 0 || fh == 0.5) && lo == 0) {
    at <- which(lengths == 0)
    upper[at + 1L] <- upper[at]
    lower <- lower[-at]; upper <- upper[-at]; lengths <- lengths[-at]
  }
  upper[1L] <- n + 1
  list(lower = lower, upper = upper, lengths = lengths)
}
