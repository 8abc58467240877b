#' Exact distribution of the one-sample Kolmogorov-Smirnov statistics
#'
#' For a sample of size \eqn{n} from a continuous distribution function
#' \eqn{F}, with empirical distribution function \eqn{F_n}, `pks()` computes
#' exactly the distribution function of
#' \deqn{D_n = \sup_x |F_n(x) - F(x)|}{D_n = sup |F_n(x) - F(x)|}
#' (`alternative = "two.sided"`), or of
#' \eqn{D_n^+ = \sup_x (F_n(x) - F(x))}{D_n^+ = sup (F_n(x) - F(x))} and
#' \eqn{D_n^- = \sup_x (F(x) - F_n(x))}{D_n^- = sup (F(x) - F_n(x))}
#' (`"greater"` and `"less"`, which share one distribution), at any \eqn{n}.
#'
#' The statistics have continuous distributions, so \eqn{P(D_n < q) =
#' P(D_n \le q)}{P(D_n < q) = P(D_n <= q)}. In terms of the uniform order
#' statistics, \eqn{D_n < q} if and only if \eqn{i/n - q < U_{(i)} < (i-1)/n +
#' q}{i/n - q < U(i) < (i-1)/n + q} for every \eqn{i}, and
#' \eqn{D_n^+ < q}{D_n^+ < q} if and only if the lower bounds alone hold; the
#' probability is computed from these bounds as [ordstat_prob()] does. Values
#' of `q` at or below 0 and at or above 1 are answered directly. The upper
#' tail is computed as one minus the lower tail, so it is exact in absolute
#' terms, not relative ones.
#'
#' @param q Quantiles: a numeric vector. `NA` gives `NA`.
#' @param n Sample size: a single positive whole number.
#' @param alternative Which statistic: `"two.sided"` for \eqn{D_n},
#'   `"greater"` or `"less"` for \eqn{D_n^+} or \eqn{D_n^-}.
#' @param lower.tail If `TRUE` (the default), the probabilities
#'   \eqn{P(D_n < q)}, otherwise \eqn{P(D_n \ge q)}{P(D_n >= q)}.
#' @inheritParams noncrossing_prob
#' @return A numeric vector of probabilities, with the length and attributes
#'   of `q`.
#' @seealso [ks_exact_test()] for the test, [ordstat_prob()] and
#'   [noncrossing_prob()] for the probabilities it is built on.
#' @examples
#' pks(c(0.1, 0.2, 0.3), 20)
#' pks(0.2, 20, lower.tail = FALSE)
#' pks(0.2, 20, alternative = "greater", lower.tail = FALSE)
#'
#' # the 95% quantile of D_n at n = 1000 lies near 1.36 / sqrt(1000)
#' pks(1.358 / sqrt(1000), 1000)
#' @md
#' @export
pks <- function(q, n, alternative = c("two.sided", "greater", "less"), lower.tail = TRUE,
                engine = c("auto", "direct", "fft")) {
  # A logical vector of NAs (plain NA) is a missing quantile, not a type error.
  if (!is.numeric(q) && !(is.logical(q) && all(is.na(q))))
    stop(sprintf("`q` must be a numeric vector, not %s",
                 if (is.atomic(q) && !is.null(q)) sprintf("a %s vector", class(q)[1]) else describe(q)),
         call. = FALSE)
  check_count(n, "n", positive = TRUE)
  alternative <- match_choice(alternative, c("two.sided", "greater", "less"), "alternative")
  check_flag(lower.tail, "lower.tail")
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")

  p <- as.double(q)
  inside <- !is.na(q) & q > 0 & q < 1
  p[!is.na(q) & q <= 0] <- 0
  p[!is.na(q) & q >= 1] <- 1
  qs <- unique(as.double(q[inside]))
  two_sided <- alternative == "two.sided"
  values <- vapply(qs, function(x) ks_lower_prob(x, as.double(n), two_sided, engine), 0)
  p[inside] <- values[match(q[inside], qs)]
  if (!lower.tail) p <- 1 - p
  attributes(p) <- attributes(q)
  p
}

# P(D_n < q) (two-sided) or P(D_n^+ < q), for 0 < q < 1.
ks_lower_prob <- function(q, n, two_sided, engine) {
  i <- seq_len(n)
  upper <- if (two_sided) (i - 1) / n + q else rep(1, n)
  ordstat_core(i / n - q, upper, engine)
}
