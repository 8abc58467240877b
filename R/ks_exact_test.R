#' Exact one-sample Kolmogorov-Smirnov test
#'
#' Tests whether `x` is a sample from the distribution function `y`, as the
#' one-sample form of [stats::ks.test()] does, with the p-value computed
#' exactly at every sample size: for continuous `y` by [pks()], for a `y`
#' with atoms (a discrete null, or a mixed one) by [noncrossing_prob()].
#'
#' With \eqn{F} = `y` and \eqn{F_n} the empirical distribution function of
#' `x`, both right-continuous, the statistic is
#' \eqn{D = \sup_x |F_n(x) - F(x)|}{D = sup |F_n(x) - F(x)|} for
#' `alternative = "two.sided"`,
#' \eqn{D^+ = \sup_x (F_n(x) - F(x))}{D^+ = sup (F_n(x) - F(x))} for
#' `"greater"` (the distribution function of `x` lies above `y`) and
#' \eqn{D^- = \sup_x (F(x) - F_n(x))}{D^- = sup (F(x) - F_n(x))} for
#' `"less"`. The p-value is the probability that the statistic is at least as
#' large as observed when `y` is true.
#'
#' For continuous `y` and the sorted sample
#' \eqn{x_{(1)} \le \dots \le x_{(n)}}{x(1) <= ... <= x(n)}, \eqn{D^+ = \max_i
#' (i/n - F(x_{(i)}))}{D^+ = max_i (i/n - F(x(i)))} and \eqn{D^- = \max_i
#' (F(x_{(i)}) - (i-1)/n)}{D^- = max_i (F(x(i)) - (i-1)/n)}. This null
#' distribution holds for a sample without ties, which a continuous null gives
#' with probability one; ties give a warning.
#'
#' @section Nulls with atoms:
#' A null with atoms is given either as a step function (a [stats::stepfun()]
#' or [stats::ecdf()] object), whose jumps are its atoms, or as a function
#' together with `atoms`, the points where it jumps; it must be continuous
#' everywhere else. The suprema above then run over the right-continuous
#' functions: \eqn{D^+} is the largest \eqn{F_n(u) - F(u)} over the sample
#' values \eqn{u}, and as \eqn{F_n} is constant between them while \eqn{F}
#' rises, \eqn{D^-} is the largest \eqn{F(u-) - F_n(u-)}{F(u-) - F_n(u-)},
#' with the left limit \eqn{F(u-)} where \eqn{F} jumps at \eqn{u} (both at
#' least 0). With \eqn{X = F^{-1}(U)}, \eqn{n F_n(x)} is the number of uniform
#' points at or below \eqn{F(x)}, so the exact p-value is the probability
#' that the counting process leaves a band at check points at the values of
#' \eqn{F}, which [noncrossing_prob()] computes with `lower.tail = FALSE` as
#' a sum of positive terms; its cost hardly grows with \eqn{n} for a
#' discrete null with few atoms.
#' A one-sided test against a null whose atoms lie only at the ends of its
#' continuous part (where \eqn{F(a-) = 0} or \eqn{F(a) = 1}, as for a
#' zero-inflated or a censored law) has its p-value in closed form instead,
#' a sum of \eqn{n} positive terms found by the largest count that crosses
#' the bound and the ballot theorem after it: exact in relative terms, and
#' about as fast as the continuous one-sided test.
#'
#' Values of the statistic are differences of a multiple of \eqn{1/n} and a
#' value of \eqn{F}, held in doubles: values equal in exact arithmetic come
#' out a few units in the last place apart. The test therefore takes
#' values of the statistic that differ by at most \eqn{10^{-12}} as equal
#' (so the p-value is the probability of a statistic of at least the observed
#' value less \eqn{10^{-12}}); the values of a discrete null must be given
#' more precisely than that, which doubles computed from the probabilities
#' are.
#'
#' A step function must rise from 0 to 1 (each within \eqn{10^{-12}}), be
#' non-decreasing and right-continuous (as `stepfun(right = FALSE)`, the
#' default, gives). For a function with `atoms`, the left limit at an atom is
#' taken as its value at the nearest double below it; a function that rounds
#' its argument, as [stats::pbinom()] does, hides its jumps there and is
#' refused: give a discrete null of that kind as a step function, such as
#' `stepfun(0:10, c(0, pbinom(0:10, 10, 0.3)))`.
#'
#' Every function `y` must be a distribution function: the test stops where
#' it returns NA or NaN, values outside \eqn{[0, 1]} or falling values at the
#' points where it is evaluated (the sample values and the points just below
#' them, the atoms and the points just below them), naming the first such
#' point. Values at most \eqn{10^{-12}} outside \eqn{[0, 1]}, such as a
#' cumulative sum of probabilities that ends at 1.0000000000000002, are taken
#' as rounding and clipped; falls of at most \eqn{10^{-12}} are taken as
#' rounding too.
#'
#' A function `y` must be continuous off its `atoms`. Where it jumps at a
#' sample value that is not in `atoms` (its value at the nearest double below
#' is lower by more than \eqn{10^{-12}}, and by far more than the step from
#' two doubles below to one), the test stops with a message naming the point,
#' rather than taking it as an atom: the p-value depends on every atom of the
#' null, also those where no value of the sample lies, so a list completed
#' from the sample would still give a wrong p-value where the null jumps
#' elsewhere.
#'
#' Sample values where the null has no mass give a warning: values below or
#' above all of it (where `y` is 0 or 1), and values between two atoms where
#' `y` is flat, such as a value off the atoms of a step function (0.1 + 0.2
#' is not the atom 0.3). Ties give a warning off the atoms of the null.
#'
#' Missing values in `x` are removed. There are no arguments `exact` and
#' `simulate.p.value`: every p-value is exact. For two samples use
#' [stats::ks.test()].
#'
#' @param x A numeric vector of data values.
#' @param y The null distribution function: a function, or the name of one,
#'   such as `"pnorm"`, or a step function ([stats::stepfun()],
#'   [stats::ecdf()]) for a discrete null.
#' @param ... Further arguments passed to `y`, such as its parameters.
#' @param alternative The alternative hypothesis: `"two.sided"` (the
#'   default), `"less"` or `"greater"`.
#' @param atoms For a function `y` with atoms: the finite points where it
#'   jumps, a numeric vector. `NULL` (the default) means that `y` is
#'   continuous, or a step function.
#' @inheritParams noncrossing_prob
#' @section P-values:
#' Every p-value keeps its relative accuracy however small it is: from
#' [pks()] for a continuous null, from the probability of leaving the band
#' for a null with atoms (relative error at most \eqn{10^{-8}}; measured
#' against independent binomial recursions for nulls of up to 100 atoms and
#' \eqn{n} up to \eqn{10^5}, much smaller: see "Figures" in the help of
#' [gof_test()]). Printed, it shows its significant digits. Below
#' \eqn{2.2 \cdot 10^{-308}}{2.2e-308}, the smallest normal double,
#' `p.value` holds that number, an upper bound, and `log.p.value` the
#' natural logarithm of the p-value; the print shows the p-value from it.
#' Where the engines cannot resolve a tail that small (the count leaves the
#' band only from counts whose probabilities lie below the range of doubles
#' next to the band's largest), the result is a bracket: `exact` is `FALSE`,
#' `p.value` holds its upper end and `p.bracket` both ends, from the
#' engines' bounds and the exit probabilities of the single check points,
#' and the print shows "p-value < 3.1e-400 (at least 2.9e-402)".
#' @return A list of class `c("exact_htest", "htest")` (printed as an
#'   `"htest"` result, with the p-value shown to its digits however small,
#'   or as its bracket) with the components
#'   \item{statistic}{the value of the statistic, named `"D"`, `"D^+"` or
#'     `"D^-"`.}
#'   \item{p.value}{the exact p-value, or the upper end of its bracket where
#'     `exact` is `FALSE`; below the smallest normal double, that double.}
#'   \item{alternative}{a description of the alternative hypothesis.}
#'   \item{method}{`"Exact one-sample Kolmogorov-Smirnov test"`, followed by
#'     `", discrete null"` for a null with atoms only and by `", null with
#'     atoms and a continuous part"` for a mixed one.}
#'   \item{data.name}{the name of the data.}
#'   \item{exact}{`TRUE` where `p.value` is the p-value (to a relative
#'     \eqn{10^{-8}}), `FALSE` where it is the upper end of a bracket.}
#'   \item{log.p.value}{the natural logarithm of the p-value (of the
#'     bracket's upper end where `exact` is `FALSE`), with its digits far
#'     below the range of doubles.}
#'   \item{p.bracket, log.p.bracket}{where `exact` is `FALSE`: the ends
#'     `c(lower, upper)` of the bracket that holds the p-value, and their
#'     logarithms.}
#' @seealso [pks()] for the distribution of the statistics under a
#'   continuous null, [noncrossing_prob()], [stats::ks.test()].
#' @examples
#' set.seed(1)
#' x <- rnorm(50)
#' ks_exact_test(x, "pnorm")
#' ks_exact_test(x, pnorm, mean = 0.5, alternative = "greater")
#'
#' # a large sample: the p-value is exact here too
#' ks_exact_test(runif(2000), "punif")
#'
#' # forty sixes in forty throws of a fair die: p = 2 * 6^-40 (to rounding)
#' ks_exact_test(rep(6, 40), stepfun(1:6, c(0, (1:6) / 6)))$p.value
#' 2 * 6^-40
#'
#' # a discrete null: seven throws of a die, against a fair die
#' throws <- c(1, 2, 3, 3, 4, 4, 4)
#' fair <- stepfun(1:6, c(0, (1:6) / 6))
#' ks_exact_test(throws, fair)
#' ks_exact_test(throws, fair, alternative = "less")
#'
#' # a discrete null at n = 10^5: counts 0 to 9, against a binomial law
#' counts <- rbinom(1e5, 9, 0.5)
#' ks_exact_test(counts, stepfun(0:9, c(0, pbinom(0:9, 9, 0.5))))
#'
#' # a mixed null: rainfall, dry (0) on 30% of days, else exponential
#' rain <- c(0, 0, 0, 0.4, 1.3, 0, 2.2, 0.1, 0, 3.5, 0.8, 0)
#' ks_exact_test(rain, function(q) ifelse(q < 0, 0, 0.3 + 0.7 * pexp(q)), atoms = 0)
#' @md
#' @export
ks_exact_test <- function(x, y, ..., alternative = c("two.sided", "less", "greater"),
                          atoms = NULL, engine = c("auto", "direct", "fft")) {
  if (missing(x) || missing(y)) check_given(c("x", "y"))
  alternative <- if (missing(alternative)) "two.sided"
                 else match_choice(alternative, c("two.sided", "less", "greater"), "alternative")
  engine <- if (missing(engine)) "auto" else match_choice(engine, c("auto", "direct", "fft"), "engine")
  # deparse1() of a name is the name itself, held in the native encoding.
  arg <- substitute(x)
  data_name <- if (is.name(arg) && Encoding(name <- as.character(arg)) == "unknown") name
               else deparse1(arg)
  if (...length()) {
    habit <- intersect(names(list(...)), c("exact", "simulate.p.value"))
    if (length(habit))
      stop(sprintf("`%s` is not an argument of ks_exact_test(): its p-values are always exact",
                   habit[1]), call. = FALSE)
  }
  xs <- check_sample(x)
  y <- resolve_function(y, "y", "distribution function", parent.frame(),
                        if (is.numeric(y)) "; for a two-sample test use stats::ks.test(x, y)" else "")
  step <- inherits(y, "stepfun")
  if (step) {
    check_no_step_dots(...length())
    if (!is.null(atoms))
      stop("`atoms` must be NULL when `y` is a step function, whose jumps are its atoms",
           call. = FALSE)
  } else if (!is.null(atoms)) {
    check_numeric(atoms, "atoms")
    bad <- which(!is.finite(atoms))
    if (length(bad))
      stop(sprintf("`atoms` must hold finite values, but atoms[%d] is %s", bad[1], num(atoms[bad[1]])),
           call. = FALSE)
    atoms <- sort(unique(as.double(atoms)))
  }
  # The user's `...` reach y alone, never the formals of the helpers below.
  null <- if (step || !...length()) y else function(q) y(q, ...)
  res <- if (step || length(atoms)) atom_test(xs, null, atoms, step, alternative, engine)
         else continuous_test(xs, null, alternative, engine)
  names(res$statistic) <- ks_statistic_name(alternative)
  out <- c(list(statistic = res$statistic,
                p.value = res$pv$p.value,
                alternative = alternative_label(alternative),
                method = paste0("Exact one-sample Kolmogorov-Smirnov test", res$null),
                data.name = data_name),
           res$pv[-1L])
  class(out) <- c("exact_htest", "htest")
  out
}

# What to do about a jump of `y` off its declared atoms: the p-value depends
# on every atom, also those where no value of the sample lies, so the test
# cannot complete `atoms` from the sample.
atoms_remedy <- paste("name every point where `y` jumps in `atoms` (the p-value depends on all",
                      "of them), or give the null as a step function")

# The test against a continuous null y (a function of one argument), for the
# sorted sample xs.
continuous_test <- function(xs, y, alternative, engine) {
  n <- length(xs)
  fx <- continuous_probabilities(y, xs, "y", atoms_remedy,
                                 "; give a null with atoms as a step function or name its `atoms`")
  z <- fx - (0:(n - 1)) / n
  statistic <- switch(alternative,
                      two.sided = max(c(z, 1 / n - z)),
                      greater = max(1 / n - z),
                      less = max(z))
  # pks(statistic, n, alternative, lower.tail = FALSE, engine = engine), whose
  # arguments are known to be valid here, without its checks; its log where
  # it is below the range of doubles.
  two_sided <- alternative == "two.sided"
  p <- ks_tail(statistic, as.double(n), two_sided, FALSE, FALSE, engine)
  pv <- if (p >= .Machine$double.xmin) pvalue_of_double(p)
        else pvalue_parts(ks_tail(statistic, as.double(n), two_sided, FALSE, TRUE, engine))
  list(statistic = statistic, null = "", pv = pv)
}

# The test against a null with atoms: the step function y, or the function y
# (of one argument) with its `atoms` (sorted, distinct), for the sorted
# sample xs.
atom_test <- function(xs, y, atoms, step, alternative, engine) {
  n <- length(xs)
  last <- c(which(xs[-1L] != xs[-n]), n)
  u <- xs[last]
  m <- length(u)
  if (step) {
    # F(u) from the checked levels: right[j] from atom j to the next.
    null <- step_null(y)
    Fu <- c(0, null$right)[findInterval(u, null$atoms) + 1L]
  } else {
    K <- length(atoms)
    pts <- c(u, atoms, just_below(atoms))
    v <- null_values(y, pts, "y")
    Fu <- v[seq_len(m)]
    right <- v[m + seq_len(K)]
    left <- v[m + K + seq_len(K)]
    # The sorted sample values first, then each atom and the point below it
    # against the values beside it; the full order only names a fall.
    near <- findInterval(c(atoms, just_below(atoms)), u)
    w <- c(right, left)
    if (!isFALSE(is.unsorted(Fu)) || any(left > right + ks_tie_tol) ||
        any(left[-1L] < right[-K] - ks_tie_tol) ||
        any(w < c(-Inf, Fu)[near + 1L] - ks_tie_tol) || any(w > c(Fu, Inf)[near + 1L] + ks_tie_tol)) {
      o <- order(pts)
      check_nondecreasing(v[o], pts[o], "y")
    }
    flat <- which(right <= left)
    if (length(flat))
      stop(sprintf(paste("`y` must jump at every point of `atoms`, but y(%s) = %s equals its value",
                         "just below; a function that rounds its argument, as pbinom() does,",
                         "hides its jumps: give such a null as a step function, such as",
                         "stepfun(0:10, c(0, pbinom(0:10, 10, 0.3)))"),
                   num(atoms[flat[1]]), num(right[flat[1]])), call. = FALSE)
    null <- list(atoms = atoms, left = left, right = right)
    off <- is.na(match(u, atoms)) & is.finite(u)
    check_jumps(y, u[off], Fu[off], "y", atoms_remedy)
  }
  at <- match(u, null$atoms)
  Fl <- Fu
  Fl[!is.na(at)] <- null$left[at[!is.na(at)]]
  alpha <- c(0, null$right)
  beta <- c(null$left, 1)
  # Off the atoms, a value has mass near it unless F is 0 or 1 there or the
  # piece of F's range between the atoms around it is a single point.
  off <- which(is.na(at))
  piece <- findInterval(u[off], null$atoms) + 1L
  flat <- beta[piece] - alpha[piece] <= ks_tie_tol
  warn_no_mass(u[off][flat], if (step) "the step function is flat" else "`y` is flat", "y")
  warn_no_mass(outside_mass(u[off][!flat], Fu[off][!flat]), "it is 0 or 1", "y")
  tied <- last - c(0L, last[-m]) > 1L & is.na(at)
  tied[off[flat]] <- FALSE
  warn_ties(u[tied])
  s <- sided_statistics(Fu, Fl, last, n)
  statistic <- switch(alternative, two.sided = max(s), greater = s[["plus"]], less = s[["minus"]])
  discrete <- all(beta - alpha <= ks_tie_tol)
  list(statistic = statistic,
       null = if (discrete) ", discrete null" else ", null with atoms and a continuous part",
       pv = discrete_pvalue(statistic, n, alpha, beta, alternative, engine))
}
