#' Quantiles of the one-sample Kolmogorov-Smirnov statistics
#'
#' `qks()` inverts [pks()]: it returns the \eqn{q} at which the distribution
#' function of \eqn{D_n} (or of \eqn{D_n^+}, \eqn{D_n^-}) takes the value
#' `p`, in the tail that `lower.tail` names.
#'
#' The distribution functions are continuous and strictly increasing on
#' \eqn{(1/(2n), 1)} (two-sided) and \eqn{(0, 1)} (one-sided), so the
#' quantile is unique; probability 0 of the lower tail gives the lower end,
#' \eqn{1/(2n)} or 0, and probability 1 gives 1. Two pieces are inverted in
#' closed form: \eqn{P(D_n < q) = n! (2q - 1/n)^n} and
#' \eqn{P(D_n^+ < q) = q (1 + q)^{n-1}} (by Newton's method) for
#' \eqn{q \le 1/n}{q <= 1/n}
#' and \eqn{P(D_n \ge q) = 2 (1 - q)^n}{P(D_n >= q) = 2 (1 - q)^n} (or
#' \eqn{(1-q)^n} one-sided) for \eqn{q \ge 1 - 1/n}{q >= 1 - 1/n}. Elsewhere the
#' quantile is the root of the log of the smaller tail minus the log of its
#' target, found by a bracketing method with inverse quadratic
#' interpolation, started from the asymptotic laws: it takes about 6 to 12
#' evaluations of [pks()] (up to 20 where the tail's own rounding turns the
#' last steps into bisections) and stops when the bracket is a few units of
#' rounding of `q` wide or the tail is within a relative \eqn{10^{-13}} of
#' `p`. The tails are those of [pks()] on the log scale, so that tails far
#' below the smallest double (such as two-sided lower tails near
#' \eqn{q = 1/n} for \eqn{n > 740}) are inverted as exactly as the others.
#' So `pks(qks(p, n), n)` returns `p` to about \eqn{10^{-13}} relative,
#' except where `q` itself cannot resolve it (one rounding of `q` times the
#' slope of the log of the tail in `log(q)`, as next to \eqn{1/(2n)} and to
#' 1 at small \eqn{n}); and `q` is as accurate in relative terms as
#' [pks()] is, divided by that slope: about \eqn{10^{-13}} or better, except
#' for a two-sided upper tail \eqn{U} above \eqn{2 \cdot 10^{-4}}{2e-4}, one
#' minus the lower tail, whose relative error of up to about
#' \eqn{3 \cdot 10^{-14} / U}{3e-14 / U} (see [pks()]) passes to `q` divided
#' by the slope (some 15 near \eqn{U = 10^{-3}}).
#'
#' @param p Probabilities: a numeric vector with values in \eqn{[0, 1]}, or
#'   their logarithms (at most 0) when `log.p = TRUE`. `NA` gives `NA`.
#' @inheritParams pks
#' @return A numeric vector of quantiles, as long as the longer of `p` and
#'   `n`, with the attributes of that argument (of `p` when they are equally
#'   long).
#' @seealso [pks()] for the distribution functions.
#' @examples
#' # critical values of the two-sided test at the 5% level
#' qks(0.95, c(10, 100, 1000))
#' pks(qks(0.95, 100), 100)
#'
#' # an upper tail far below the range of doubles
#' qks(-2000, 1000, lower.tail = FALSE, log.p = TRUE)
#' @md
#' @export
qks <- function(p, n, alternative = c("two.sided", "greater", "less"), lower.tail = TRUE,
                log.p = FALSE, engine = c("auto", "direct", "fft")) {
  if (missing(p) || missing(n)) check_given(c("p", "n"))
  check_numeric(p, "p", na_ok = TRUE)
  check_sizes(n, "n", na_ok = TRUE)
  alternative <- match_choice(alternative, c("two.sided", "greater", "less"), "alternative")
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  bad <- which(if (log.p) p > 0 else p < 0 | p > 1)
  if (length(bad))
    stop(sprintf(if (log.p) "`p` must be at most 0 with log.p = TRUE, but p[%d] is %s"
                 else "`p` must lie in [0, 1], but p[%d] is %s", bad[1], num(p[bad[1]])),
         call. = FALSE)

  np <- length(p); nn <- length(n)
  like <- if (np >= nn) p else n
  if (np == 0L || nn == 0L) return(numeric(0))
  len <- max(np, nn)
  lp <- as.double(p); size <- as.double(n)
  if (!log.p) lp <- log(lp)
  if (np < len) lp <- rep_len(lp, len)
  if (nn < len) size <- rep_len(size, len)
  two_sided <- alternative == "two.sided"
  out <- lp + size  # NA where p or n is, as in qbinom()
  ok <- !is.na(out)
  if (any(ok)) {
    key <- complex(real = lp[ok], imaginary = size[ok])
    first <- unique(key)
    values <- unlist(map_values(seq_along(first), function(i)
      ks_quantile(Re(first[i]), Im(first[i]), two_sided, lower.tail, engine)))
    out[ok] <- values[match(key, first)]
  }
  attributes(out) <- attributes(like)
  out
}

# The root search stops when the bracket is narrower than quantile_rel_tol
# times q (a few units of rounding), or when the log of the tail is within
# quantile_log_tol of the target. Where the tail's rounding is larger (a
# two-sided upper tail that is one minus the lower tail), the bracket ends
# the search.
quantile_rel_tol <- 2e-15
quantile_log_tol <- 1e-13

# The q with log P(D < q) = lt (lower = TRUE) or log P(D >= q) = lt, D the
# two-sided or the one-sided statistic, lt <= 0.
ks_quantile <- function(lt, n, two_sided, lower, engine) {
  q_min <- if (two_sided) 1 / (2 * n) else 0
  if (lt == -Inf) return(if (lower) q_min else 1)
  if (lt == 0) return(if (lower) 1 else q_min)
  # Work on the smaller tail: its log is known to full relative accuracy.
  if (lt > -0.6931471805599453) {
    lt <- log1mexp(lt)
    lower <- !lower
  }
  # Closed forms at both ends.
  if (lower && two_sided) {
    l_edge <- -n - stats::dpois(n, n, log = TRUE)  # log P(D_n < 1/n) = log(n!/n^n)
    if (lt <= l_edge) return((1 + exp((lt - l_edge) / n)) / (2 * n))
  }
  if (lower && !two_sided) {
    # P(D_n^+ < q) = q (1 + q)^(n-1) for q <= 1/n: Newton's method on
    # h(u) = u + (n - 1) log(1 + e^u) - lt, u = log q, which is increasing
    # and convex, from u = lt (where h >= 0), so that the iterates decrease
    # to the root.
    l_edge <- -log(n) + (n - 1) * log1p(1 / n)
    if (lt <= l_edge) {
      u <- lt
      repeat {
        h <- u + (n - 1) * log1p(exp(u)) - lt
        step <- h / (1 + (n - 1) / (1 + exp(-u)))
        u <- u - step
        if (step <= 1e-15 * abs(u)) return(exp(u))
      }
    }
  }
  if (!lower) {
    l_edge <- two_sided * 0.6931471805599453 - n * log(n)  # log P(D_n >= 1 - 1/n)
    if (lt <= l_edge) return(-expm1((lt - two_sided * 0.6931471805599453) / n))
  }
  # g(q) = log tail - lt, made increasing in q.
  sgn <- if (lower) 1 else -1
  g <- function(q) sgn * (ks_tail(q, n, two_sided, lower, TRUE, engine) - lt)
  # Start from the asymptotic laws: P(D_n^+ >= q) ~ exp(-2 n q^2), the
  # two-sided upper tail twice that, and P(D_n < q) ~ sqrt(2 pi)/x
  # exp(-pi^2/(8 x^2)) with x = sqrt(n) q.
  if (!lower) {
    q0 <- sqrt((two_sided * 0.6931471805599453 - lt) / (2 * n))
  } else if (two_sided) {
    x <- 1
    for (i in 1:3) x <- pi / sqrt(8 * (log(sqrt(2 * pi) / x) - lt))
    q0 <- x / sqrt(n)
  } else {
    q0 <- sqrt(-log1mexp(lt) / (2 * n))
  }
  q_max <- 1
  q0 <- min(max(q0, q_min + 0.25 * (1 - q_min) / n), 1 - 0.25 / n)
  # Bracket the root, stepping outward by growing factors of the distance
  # to the ends of the range.
  a <- q0; ga <- g(a)
  step <- 0.05
  repeat {
    b <- if (ga < 0) a + step * (q_max - a) else a - step * (a - q_min)
    gb <- g(b)
    if (sign(gb) != sign(ga) || gb == 0) break
    a <- b; ga <- gb
    step <- min(4 * step, 0.8)
  }
  brent_root(g, a, b, ga, gb, quantile_log_tol)
}

# A root of g in the bracket [a, b] (g(a) and g(b) of opposite signs or
# zero) by Brent's method: inverse quadratic interpolation or secant steps,
# a bisection whenever they would not shrink the bracket fast enough. Stops
# when the bracket is narrower than quantile_rel_tol times the root or
# |g| <= ftol.
brent_root <- function(g, a, b, fa, fb, ftol) {
  if (abs(fa) <= ftol) return(a)
  if (abs(fb) <= ftol) return(b)
  c <- a; fc <- fa; d <- e <- b - a
  repeat {
    if (sign(fb) == sign(fc)) {
      c <- a; fc <- fa; d <- e <- b - a
    }
    if (abs(fc) < abs(fb)) {
      a <- b; b <- c; c <- a
      fa <- fb; fb <- fc; fc <- fa
    }
    tol <- 0.5 * quantile_rel_tol * abs(b)
    m <- 0.5 * (c - b)
    if (abs(m) <= tol || abs(fb) <= ftol) return(b)
    # Interpolate only between finite values.
    if (abs(e) >= tol && abs(fa) > abs(fb) && is.finite(fa) && is.finite(fc)) {
      s <- fb / fa
      if (a == c) {
        pp <- 2 * m * s; qq <- 1 - s
      } else {
        qq <- fa / fc; r <- fb / fc
        pp <- s * (2 * m * qq * (qq - r) - (b - a) * (r - 1))
        qq <- (qq - 1) * (r - 1) * (s - 1)
      }
      if (pp > 0) qq <- -qq else pp <- -pp
      if (2 * pp < min(3 * m * qq - abs(tol * qq), abs(e * qq))) {
        e <- d; d <- pp / qq
      } else {
        d <- m; e <- m
      }
    } else {
      d <- m; e <- m
    }
    a <- b; fa <- fb
    b <- b + if (abs(d) > tol) d else if (m > 0) tol else -tol
    fb <- g(b)
  }
}
