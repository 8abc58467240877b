# The cost of the upper tail 1 - P and of the logs against the plain call for
# P, on the same description, in one run:
#   R_LIBS=build/lib taskset -c 2 Rscript --vanilla bench/upper_tails.R
# Prints a markdown table (the section "Upper tails and logs" of
# bench/README.md holds its last output). Each row times the direct engine's
# routine with check point 0's lower bound -1 (P, the peer) and with the
# selector of the row, alternately, 9 repeats each; a repeat runs a call as
# often as 0.1 s allow. Times are medians, the ratio is the median of the
# repeats' ratios. TARVIK_BENCH_QUICK=1 leaves out n = 10^4 and 10^5.

suppressPackageStartupMessages(library(Tarvik))

source(file.path("bench", "timing.R"))
call_with <- function(d, selector) {
  lower <- d$lower
  lower[1] <- selector
  function() .Call(Tarvik:::`_Tarvik_compute_prob`, d$n, lower, d$upper, length(lower), d$lengths)
}
print_machine()

ks <- function(c, n, two_sided) c(list(n = n), Tarvik:::ks_description(c / sqrt(n), n, two_sided))
band <- function(n, m, h) {
  t <- (1:m) / (m + 1)
  lo <- floor(n * t - h * sqrt(n)); up <- ceiling(n * t + h * sqrt(n))
  list(n = n, lower = c(-1, pmax(lo, -1), n - 1), upper = c(n + 1, pmin(up, n + 1), n + 1),
       lengths = diff(c(0, t, 1)))
}
cases <- list(
  list("KS two-sided, n = 100, c = 1.36", ks(1.36, 100, TRUE)),
  list("KS two-sided, n = 100, c = 3", ks(3, 100, TRUE)),
  list("KS two-sided, n = 1000, c = 1.36", ks(1.36, 1000, TRUE)),
  list("KS two-sided, n = 1000, c = 3", ks(3, 1000, TRUE)),
  list("KS two-sided, n = 10^4, c = 1.36", ks(1.36, 1e4, TRUE)),
  list("KS two-sided, n = 10^4, c = 3", ks(3, 1e4, TRUE)),
  list("KS one-sided, n = 10^4, c = 1.36", ks(1.36, 1e4, FALSE)),
  list("KS one-sided, n = 10^4, c = 3", ks(3, 1e4, FALSE)),
  list("band n t +- 3 sqrt(n), 99 points, n = 10^5", band(1e5, 99, 3)),
  list("band n t +- 7 sqrt(n), 99 points, n = 10^5", band(1e5, 99, 7)))

if (nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))) cases <- cases[1:4]
rows <- list()
for (cs in cases) {
  d <- cs[[2]]
  plain <- call_with(d, -1)
  upper <- call_with(d, -2)()
  for (what in c("1 - P", "log P", "log(1 - P)")) {
    selector <- c("1 - P" = -2, "log P" = -3, "log(1 - P)" = -4)[[what]]
    t <- time_pair(call_with(d, selector), plain, seconds = 0.1)
    rows[[length(rows) + 1]] <- data.frame(
      description = cs[[1]], m = length(d$lower), `1 - P` = sprintf("%.2g", upper),
      asked = what, time = fmt(t[["ours"]]), `time of P` = fmt(t[["theirs"]]),
      ratio = sprintf("%.2f", t[["ratio"]]), check.names = FALSE)
  }
}
tab <- do.call(rbind, rows)
cat("| ", paste(names(tab), collapse = " | "), " |\n|", strrep("---|", ncol(tab)), "\n", sep = "")
for (i in seq_len(nrow(tab))) cat("| ", paste(unlist(tab[i, ]), collapse = " | "), " |\n", sep = "")
