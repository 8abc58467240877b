# Timing helpers that the benchmark scripts source from the top of the tree.

now <- function() as.numeric(Sys.time())

# Seconds per call of f() and of its peer g(), timed in alternation so that
# a change of load on the machine falls on both: the medians of `reps`
# repeats and the median of their ratios, with the lowest and the highest
# ratio. A repeat runs a call as often as `seconds` allow.
time_pair <- function(f, g, reps = 9, seconds = 0.05) {
  calls <- function(h) {
    t0 <- now(); h(); first <- now() - t0
    max(1L, as.integer(ceiling(seconds / max(first, 1e-7))))
  }
  inner_f <- calls(f); inner_g <- calls(g)
  tf <- tg <- numeric(reps)
  for (r in seq_len(reps)) {
    t0 <- now(); for (i in seq_len(inner_f)) f(); tf[r] <- (now() - t0) / inner_f
    t0 <- now(); for (i in seq_len(inner_g)) g(); tg[r] <- (now() - t0) / inner_g
  }
  r <- tf / tg
  c(ours = median(tf), theirs = median(tg), ratio = median(r), low = min(r), high = max(r))
}

# The median ratio of time_pair() with its range.
ratio_range <- function(t) sprintf("%.2f (%.2f - %.2f)", t[["ratio"]], t[["low"]], t[["high"]])

fmt <- function(t) {
  if (t < 1e-3) sprintf("%.1f us", t * 1e6) else if (t < 1) sprintf("%.2f ms", t * 1e3)
  else sprintf("%.2f s", t)
}

# The processor's model and the number of logical CPUs, e.g.
# "AMD EPYC 7B13, 15 logical CPUs".
machine <- function() {
  cpu <- tryCatch(grep("^model name", readLines("/proc/cpuinfo"), value = TRUE),
                  error = function(e) character())
  sprintf("%s, %d logical CPUs", if (length(cpu)) sub(".*: *", "", cpu[1]) else "unknown CPU",
          parallel::detectCores())
}

# The machine's load average over 1, 5 and 15 minutes, e.g. "2.10 3.05 4.00".
load_average <- function()
  tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
           error = function(e) "unknown")

# The machine, R, the date and the load, as the first lines of a
# benchmark's output when it is run by hand; under bench/suite.R
# (TARVIK_BENCH_SUITE set) the suite says them once for every script.
print_machine <- function() {
  if (nzchar(Sys.getenv("TARVIK_BENCH_SUITE"))) return(invisible())
  cat(sprintf("Machine: %s; %s.\nDate: %s UTC; load average %s.\n\n", machine(), R.version.string,
              format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"), load_average()))
}
