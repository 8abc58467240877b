#' Tarvik: exact non-crossing probabilities
#'
#' Computes the probability that the counting process of \eqn{n} independent
#' uniform points on \eqn{[0, 1]} stays strictly between a lower and an upper
#' count bound at every one of a series of check points, and from it the exact
#' distributions of Kolmogorov-Smirnov-type statistics.
#'
#' The functions, from the most general to the most specific:
#' \describe{
#'   \item{[noncrossing_prob()]}{bounds on the count \eqn{N(t)} of sample
#'     points at or before \eqn{t}, at any check times;}
#'   \item{[ordstat_prob()]}{bounds on the order statistics of a uniform
#'     sample;}
#'   \item{[pks()], [qks()]}{the exact distribution function, in both tails,
#'     and the quantiles of the one-sample Kolmogorov-Smirnov statistics
#'     \eqn{D_n}, \eqn{D_n^+} and \eqn{D_n^-};}
#'   \item{[ks_exact_test()]}{the one-sample Kolmogorov-Smirnov test with an
#'     exact p-value at every sample size, for continuous, discrete and mixed
#'     nulls;}
#'   \item{[ordstat_band()], [qq_band()], [pp_band()], [ecdf_band()]}{exact
#'     simultaneous bands for the order statistics, QQ, PP and ECDF plots;}
#'   \item{[gof_test()]}{exact tests on order-statistic bounds: equal-local,
#'     Berk-Jones and higher criticism;}
#'   \item{[gof_power()], [gof_sample_size()]}{the exact power of these tests
#'     against any alternative, and the sample size that reaches a power.}
#' }
#' Vectorised calls spread their values over the workers of a `future` plan
#' when one is set.
#' Each computes its probability with one of two engines: a direct one, and
#' one that convolves wide steps with a fast Fourier transform.
#'
#' @examples
#' noncrossing_prob(10, 0.5, 3, 7)
#' pks(0.2, 50)
#' ks_exact_test(c(0.12, 0.35, 0.51, 0.77, 0.93), "punif")
#'
#' @md
#' @keywords internal
#' @useDynLib Tarvik, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
