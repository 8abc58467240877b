# Vectorised calls spread over the workers of a future plan:
#   Rscript bench/parallel.R [WORKERS]
# Times pks() over 100 values of q at n = 3e4 with the sequential plan and with
# plan(multisession, workers = WORKERS) (default 8), in the same run, checks
# that both give identical values, and measures what the dispatch costs a
# single call at n = 1e4 under the sequential plan. Prints a Markdown table.
# TARVIK_BENCH_QUICK=1 uses n = 1e4 for the curve.

suppressPackageStartupMessages({
  library(Tarvik)
  library(future)
})
args <- commandArgs(TRUE)
workers <- if (length(args)) as.integer(args[1]) else 8L
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))
n <- if (quick) 1e4 else 3e4
q <- seq(0.5, 2, length.out = 100) / sqrt(n)

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

cpu <- sub(".*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
cores <- parallel::detectCores()

plan(sequential)
t_seq <- elapsed(p_seq <- pks(q, n))

plan(multisession, workers = workers)
invisible(pks(q[1:workers], 100))  # start the workers and load the package on them
t_par <- elapsed(p_par <- pks(q, n))
plan(sequential)
stopifnot(identical(p_seq, p_par))

# Dispatch overhead under the sequential plan: the check that decides, against
# one call at n = 1e4.
one <- 1.36 / sqrt(1e4)
reps <- 20
t_one <- median(vapply(seq_len(reps), function(i) elapsed(pks(one, 1e4)), 0))
checks <- 1e4
t_check <- elapsed(for (i in seq_len(checks)) Tarvik:::parallel_plan()) / checks

cat(sprintf("CPU: %s, %d cores; %s\n\n", cpu, cores, format(Sys.Date())))
cat("| case | sequential | multisession | speed-up |\n|---|---|---|---|\n")
cat(sprintf("| pks, 100 values of q, n = %g, %d workers | %.2f s | %.2f s | %.2fx |\n",
            n, workers, t_seq, t_par, t_seq / t_par))
cat(sprintf("\nSequential plan: deciding costs %.1f us per call, %.4f%% of one pks call at n = 1e4 (%.1f ms).\n",
            t_check * 1e6, 100 * t_check / t_one, t_one * 1e3))
