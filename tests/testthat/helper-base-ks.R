# Base R's exact distribution function of the two-sided Kolmogorov-Smirnov
# statistic, P(D_n < q), the one behind ks.test(exact = TRUE), on any R from
# 4.0 on. Also read by tools/demo.R and the benchmarks in bench/.
#
# base_ks_routes: every route to it that this R has, as functions (q, n) of
# one q, in order of preference: the C entry point of stats under its name
# before R 4.3 and after, each kept only if it gives P(D_1 < 0.9) = 0.8
# (D_1 = max(U, 1 - U)); last, ks.test(exact = TRUE) itself, on a sample whose
# statistic is q. That one returns 1 - P, so it carries P to an absolute
# 1e-16 only.
# base_ks_route: the name of the route base_ks_exact() takes, the first one.
# base_ks_exact(q, n): P(D_n < q) for each element of q, by that route.
base_ks_routes <- local({
  stats_ns <- asNamespace("stats")
  entry_point <- function(name) {
    symbol <- get0(name, envir = stats_ns, inherits = FALSE)
    if (is.null(symbol)) return(NULL)
    route <- function(q, n) .Call(symbol, q, n)
    works <- tryCatch(isTRUE(all.equal(route(0.9, 1L), 0.8)), error = function(e) FALSE)
    if (works) route
  }
  via_test <- function(q, n) {
    if (q >= 1) return(1)
    # D_n >= 1/(2n) for every sample.
    if (q <= 1 / (2 * n)) return(0)
    # The sample 1..n under a null F with F(1) = q and F(i) = (i - 1/2) / n
    # otherwise: its statistic is max(q, 1/n - q, 1/(2n)) = q.
    null_cdf <- function(x) ifelse(x == 1, q, (x - 0.5) / n)
    1 - stats::ks.test(seq_len(n), null_cdf, exact = TRUE)$p.value
  }
  names <- c("C_pKolmogorov2x", "C_pkolmogorov_two_exact")
  routes <- lapply(names, entry_point)
  names(routes) <- paste("stats", names)
  c(Filter(Negate(is.null), routes), list("ks.test(exact = TRUE)" = via_test))
})
base_ks_route <- names(base_ks_routes)[1]
base_ks_exact <- function(q, n) vapply(q, base_ks_routes[[1]], 0, n = n)
