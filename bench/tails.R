# Timings of the distribution functions at small n and of the one-sided law
# at large n, each beside its peer in base R, measured in one run:
#   R_LIBS=build/lib Rscript --vanilla bench/tails.R [onesided_reference]
# (from the top of the tree). Prints two markdown tables (the section "Tails
# and small-n overhead" of bench/README.md holds its last output). A call
# and its peer are timed in alternation, 9 repeats each; a repeat runs the
# call as often as 0.05 s allow and counts the time per call. Times are
# medians, the ratio is the median of the repeats' ratios, with their
# lowest and highest. The one-sided upper tail at n = 10^5, 10^6 and 10^7
# is timed against base R's plain sum in 7 alternating repeats, and, when
# the path of the program built from bench/onesided_reference.cpp is given
# (make bench builds it in build/bench), both are compared with its 113-bit
# sums (about a minute at n = 10^7). TARVIK_BENCH_QUICK=1 leaves out n = 1000
# and n = 10^7.

suppressPackageStartupMessages(library(Tarvik))

source(file.path("bench", "timing.R"))

# Base R's exact two-sided routine, which ks.test(exact = TRUE) calls.
source(file.path("tests", "testthat", "helper-base-ks.R"))
base_exact <- base_ks_routes[[1]]
# Base R's closed-form one-sided upper tail P(D_n^+ >= x), the sum inside
# the one-sided distribution function in the body of stats:::ks.test.default.
base_onesided_upper <- function(x, n) {
  j <- seq.int(from = 0, to = floor(n * (1 - x)))
  x * sum(exp(lchoose(n, j) + (n - j) * log(1 - x - j / n) + (j - 1) * log(x + j / n)))
}
reference <- commandArgs(trailingOnly = TRUE)[1]
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))

print_machine()

rows <- list()
add <- function(what, peer, f, g) {
  t <- time_pair(f, g)
  rows[[length(rows) + 1]] <<- data.frame(what = what, peer = peer, ours = fmt(t[["ours"]]),
                                          theirs = fmt(t[["theirs"]]), ratio = ratio_range(t))
}

for (n in c(10, 50, 100, if (!quick) 1000)) {
  q <- 1.36 / sqrt(n)
  add(sprintf("pks(1.36/sqrt(n), n), n = %d", n), "base R's exact routine",
      function() pks(q, n), function() base_exact(q, n))
}
# The engine call alone, on the description pks() builds: what of pks()'s
# time is the compiled engine and what is R code.
for (n in c(10, 50, 100)) {
  q <- 1.36 / sqrt(n)
  d <- Tarvik:::ks_description(q, n, TRUE)
  m <- length(d$lower)
  direct <- Tarvik:::`_Tarvik_compute_prob`
  add(sprintf("the direct routine's .Call alone, n = %d", n), "base R's exact routine",
      function() .Call(direct, as.integer(n), d$lower, d$upper, m, d$lengths),
      function() base_exact(q, n))
}
for (n in c(10, 100)) {
  q <- 1.36 / sqrt(n)
  add(sprintf("pks(1.36/sqrt(n), n, lower.tail = FALSE), n = %d", n), "base R's exact routine",
      function() pks(q, n, lower.tail = FALSE), function() base_exact(q, n))
}
set.seed(1)
x <- rnorm(50)
add("ks_exact_test(x, \"pnorm\"), n = 50", "ks.test(x, \"pnorm\", exact = TRUE)",
    function() ks_exact_test(x, "pnorm"), function() ks.test(x, "pnorm", exact = TRUE))
for (n in c(50, if (!quick) 1000)) {
  add(sprintf("qks(0.95, n), n = %d", n), "base R's exact routine (one evaluation)",
      function() qks(0.95, n), function() base_exact(1.36 / sqrt(n), n))
}

tab <- do.call(rbind, rows)
cat("| call | peer | Tarvik | peer's time | ratio (lowest - highest) |\n|---|---|---|---|---|\n")
for (i in seq_len(nrow(tab)))
  cat(sprintf("| %s | %s | %s | %s | %s |\n", tab$what[i], tab$peer[i], tab$ours[i], tab$theirs[i],
              tab$ratio[i]))

# The one-sided upper tail at large n against base R's plain sum, 7 rounds
# in alternation; the relative errors against the 113-bit sum where its
# program is given.
rel_error <- function(x, log_ref) abs(x / exp(log_ref) - 1)
cat("\n| pks(1.58/sqrt(n), n, \"greater\", lower.tail = FALSE) | Tarvik | base R's plain sum |",
    "ratio: median (lowest - highest) | relative error: Tarvik | base R |\n|---|---|---|---|---|---|\n")
for (n in c(1e5, 1e6, if (!quick) 1e7)) {
  q <- 1.58 / sqrt(n)
  t <- time_pair(function() pks(q, n, "greater", lower.tail = FALSE),
                 function() base_onesided_upper(q, n), reps = 7)
  err <- c("-", "-")
  if (!is.na(reference)) {
    line <- system2(reference, c(format(n, scientific = FALSE), sprintf("%.17g", q)), stdout = TRUE)
    log_ref <- as.numeric(strsplit(line, " ")[[1]][3])
    err <- sprintf("%.1e", c(rel_error(pks(q, n, "greater", lower.tail = FALSE), log_ref),
                             rel_error(base_onesided_upper(q, n), log_ref)))
  }
  cat(sprintf("| n = %s | %s | %s | %s | %s | %s |\n", format(n, big.mark = ",", scientific = FALSE),
              fmt(t[["ours"]]), fmt(t[["theirs"]]), ratio_range(t), err[1], err[2]))
}
