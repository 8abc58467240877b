#' Exact one-sample Kolmogorov-Smirnov test
#'
#' Tests whether `x` is a sample from the continuous distribution function
#' `y`, as the one-sample form of [stats::ks.test()] does, with the p-value
#' computed exactly by [pks()] at every sample size.
#'
#' With \eqn{F} = `y` and \eqn{x_{(1)} \le \dots \le x_{(n)}}{x(1) <= ... <= x(n)}
#' the sorted sample, the statistic is \eqn{D = \max(D^+, D^-)}{D = max(D^+, D^-)} for
#' `alternative = "two.sided"`,
#' \eqn{D^+ = \max_i (i/n - F(x_{(i)}))}{D^+ = max_i (i/n - F(x(i)))} for
#' `"greater"` (the distribution function of `x` lies above `y`) and
#' \eqn{D^- = \max_i (F(x_{(i)}) - (i-1)/n)}{D^- = max_i (F(x(i)) - (i-1)/n)}
#' for `"less"`. The p-value is the probability that the statistic is at
#' least as large as observed when `y` is true.
#'
#' Missing values in `x` are removed. The null distribution holds for
#' continuous `y` without ties in `x`; ties give a warning.
#'
#' @param x A numeric vector of data values.
#' @param y The null distribution function: a function, or the name of one,
#'   such as `"pnorm"`.
#' @param ... Further arguments passed to `y`, such as its parameters.
#' @param alternative The alternative hypothesis: `"two.sided"` (the
#'   default), `"less"` or `"greater"`.
#' @inheritParams noncrossing_prob
#' @return A list of class `"htest"` with the components
#'   \item{statistic}{the value of the statistic, named `"D"`, `"D^+"` or
#'     `"D^-"`.}
#'   \item{p.value}{the exact p-value.}
#'   \item{alternative}{a description of the alternative hypothesis.}
#'   \item{method}{the string `"Exact one-sample Kolmogorov-Smirnov test"`.}
#'   \item{data.name}{the name of the data.}
#' @seealso [pks()] for the distribution of the statistics,
#'   [stats::ks.test()].
#' @examples
#' set.seed(1)
#' x <- rnorm(50)
#' ks_exact_test(x, "pnorm")
#' ks_exact_test(x, pnorm, mean = 0.5, alternative = "greater")
#'
#' # a large sample: the p-value is exact here too
#' ks_exact_test(runif(2000), "punif")
#' @md
#' @export
ks_exact_test <- function(x, y, ..., alternative = c("two.sided", "less", "greater"),
                          engine = c("auto", "direct", "fft")) {
  alternative <- match_choice(alternative, c("two.sided", "less", "greater"), "alternative")
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  data_name <- deparse1(substitute(x))
  if (!is.numeric(x))
    stop(sprintf("`x` must be a numeric vector, not %s",
                 if (is.atomic(x) && !is.null(x)) sprintf("a %s vector", class(x)[1]) else describe(x)),
         call. = FALSE)
  x <- x[!is.na(x)]
  n <- length(x)
  if (n < 1L)
    stop("`x` must contain at least one value that is not NA", call. = FALSE)
  if (is.character(y) && length(y) == 1L && !is.na(y)) {
    f <- get0(y, envir = parent.frame(), mode = "function")
    if (is.null(f))
      stop(sprintf("`y` must be a distribution function or the name of one, but no function %s was found",
                   encodeString(y, quote = "\"")), call. = FALSE)
    y <- f
  }
  if (!is.function(y))
    stop(sprintf("`y` must be a distribution function or the name of one, not %s", describe(y)),
         call. = FALSE)
  if (length(unique(x)) < n)
    warning("ties should not be present for the Kolmogorov-Smirnov test", call. = FALSE)

  fx <- y(sort(x), ...)
  if (!is.numeric(fx) || length(fx) != n || anyNA(fx) || any(fx < 0 | fx > 1))
    stop(sprintf(paste("`y` must return a probability in [0, 1] for every value of `x`,",
                       "but it returned %s"), describe(fx)), call. = FALSE)
  z <- fx - (0:(n - 1)) / n
  statistic <- switch(alternative,
                      two.sided = max(c(z, 1 / n - z)),
                      greater = max(1 / n - z),
                      less = max(z))
  names(statistic) <- switch(alternative, two.sided = "D", greater = "D^+", less = "D^-")
  side <- if (alternative == "two.sided") "two.sided" else "greater"
  p_value <- pks(unname(statistic), n, alternative = side, lower.tail = FALSE, engine = engine)
  structure(list(statistic = statistic,
                 p.value = min(1, max(0, p_value)),
                 alternative = switch(alternative,
                                      two.sided = "two-sided",
                                      less = "the CDF of x lies below the null hypothesis",
                                      greater = "the CDF of x lies above the null hypothesis"),
                 method = "Exact one-sample Kolmogorov-Smirnov test",
                 data.name = data_name),
            class = "htest")
}
