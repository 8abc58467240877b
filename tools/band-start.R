# The starting points of the band searches: the tables in band_start of
# R/band.R. For each n of a table, log(1 - coverage) of the two-sided band
# is computed exactly on a grid of its parameter v, from where the coverage
# is 1 - exp(min(tails)) to where it is below 0.04:
#   equal-local  v = log(n m), m the pointwise level (grid step 1/2, 1/4
#                below n = 1000);
#   berk-jones   v = n M, M the critical value of the statistic (step 1/2);
# an interpolating spline of v against log(1 - coverage) then gives v at each
# log(1 - coverage) of the table. Prints the table as R code for band.R.
#
#   R_LIBS=build/lib Rscript tools/band-start.R equal-local|berk-jones [processes]
#
# About 20 minutes for each with 11 processes on an AMD EPYC (n = 1e6 takes
# most of it: some 40 probabilities of 30 s each).
suppressPackageStartupMessages(library(Tarvik))
args <- commandArgs(TRUE)
statistic <- args[1]
processes <- as.integer(args[2])
if (is.na(processes)) processes <- 1L
stopifnot(statistic %in% c("equal-local", "berk-jones"))

sizes <- round(10^seq(1, 6, by = 0.5))
tails <- c(-0.05, -0.1, -0.2, -0.35, -0.5, -0.7, -1, -1.5, -2, -2.5, -3, -3.5, -4, -5, -6, -7,
           -8, -10, -12, -14, -16)

# log(1 - coverage) at v, for n.
tail_at <- function(v, n) {
  b <- if (statistic == "equal-local") Tarvik:::equal_local_bounds(exp(v) / n, n, "two.sided")
       else Tarvik:::berk_jones_bounds(v / n, n, "two.sided")
  log1p(-ordstat_prob(b$lower, b$upper))
}

# The grid for one n, from v0 on: towards larger tails until the tail is
# below min(tails), and towards smaller until the coverage is below 0.04
# (or the parameter's range ends). The tail rises with v for equal-local and
# falls with it for Berk-Jones.
grid_for <- function(n) {
  el <- statistic == "equal-local"
  step <- if (el && n < 1000) 0.25 else 0.5
  down <- if (el) -step else step
  v <- if (el) 0 else 6
  y <- tail_at(v, n)
  while (min(y) > min(tails) - 0.3) {
    nv <- if (el) min(v) + down else max(v) + down
    v <- c(v, nv); y <- c(y, tail_at(nv, n))
  }
  repeat {
    edge <- if (el) max(v) else min(v)
    nv <- edge - down
    if (max(y) >= log(0.96) || (el && nv >= log(n)) || (!el && nv <= 0)) break
    v <- c(v, nv); y <- c(y, tail_at(nv, n))
  }
  data.frame(n = n, v = v, y = y)
}

grids <- parallel::mclapply(rev(sizes), grid_for, mc.cores = processes)
table <- sapply(rev(grids), function(g) {
  g <- g[order(g$y), ]
  stats::splinefun(g$y, g$v, method = "natural")(tails)
})

cat(sprintf("  \"%s\" = list(\n", statistic))
cat("    log_n = log(c(", paste(sizes, collapse = ", "), ")),\n", sep = "")
cat("    tail = c(", paste(tails, collapse = ", "), "),\n", sep = "")
cat("    v = matrix(c(\n")
rows <- apply(table, 1, function(r) paste(sprintf("%.5f", r), collapse = ", "))
cat(paste0("      ", rows, collapse = ",\n"), "),\n", sep = "")
cat(sprintf("      nrow = %d, byrow = TRUE))\n", length(tails)))
