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

