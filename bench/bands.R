# Timings of the exact bands and of the tests on order-statistic bounds:
#   R_LIBS=build/lib Rscript --vanilla bench/bands.R
# Prints, for each case, the median wall-clock time of at least three
# repeats and its ratio to a peer measured in the same run:
#   ordstat_band()   against one ordstat_prob() of the band it returns (so the
#                    ratio is the cost of the search in probability calls);
#   qq_band()        against ordstat_band() at the same n;
#   gof_test()       against ks_exact_test() of the same data.
# TARVIK_BENCH_QUICK=1 leaves out n = 10^4.

suppressPackageStartupMessages(library(Tarvik))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))

now <- function() as.numeric(Sys.time())
# Median seconds per call of f() over `reps` repeats; a call under 0.2 s is
# repeated within each repeat as often as 0.2 s allow.
time_call <- function(f, reps = 3) {
  t0 <- now(); value <- f(); first <- now() - t0
  inner <- if (first < 0.2) max(1L, as.integer(ceiling(0.2 / max(first, 1e-6)))) else 1L
  times <- vapply(seq_len(reps), function(r) {
    t0 <- now()
    for (i in seq_len(inner)) value <- f()
    (now() - t0) / inner
  }, 0)
  list(time = median(times), value = value)
}

cpu <- tryCatch({
  info <- readLines("/proc/cpuinfo")
  sub(".*: ", "", info[grep("^model name", info)[1]])
}, error = function(e) "unknown CPU")
cat(sprintf("Tarvik bands and order-statistic tests; %s, %d cores; %s\n\n", cpu,
            parallel::detectCores(), format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))

rows <- list()
add <- function(what, n, t, peer, t_peer)
  rows[[length(rows) + 1]] <<- data.frame(what = what, n = n, seconds = t, peer = peer,
                                          peer_seconds = t_peer, ratio = t / t_peer)

sizes <- if (quick) c(100, 1000) else c(100, 1000, 1e4)
for (n in sizes) {
  for (type in c("equal-local", "ks")) {
    b <- time_call(function() ordstat_band(n, 0.95, type))
    p <- time_call(function() ordstat_prob(b$value$lower, b$value$upper))
    add(sprintf("ordstat_band(type = \"%s\")", type), n, b$time, "one ordstat_prob()", p$time)
  }
  set.seed(1)
  x <- rnorm(n)
  q <- time_call(function() qq_band(x, qnorm))
  b <- time_call(function() ordstat_band(n, 0.95))
  add("qq_band()", n, q$time, "ordstat_band()", b$time)
}

for (n in c(100, 1000)) {
  set.seed(2)
  x <- rnorm(n)
  k <- time_call(function() ks_exact_test(x, "pnorm"))
  for (st in c("equal-local", "berk-jones", "higher-criticism")) {
    alts <- if (st == "higher-criticism") "greater" else c("two.sided", "greater", "less")
    for (alt in alts) {
      g <- time_call(function() gof_test(x, "pnorm", statistic = st, alternative = alt))
      add(sprintf("gof_test(\"%s\", \"%s\")", st, alt), n, g$time, "ks_exact_test()", k$time)
    }
  }
}

table <- do.call(rbind, rows)
cat(sprintf("%-42s %6s %10s  %-20s %10s %8s\n", "call", "n", "seconds", "peer", "peer s", "ratio"))
for (i in seq_len(nrow(table)))
  with(table[i, ], cat(sprintf("%-42s %6s %10.4f  %-20s %10.4f %8.1f\n", what, format(n), seconds,
                               peer, peer_seconds, ratio)))
