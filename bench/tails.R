# Timings of the distribution functions at small n and of the one-sided law
# at large n, each beside its peer in base R, measured in one run:
#   R_LIBS=build/lib Rscript --vanilla bench/tails.R   (from the top of the tree)
# Prints a markdown table (the section "Tails and small-n overhead" of
# bench/README.md holds its last output). A call and its peer are timed in
# alternation, 9 repeats each; a repeat runs the call as often as 0.05 s
# allow and counts the time per call. Times are medians, the ratio is the
# median of the repeats' ratios.

suppressPackageStartupMessages(library(Tarvik))

source(file.path("bench", "timing.R"))

# Base R's exact two-sided routine, which ks.test(exact = TRUE) calls.
source(file.path("tests", "testthat", "helper-base-ks.R"))
base_exact <- base_ks_routes[[1]]
# Base R's closed-form one-sided distribution function, copied from the body
# of stats:::ks.test.default.
pkolmogorov1x <- function(x, n) {
  if (x <= 0) return(0)
  if (x >= 1) return(1)
  j <- seq.int(from = 0, to = floor(n * (1 - x)))
  1 - x * sum(exp(lchoose(n, j) + (n - j) * log(1 - x - j / n) + (j - 1) * log(x + j / n)))
}

print_machine()

rows <- list()
add <- function(what, peer, f, g) {
  t <- time_pair(f, g)
  rows[[length(rows) + 1]] <<- data.frame(what = what, peer = peer, ours = fmt(t[["ours"]]),
                                          theirs = fmt(t[["theirs"]]), ratio = sprintf("%.2f", t[["ratio"]]))
}

for (n in c(10, 50, 100, 1000)) {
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
for (n in c(1e4, 1e5)) {
  q <- 1.58 / sqrt(n)
  add(sprintf("pks(1.58/sqrt(n), n, \"greater\", lower.tail = FALSE), n = %s", format(n, big.mark = ",")),
      "base R's one-sided closed form",
      function() pks(q, n, "greater", lower.tail = FALSE), function() pkolmogorov1x(q, n))
}
set.seed(1)
x <- rnorm(50)
add("ks_exact_test(x, \"pnorm\"), n = 50", "ks.test(x, \"pnorm\", exact = TRUE)",
    function() ks_exact_test(x, "pnorm"), function() ks.test(x, "pnorm", exact = TRUE))
for (n in c(50, 1000)) {
  add(sprintf("qks(0.95, n), n = %d", n), "base R's exact routine (one evaluation)",
      function() qks(0.95, n), function() base_exact(1.36 / sqrt(n), n))
}

tab <- do.call(rbind, rows)
cat("| call | peer | Tarvik | peer's time | ratio |\n|---|---|---|---|---|\n")
for (i in seq_len(nrow(tab)))
  cat(sprintf("| %s | %s | %s | %s | %s |\n", tab$what[i], tab$peer[i], tab$ours[i], tab$theirs[i],
              tab$ratio[i]))
