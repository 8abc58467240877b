#' Tarvik: exact non-crossing probabilities
#'
#' Computes the probability that the counting process of \eqn{n} independent
#' uniform points on \eqn{[0, 1]} stays strictly between a lower and an upper
#' count bound at every one of a series of check points, and from it the exact
#' distributions of Kolmogorov-Smirnov-type statistics.
#'
#' @keywords internal
#' @useDynLib Tarvik, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
