# Building the boundary description that the engines take.

# The probability for validated arguments: times non-decreasing in [0, 1],
# bounds whole numbers in -1 ... n + 1; or its complement (lower.tail =
# FALSE), or their logs (log.p). Builds the boundary description the engines
# take (check point 0 at time 0 with lower bound -1, the given check points,
# a last check point at time 1 admitting exactly n) with monotone bounds and
# only the check points that bind, and calls the engine. `gaps`, where
# given, holds 1 - times to full relative precision (times sorted on the
# times first and on the gaps, decreasing, second): times within rounding of
# 1 that only their gaps tell apart stay distinct, and the steps beyond time
# 1/2 are differences of gaps. Besides the description, the envelopes make
# four vectors of its length; the checks read it core_chunk entries at a
# time, and equal times and check points that bind nothing are removed only
# where there are any.
noncrossing_core <- function(n, times, lower, upper, engine, lower.tail = TRUE, log.p = FALSE,
                             gaps = NULL) {
  # N(0) = 0: the check points at time 0 (the first z, as times do not
  # fall) either hold surely or fail surely.
  if (length(times) && times[1] == 0) {
    z <- seq_len(findInterval(0, times))
    if (max(lower[z]) >= 0 || min(upper[z]) <= 0) return(exact_tail(0, lower.tail, log.p))
    times <- times[-z]; lower <- lower[-z]; upper <- upper[-z]
    if (!is.null(gaps)) gaps <- gaps[-z]
  }
  t <- c(0, times, 1)
  g <- if (!is.null(gaps)) c(1, gaps, 0)
  lo <- cummax(c(-1, lower, n - 1))
  up <- rev(cummin(rev(c(n + 1, upper, n + 1))))
  if (is.unsorted(t, strictly = TRUE)) {
    # Merge equal times (and gaps): the envelopes put the tightest bound of a
    # run of them on its last (lower) and its first (upper) entry.
    last <- c(which(if (is.null(g)) diff(t) > 0 else diff(t) > 0 | diff(g) < 0), length(t))
    first <- c(1L, last[-length(last)] + 1L)
    t <- t[last]; lo <- lo[last]; up <- up[first]
    if (!is.null(g)) g <- g[last]
  }
  # An empty band at a check point (at check point 0 only where there is one
  # later) stops the count. A check point binds nothing when its lower bound
  # is its predecessor's and its upper bound its successor's.
  m <- length(t)
  if (lo[m] >= up[m] - 1) return(exact_tail(0, lower.tail, log.p))
  idle <- NULL
  if (m > 2) for (from in seq.int(2, m - 1, by = core_chunk)) {
    to <- min(m - 1, from + core_chunk - 1)
    l <- lo[from:to]
    u <- up[from:to]
    if (any(l >= u - 1)) return(exact_tail(0, lower.tail, log.p))
    i <- which(l == lo[(from - 1):(to - 1)] & u == up[(from + 1):(to + 1)])
    if (length(i)) idle <- c(idle, i + (from - 1))
  }
  if (length(idle) == m - 2) return(exact_tail(1, lower.tail, log.p))
  if (length(idle)) {
    t <- t[-idle]; lo <- lo[-idle]; up <- up[-idle]
    if (!is.null(g)) g <- g[-idle]
  }
  up[1] <- n + 1
  # The selector in place, so that call_engine() copies no bounds.
  lo[1] <- engine_output(lower.tail, log.p)
  lengths <- if (is.null(g)) diff(t) else ifelse(t[-1] <= 0.5, diff(t), -diff(g))
  call_engine(n, lo, up, lengths, engine, lower.tail, log.p)
}

# The checks of noncrossing_core() read this many check points at a time.
core_chunk <- 65536

# A probability p that is exactly 0 or 1, as the tail and the scale asked for.
exact_tail <- function(p, lower.tail, log.p) {
  if (!lower.tail) p <- 1 - p
  if (log.p) log(p) else p
}


# The boundary description of P(D_n < q) (two-sided, 1/n < q < 1/2) or of
# P(D_n^+ < q) (one-sided, 0 < q < 1), built arithmetically.
#
# D_n < q if and only if N(a_i) < i at a_i = i/n - q and N(b_j) > j - 1 at
# b_j = (j-1)/n + q, for the times in (0, 1); D_n^+ < q if and only if the
# first of these hold. With n q = k + f (k whole, 0 <= f < 1) and times in
# units of 1/n, the a_i sit at alpha - f (alpha = i - k = 1 ... n - k, upper
# bound alpha + k) and the b_j at beta + f (beta = j - 1 + k = k ... n - 1,
# lower bound beta - k): in cell [m, m + 1) there is a b-point at m + f when
# m >= k and an a-point at m + 1 - f when m <= n - k - 1. So the merged
# sequence is periodic. For f < 1/2 (b-point first in each cell) it is
#   a-points of cells 0 ... k-1 (lower bound -1, upper k+1 ... 2k),
#   pairs (b, a) of cells k ... n-k-1 (bounds m - k and m + 1 + k for both),
#   b-points of cells n-k ... n-1 (lower n-2k ... n-k-1, upper n + 1),
# with steps (in units of 1/n) 1 - f, 1 (k - 1 times), (2f, 1 - 2f) (n - 2k
# times), 2f, 1 (k - 1 times), 1 - f. For f >= 1/2 (a-point first) it is
#   a-points of cells 0 ... k (lower -1, upper k+1 ... 2k+1),
#   pairs (b of cell m, a of cell m+1), m = k ... n-k-2 (bounds m - k and
#   m + 2 + k),
#   b-points of cells n-k-1 ... n-1 (lower n-2k-1 ... n-k-1, upper n + 1),
# with steps 1 - f, 1 (k times), (2f - 1, 2 - 2f) (n - 2k - 1 times),
# 2f - 1, 1 (k times), 1 - f. Each point carries the tightest bounds that
# its neighbours imply, and every one of them binds.
#
# The steps are formed from n q held exactly as hi + lo (hi = n q as
# computed, lo its rounding error, which callers that know them may pass),
# with f = fh + lo
# and fh = hi - k exact: 1 - 2f as (1 - 2 fh) - 2 lo, and so on, each with
# a relative error of a few units of rounding even where it is tiny (q near
# i/(2n)), instead of as differences of nearby times. Points at one time
# (f = 0 or f = 1/2, steps of length 0) are merged, keeping the later lower
# and the earlier upper bound. Returns the lower and upper bounds (check
# point 0 and the last one, time 1, included) and the step lengths, which
# keep the engines' contract (whole bounds in -1 ... n + 1, upper bounds
# non-decreasing from 1, lengths non-negative adding up to 1).
ks_description <- function(q, n, two_sided, hi = n * q, lo = product_error(n, q, hi)) {
  k <- floor(hi)
  if (k == hi && lo < 0) k <- k - 1
  fh <- hi - k
  edge <- ((1 - fh) - lo) / n
  if (!two_sided) {
    # a-points alone, at 1 - f, 2 - f, ..., n - k - f; the last step, to n,
    # is k + f = n q long, that is q in time.
    m <- n - k
    return(list(lower = c(rep.int(-1, m + 1), n - 1),
                upper = c(n + 1, seq_len(m) + k, n + 1),
                lengths = c(edge, rep.int(1 / n, m - 1), q)))
  }
  # e = 1 when the a-point comes first in each cell (f >= 1/2). The lower
  # bounds are -1 (k + 1 + e times), those of the w pairs, each twice, and
  # w ... w + k + e - 1 at the last b-points. Reflection t -> 1 - t swaps the
  # a- and the b-points, so that the upper bounds are n less the lower bounds
  # in reverse order (after check point 0): k + 1 ... 2k + e, those of the
  # pairs (2k + 1 + e on), n + 1 (k + 1 + e times).
  e <- if ((fh - 0.5) + lo < 0) 0 else 1
  w <- n - 2 * k - e
  # w >= 1 and k >= 1 (1/n < q < 1/2), so neither range below runs backwards.
  lower <- c(rep.int(-1, k + 1 + e), (0:(2 * w - 1)) %/% 2L, w:(w + k + e - 1), n - 1)
  m <- length(lower)
  upper <- n - lower[m:1]
  upper[1L] <- n + 1
  # The steps: edge, 1/n (k - 1 + e times), the pairs (first, second) w
  # times, first, 1/n (k - 1 + e times), edge: the ends written in place
  # over the alternating pairs (first at step k + 1 + e), so that the steps
  # take no second vector of their length.
  first <- ((2 * fh - e) + 2 * lo) / n
  second <- ((1 + e - 2 * fh) - 2 * lo) / n
  lengths <- rep_len(if ((k + e) %% 2 == 0) c(first, second) else c(second, first), m - 1)
  lengths[1:(k + e)] <- 1 / n
  lengths[(m - k - e):(m - 1)] <- 1 / n
  lengths[c(1, m - 1)] <- edge
  if (lo == 0 && (fh == 0 || fh == 0.5)) {
    at <- which(lengths == 0)
    upper[at + 1L] <- upper[at]
    lower <- lower[-at]; upper <- upper[-at]; lengths <- lengths[-at]
  }
  list(lower = lower, upper = upper, lengths = lengths)
}
