# Test results: the names of their statistics and alternatives, their
# p-value, exact or bracketed, and how they print.

# The statistics as text names them (statistic_label()); a sentence that
# starts with one capitalises it (capitalised()).
statistic_labels <- c("equal-local" = "equal-local", "berk-jones" = "Berk-Jones",
                      "higher-criticism" = "higher-criticism", ks = "Kolmogorov-Smirnov")
statistic_label <- function(statistic) unname(statistic_labels[statistic])
capitalised <- function(text) paste0(toupper(substr(text, 1, 1)), substring(text, 2))

# The alternative of a one-sample test as its result describes it.
alternative_label <- function(alternative) {
  switch(alternative,
         two.sided = "two-sided",
         less = "the CDF of x lies below the null hypothesis",
         greater = "the CDF of x lies above the null hypothesis")
}

# The name of the Kolmogorov-Smirnov statistic of `alternative`.
ks_statistic_name <- function(alternative)
  switch(alternative, two.sided = "D", greater = "D^+", less = "D^-")

# The p-value components of a test result, from the natural logs lo <= hi of
# the ends of a bracket that holds the p-value:
#   p.value        exp(hi), or the smallest normal double (an upper bound)
#                  where exp(hi) lies below it; 0 where hi = -Inf;
#   exact          whether the ends agree to a relative 1e-9: the p-value is
#                  then known to that accuracy, and taken as the midpoint;
#   log.p.value    hi (the midpoint's log where exact);
#   p.bracket      (where not exact) the ends, c(lower, upper), the lower one
#                  rounded down to 0 and the upper one up to the smallest
#                  normal double where they are smaller;
#   log.p.bracket  (where not exact) c(lo, hi).
pvalue_parts <- function(lo, hi = lo) {
  hi <- min(0, hi)
  lo <- min(lo, hi)
  exact <- hi == -Inf || hi - lo <= 1e-9
  if (exact) {
    mid <- if (hi == -Inf) -Inf else hi - (hi - lo) / 2
    return(list(p.value = p_double(mid), exact = TRUE, log.p.value = mid))
  }
  list(p.value = p_double(hi), exact = FALSE, log.p.value = hi,
       p.bracket = c(lower = exp(lo), upper = p_double(hi)), log.p.bracket = c(lower = lo, upper = hi))
}

# The p-value parts of a p-value held as a normal double p: p itself (at
# most 1) as the p-value, not exp(log(p)), which loses its last bits.
pvalue_of_double <- function(p) {
  pv <- pvalue_parts(log(p))
  pv$p.value <- min(p, 1)
  pv
}

# exp(lp), or the smallest normal double where that is smaller (an upper
# bound, as subnormal numbers keep too few digits); 0 for lp = -Inf.
p_double <- function(lp) {
  if (lp == -Inf) 0 else if (lp < log(.Machine$double.xmin)) .Machine$double.xmin else exp(lp)
}

# The p-value parts of P(A or B) from a bracket log_a = c(lo, hi) of log P(A)
# and the logs of terms whose sum bounds P(B) from above (each of them also
# a lower bound of the p-value). Bounds that doubles cannot hold are left out
# of the event A given to the engines, and their own probabilities, known in
# closed form, make up B.
union_bracket <- function(log_a, log_b = numeric()) {
  pvalue_parts(max(log_a[1], log_b), log_sum(c(log_a[2], log_b)))
}

# log_tail, the log of an upper tail from the engines, as a bracket c(lo,
# hi): one point where the engines resolve it, and where they do not (the
# exits come only from counts whose probabilities lie below the range of
# doubles next to the band's largest), the bounds they give. NaN, which a
# forced FFT engine gives for a tail below its round-off (1 - P < 0), is
# no bound at all: c(-Inf, 0).
engine_bracket <- function(log_tail) {
  a <- tryCatch(rep(log_tail, 2L), tarvik_unresolved = function(e) e$log_bounds)
  if (anyNA(a)) c(-Inf, 0) else a
}

# log(sum(exp(x))) without overflow or underflow; -Inf for no terms.
log_sum <- function(x) {
  top <- if (length(x)) max(x) else -Inf
  if (top == -Inf) return(-Inf)
  top + log(sum(exp(x - top)))
}

# The text of exp(lx) in scientific notation with `digits` significant
# digits, rounded to the nearest, up or down (for the ends of a bracket, so
# that the printed bound still holds), for any lx, far below the range of
# doubles included. The mantissa is formed from lx / log(10), whose
# fraction carries an absolute error of about 1e-16 |lx|; the directed
# roundings first move it by a relative 1e-11 in their direction.
format_exp <- function(lx, digits, direction = c("nearest", "up", "down")) {
  direction <- match.arg(direction)
  if (lx == -Inf) return("0")
  l10 <- lx / log(10)
  e <- floor(l10)
  scale <- 10^(digits - 1)
  m <- 10^(l10 - e) * scale
  r <- switch(direction,
              nearest = round(m),
              up = ceiling(m * (1 + 1e-11)),
              down = floor(m * (1 - 1e-11)))
  if (r >= 10 * scale) { r <- r / 10; e <- e + 1 }
  if (r < scale) { r <- r * 10; e <- e - 1 }
  mantissa <- sub("\\.?0+$", "", formatC(r / scale, format = "f", digits = digits - 1))
  sprintf("%se%s%02d", mantissa, if (e < 0) "-" else "+", abs(e))
}

# The p-value as the print shows it: "p-value = " and its digits where it is
# exact (from its log below the range of doubles), "p-value < " and the
# bracket's upper end, rounded up, with its lower end, where it is not.
format_pvalue <- function(x, digits) {
  if (isFALSE(x$exact) && !is.null(x$log.p.bracket)) {
    b <- x$log.p.bracket
    return(sprintf("p-value < %s (at least %s)", format_exp(b[[2]], digits, "up"),
                   format_exp(b[[1]], digits, "down")))
  }
  lp <- x$log.p.value
  if (!is.null(lp) && lp > -Inf && lp < log(.Machine$double.xmin))
    return(paste("p-value =", format_exp(lp, digits)))
  paste("p-value =", format(x$p.value, digits = digits))
}

# print.htest() shows any p-value below the machine epsilon as
# "< 2.2e-16", which hides the exact tail that these tests compute. This
# prints the same lines, with the p-value to its significant digits however
# small it is, or its bracket.
#' @export
print.exact_htest <- function(x, digits = getOption("digits"), prefix = "\t", ...) {
  check_digits(digits)
  cat("\n")
  cat(strwrap(x$method, prefix = prefix), sep = "\n")
  cat("\n")
  cat("data:  ", x$data.name, "\n", sep = "")
  out <- character()
  if (!is.null(x$statistic)) {
    # A statistic below the range of doubles, from its log.
    shown <- if (!is.null(x$log.statistic) && x$statistic < .Machine$double.xmin)
               format_exp(x$log.statistic, max(1L, digits - 2L))
             else format(x$statistic, digits = max(1L, digits - 2L))
    out <- c(out, paste(names(x$statistic), "=", shown))
  }
  if (!is.null(x$parameter))
    out <- c(out, paste(names(x$parameter), "=",
                        format(x$parameter, digits = max(1L, digits - 2L))))
  if (!is.null(x$p.value))
    out <- c(out, format_pvalue(x, max(1L, digits - 3L)))
  cat(strwrap(paste(out, collapse = ", ")), sep = "\n")
  if (!is.null(x$alternative))
    cat("alternative hypothesis: ", x$alternative, "\n", sep = "")
  cat("\n")
  invisible(x)
}

# The p-value parts for the bounds b of a statistic (statistic_bounds() of
# gof_test.R: lower, upper, gap, log_dropped): the probability that some
# U(i) leaves its bounds. Where the engines do not resolve it, the bracket
# is narrowed by each bound's own probability (the largest a lower end, the
# sum an upper one).
ordstat_pvalue <- function(b, engine) {
  a <- engine_bracket(ordstat_core(b$lower, b$upper, engine, lower.tail = FALSE, log.p = TRUE,
                                   gap = b$gap))
  if (a[1] == a[2]) return(union_bracket(a, b$log_dropped))
  n <- length(b$lower)
  i <- seq_len(n)
  low <- b$lower > 0
  high <- b$gap > 0
  # P(U(i) >= 1 - g) = P(1 - U(i) <= g), 1 - U(i) the (n + 1 - i)-th of n.
  each <- c(log_pbeta(b$lower[low], i[low], n + 1 - i[low]),
            log_pbeta(b$gap[high], n + 1 - i[high], i[high]), b$log_dropped)
  pvalue_parts(max(a[1], each), min(log_sum(c(a[2], b$log_dropped)), log_sum(each)))
}

# The p-value parts of P(the count leaves the band of noncrossing_prob(n,
# times, lower, upper) at some check point). Where the engines do not
# resolve it, the bracket is narrowed by each check point's own exit
# probability, P(N(t) <= lower) + P(N(t) >= upper): N(t) >= u iff U(u) <= t.
noncrossing_pvalue <- function(n, times, lower, upper, engine) {
  a <- engine_bracket(noncrossing_prob(n, times, lower, upper, engine = engine, lower.tail = FALSE,
                                       log.p = TRUE))
  if (a[1] == a[2]) return(pvalue_parts(a[1]))
  l <- floor(lower)
  u <- ceiling(upper)
  below <- l >= 0 & l < n
  above <- u >= 1 & u <= n
  each <- c(log_pbeta(times[below], l[below] + 1, n - l[below], lower.tail = FALSE),
            log_pbeta(times[above], u[above], n + 1 - u[above]))
  pvalue_parts(max(a[1], each), min(a[2], log_sum(each)))
}

# log P(Beta(a, b) <= x) (lower.tail) or log P(Beta(a, b) >= x), for whole
# a, b >= 1: the order statistic U(a) of n = a + b - 1 uniforms, whose tails
# are the binomial ones P(Bin(n, x) >= a) and P(Bin(n, x) <= a - 1).
# pbeta() on the log scale is wrong far in the tails when a and b lie far
# apart (-Inf with a warning, or a finite value off by tens of units), so
# where it gives less than e^-30 the tail is summed instead: from its first
# term (k = a, or a - 1) outwards the binomial terms fall at least
# geometrically, by the ratio r of the first two, and the sum stops after K
# terms with r^K / (1 - r) < 1e-17 (each from dbinom() on the log scale).
# Where that takes more than 1e5 terms (no far tail), pbeta() is kept. Below
# x = 1e-300 (subnormal x included, where dbinom() fails too) the lower
# tail is log_below()'s closed form, and the upper one its complement.
log_pbeta <- function(x, a, b, lower.tail = TRUE) {
  out <- suppressWarnings(stats::pbeta(x, a, b, lower.tail = lower.tail, log.p = TRUE))
  tiny <- which(x > 0 & x < 1e-300)
  if (length(tiny)) {
    below <- log_below(a[tiny], a[tiny] + b[tiny] - 1, log(x[tiny]))
    out[tiny] <- if (lower.tail) below else log1p(-exp(below))
  }
  far <- which(!(out > -30) & x >= 1e-300 & x < 1)
  if (!length(far)) return(out)
  size <- a[far] + b[far] - 1
  xf <- x[far]
  first <- if (lower.tail) a[far] else a[far] - 1
  ratio <- if (lower.tail) (size - first) / (first + 1) * xf / (1 - xf)
           else first / (size - first + 1) * (1 - xf) / xf
  most <- if (lower.tail) size - first + 1 else first + 1
  terms <- pmin(most, pmax(1, ceiling((log(1e-17) + log1p(-pmin(ratio, 1))) / log(ratio))))
  sum_it <- ratio < 1 & terms <= 1e5
  if (!any(sum_it)) return(out)
  far <- far[sum_it]; size <- size[sum_it]; xf <- xf[sum_it]; first <- first[sum_it]
  terms <- terms[sum_it]
  g <- rep.int(seq_along(far), terms)
  k <- first[g] + (sequence(terms) - 1) * (if (lower.tail) 1 else -1)
  l <- stats::dbinom(k, size[g], xf[g], log = TRUE)
  top <- l[c(1L, cumsum(terms)[-length(terms)] + 1L)]
  out[far] <- top + log(as.vector(rowsum(exp(l - top[g]), g)))
  out
}

