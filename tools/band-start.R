# The starting points of the band searches: the tables band_start$v of
# R/band.R, on the grid of n and log(1 - coverage) that band_start holds
# (read from the installed package). For each n, log(1 - coverage) of the two-sided band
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
# most of it: some 40 probabilities of 15 to 30 s each).
#
# With "ks": the tables g and c of ks_start in R/band.R, on its grid of s =
# sqrt(n) d: n (limit - log P(D_n >= d)) at n = 10^4 and 10^5 (limit the
# first terms of the tail's expansion, as ks_tail_guess() has them), taken as
# g + c / sqrt(n) and solved for g and c. About a minute.
suppressPackageStartupMessages(library(Tarvik))
args <- commandArgs(TRUE)
statistic <- args[1]
processes <- as.integer(args[2])
if (is.na(processes)) processes <- 1L
stopifnot(statistic %in% c("equal-local", "berk-jones", "ks"))

if (statistic == "ks") {
  s <- Tarvik:::ks_start$s
  k <- 1:20
  scaled <- function(n) unlist(parallel::mclapply(s, function(s) {
    z <- s + 1 / (6 * sqrt(n)) + (s - 1) / (4 * n)
    limit <- log(sum(2 * (-1)^(k - 1) * exp(-2 * k^2 * z^2)))
    n * (limit - pks(s / sqrt(n), n, lower.tail = FALSE, log.p = TRUE))
  }, mc.cores = processes))
  w <- 1 / sqrt(c(1e4, 1e5))
  r4 <- scaled(1e4)
  r5 <- scaled(1e5)
  cn <- (r4 - r5) / (w[1] - w[2])
  g <- r5 - cn * w[2]
  column <- function(name, v, end)
    cat(sprintf("  %s = c(\n", name),
        paste(strwrap(paste(sprintf("%.7g", v), collapse = ", "), 96, prefix = "    "),
              collapse = "\n"), end, "\n", sep = "")
  column("g", g, "),")
  column("c", cn, "))")
  quit(save = "no")
}

# The table's grid, as R/band.R has it.
sizes <- round(exp(Tarvik:::band_start$log_n))
tails <- Tarvik:::band_start$tail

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

cat(sprintf("    \"%s\" = matrix(c(\n", statistic))
rows <- apply(table, 1, function(r) paste(sprintf("%.5f", r), collapse = ", "))
cat(paste0("      ", rows, collapse = ",\n"), "),\n", sep = "")
cat(sprintf("      nrow = %d, byrow = TRUE)\n", length(tails)))
