# Test results: their p-value, exact or bracketed, and how they print.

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

# exp(lp), or the smallest normal double where that is smaller (an upper
# bound, as subnormal numbers keep too few digits); 0 for lp = -Inf.
p_double <- function(lp) {
  if (lp == -Inf) 0 else if (lp < log(.Machine$double.xmin)) .Machine$double.xmin else exp(lp)
}

# The bracket of a p-value P(A or B) from the exact P(A) and an upper bound
# on P(B): its natural logs, log_a and the logs of the terms whose sum bounds
# P(B) (each of them also a lower bound of the p-value). Bounds that the
# doubles cannot hold (below the smallest double, or within rounding of 1)
# are left out of the event A given to the engines, and their own
# probabilities, known exactly, make up B.
union_bracket <- function(log_a, log_b = numeric()) {
  if (!length(log_b)) return(pvalue_parts(log_a))
  pvalue_parts(max(log_a, log_b), log_sum(c(log_a, log_b)))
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
              up = ceiling(m * (1 - 1e-11)),
              down = floor(m * (1 + 1e-11)))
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

# The p-value parts for the bounds b of a *_test() of gof_test.R (lower,
# upper, gap, log_dropped): the probability that some U(i) leaves its
# bounds.
ordstat_pvalue <- function(b, engine) {
  log_a <- ordstat_core(b$lower, b$upper, engine, lower.tail = FALSE, log.p = TRUE, gap = b$gap)
  union_bracket(log_a, b$log_dropped)
}
