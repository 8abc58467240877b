# The starting points of the equal-local band search: the table
# equal_local_start in R/band.R. For each n of the table, log(1 - coverage)
# of the two-sided equal-local band with m = exp(w) / n is computed exactly on
# a grid of w spaced 1/2 (1/4 below n = 1000), from where the coverage is
# 1 - exp(q_min) to where it is below 0.04; an interpolating spline of w
# against log(1 - coverage) then gives w at each log(1 - coverage) of the
# table. Prints the table as R code for band.R.
#
#   R_LIBS=build/lib Rscript tools/band-start.R [processes]
#
# About 25 minutes with 11 processes on an AMD EPYC (n = 1e6 takes most of
# it: some 40 probabilities of 30 s each).
suppressPackageStartupMessages(library(Tarvik))
processes <- as.integer(commandArgs(TRUE)[1])
if (is.na(processes)) processes <- 1L

sizes <- round(10^seq(1, 6, by = 0.5))
tails <- c(-0.05, -0.1, -0.2, -0.35, -0.5, -0.7, -1, -1.5, -2, -2.5, -3, -3.5, -4, -5, -6, -7,
           -8, -10, -12, -14, -16)

# log(1 - coverage) at w, for n.
tail_at <- function(w, n) {
  b <- Tarvik:::equal_local_bounds(exp(w) / n, n, "two.sided")
  log1p(-ordstat_prob(b$lower, b$upper))
}

# The grid for one n: from w = 0 down until the tail is below min(tails),
# and up until the coverage is below 0.04 (or m reaches 1).
grid_for <- function(n) {
  step <- if (n < 1000) 0.25 else 0.5
  w <- 0
  y <- tail_at(w, n)
  while (min(y) > min(tails) - 0.3) {
    w <- c(min(w) - step, w)
    y <- c(tail_at(w[1], n), y)
  }
  while (max(y) < log(0.96) && max(w) + step < log(n)) {
    w <- c(w, max(w) + step)
    y <- c(y, tail_at(max(w), n))
  }
  data.frame(n = n, w = w, y = y)
}

grids <- parallel::mclapply(rev(sizes), grid_for, mc.cores = processes)
table <- sapply(rev(grids), function(g) {
  g <- g[order(g$w), ]
  stats::splinefun(g$y, g$w, method = "natural")(tails)
})

cat("equal_local_start <- list(\n")
cat("  log_n = log(c(", paste(sizes, collapse = ", "), ")),\n", sep = "")
cat("  tail = c(", paste(tails, collapse = ", "), "),\n", sep = "")
cat("  w = matrix(c(\n")
rows <- apply(table, 1, function(r) paste(sprintf("%.5f", r), collapse = ", "))
cat(paste0("    ", rows, collapse = ",\n"), "),\n", sep = "")
cat(sprintf("    nrow = %d, byrow = TRUE))\n", length(tails)))
