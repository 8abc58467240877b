# Vectorised calls spread over the workers of a future plan:
#   Rscript bench/parallel.R [WORKERS] [ROUNDS]
# Times pks() over 100 values of q at n = 3e4 with the sequential plan and
# with plan(multisession, workers = WORKERS) (default 8), and checks that they
# give identical values. Peers: parallel::mclapply() over the same values by
# hand (forked workers, one call per value, prescheduled) and
# plan(multicore). Each of ROUNDS rounds (default 3) runs all four one after
# the other, so that each speed-up is a ratio to the sequential run of its
# own round; the tables give medians and ranges. A user's plan starts its
# workers once and they serve every later call, so the timed calls come after
# one call that starts the workers and loads the package on each of them;
# that first call is reported on its own. Also measures what the dispatch
# costs a single call at n = 1e4 under the sequential plan. Prints Markdown
# tables and the load averages, since other processes on the machine change
# the figures. TARVIK_BENCH_QUICK=1 uses n = 1e4 for the curve.

suppressPackageStartupMessages({
  library(Tarvik)
  library(future)
})
args <- commandArgs(TRUE)
workers <- if (length(args) >= 1L) as.integer(args[1]) else 8L
rounds <- if (length(args) >= 2L) as.integer(args[2]) else 3L
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))
n <- if (quick) 1e4 else 3e4
q <- seq(0.5, 2, length.out = 100) / sqrt(n)

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
load_avg <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
loads <- c(start = load_avg())

source(file.path("bench", "timing.R"))

# Start-up: the plan's workers start, and the first call loads the package on
# each of them (2 values per worker give every worker a chunk).
t_start <- elapsed({
  plan(multisession, workers = workers)
  invisible(pks(seq(0.1, 0.2, length.out = 2 * workers), 100))
})
multisession_plan <- plan("list")
# Switches plans without stopping the multisession workers, so that every
# round runs all four ways under the same load on the machine.
use <- function(strategy, ...) plan(strategy, ..., .cleanup = FALSE, .init = FALSE)

t_seq <- t_par <- t_mc <- t_fork <- numeric(rounds)
for (i in seq_len(rounds)) {
  use(sequential)
  t_seq[i] <- elapsed(p_seq <- pks(q, n))
  use(multisession_plan)
  t_par[i] <- elapsed(p_par <- pks(q, n))
  stopifnot(identical(p_seq, p_par))
  t_mc[i] <- elapsed(p_mc <- parallel::mclapply(q, pks, n = n, mc.cores = workers))
  stopifnot(identical(p_seq, unlist(p_mc)))
  use(multicore, workers = workers)
  t_fork[i] <- elapsed(p_fork <- pks(q, n))
  stopifnot(identical(p_seq, p_fork))
  use(multisession_plan)
  loads[sprintf("round %d", i)] <- load_avg()
}
plan(sequential)

# Dispatch overhead under the sequential plan: the check that decides, against
# one call at n = 1e4.
one <- 1.36 / sqrt(1e4)
reps <- 20
t_one <- median(vapply(seq_len(reps), function(i) elapsed(pks(one, 1e4)), 0))
checks <- 1e4
t_check <- elapsed(for (i in seq_len(checks)) Tarvik:::parallel_plan()) / checks

# Speed-ups against the sequential run of the same round, medians and range.
row <- function(what, t) {
  r <- t_seq / t
  sprintf("| %s | %.2f s (%.2f-%.2f) | %.2fx (%.2f-%.2f) |\n",
          what, median(t), min(t), max(t), median(r), min(r), max(r))
}
print_machine()
cat(sprintf("%d rounds, medians (range).\n\n", rounds))
cat(sprintf("pks() over 100 values of q, n = %g, %d workers:\n\n", n, workers))
cat("| run | time | speed-up |\n|---|---|---|\n")
cat(row("sequential plan", t_seq))
cat(row(sprintf("plan(multisession, workers = %d)", workers), t_par))
cat(row(sprintf("mclapply(q, pks, n = n, mc.cores = %d), by hand", workers), t_mc))
cat(row(sprintf("plan(multicore, workers = %d)", workers), t_fork))
cat(sprintf("| sequential / %d (no overhead, no contention) | %.2f s | %.2fx |\n", workers, median(t_seq) / workers, workers))
cat(sprintf("\nStarting the multisession workers and the first call that loads the package on them: %.2f s, once per plan.\n", t_start))
cat(sprintf("Load averages: %s.\n", paste(names(loads), loads, sep = " ", collapse = "; ")))
cat(sprintf("\nSequential plan: deciding costs %.1f us per call, %.4f%% of one pks call at n = 1e4 (%.1f ms).\n",
            t_check * 1e6, 100 * t_check / t_one, t_one * 1e3))
