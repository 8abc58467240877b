# Exact power against simulations of the package's own tests, and its time:
#   R_LIBS=build/lib Rscript --vanilla bench/power.R
# Prints
#   1. the exact power of gof_power() beside the rejection rate of
#      ks_exact_test() / gof_test() on 2*10^4 simulated samples, with the
#      z-score (simulated - exact) / standard error, at n = 50 and 500, for
#      the four statistics against a shift and a scale alternative (the
#      simulations run on TARVIK_BENCH_CORES cores, 4 by default);
#   2. the largest |size - level| for continuous nulls (alt = y);
#   3. the time of one power at n = 1000, of a power curve over 20 values
#      of n up to 1000 and of gof_sample_size() for an answer near n = 10^4,
#      each beside the time that a simulation of the same answer to a
#      standard error of at most 0.0035 (2*10^4 samples a power) takes,
#      measured in the same run on fewer samples and scaled. Times are
#      medians of three rounds, exact and simulated interleaved; run it
#      pinned to one core (taskset -c N) for the timings.
# TARVIK_BENCH_QUICK=1 simulates 2000 samples a cell and times less;
# TARVIK_BENCH_PART=check runs 1 and 2 only, TARVIK_BENCH_PART=time 3 only
# (as in taskset -c 3 env TARVIK_BENCH_PART=time Rscript bench/power.R).

suppressPackageStartupMessages(library(Tarvik))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))
cores <- as.integer(Sys.getenv("TARVIK_BENCH_CORES", "4"))
draws <- if (quick) 2000 else 20000
part <- Sys.getenv("TARVIK_BENCH_PART", "all")

source(file.path("bench", "timing.R"))
print_machine()

statistics <- c("ks", "equal-local", "berk-jones", "higher-criticism")

# Whether the package's own test rejects the null N(0, 1) at level 0.05 for x.
rejects <- function(x, statistic) {
  p <- if (statistic == "ks") ks_exact_test(x, "pnorm")$p.value
       else gof_test(x, "pnorm", statistic = statistic)$p.value
  p <= 0.05
}

# ------------------------------------------------- 1. against simulation ----
if (part != "time") {

alternatives <- list(
  shift = list(`50` = 0.35, `500` = 0.11, cdf = function(q, s) pnorm(q, s),
               draw = function(n, s) rnorm(n, s)),
  scale = list(`50` = 1.3, `500` = 1.08, cdf = function(q, s) pnorm(q, 0, s),
               draw = function(n, s) rnorm(n, 0, s)))
cells <- expand.grid(statistic = statistics, alt = names(alternatives), n = c(50, 500),
                     stringsAsFactors = FALSE)
simulate_cell <- function(k) {
  cell <- cells[k, ]
  a <- alternatives[[cell$alt]]
  s <- a[[as.character(cell$n)]]
  set.seed(1000 + k)
  hits <- 0
  for (r in seq_len(draws)) hits <- hits + rejects(a$draw(cell$n, s), cell$statistic)
  hits / draws
}
t0 <- Sys.time()
simulated <- unlist(parallel::mclapply(seq_len(nrow(cells)), simulate_cell, mc.cores = cores,
                                       mc.preschedule = FALSE))
sim_minutes <- as.numeric(difftime(Sys.time(), t0, units = "mins"))
exact <- vapply(seq_len(nrow(cells)), function(k) {
  cell <- cells[k, ]
  a <- alternatives[[cell$alt]]
  gof_power(cell$n, "pnorm", a$cdf, parameter = a[[as.character(cell$n)]],
            statistic = cell$statistic)$power
}, 0)
se <- sqrt(exact * (1 - exact) / draws)
table1 <- data.frame(n = cells$n, alternative = sprintf("%s %s", cells$alt,
                                                        vapply(seq_len(nrow(cells)), function(k)
                                                          format(alternatives[[cells$alt[k]]][[as.character(cells$n[k])]]), "")),
                     statistic = cells$statistic, exact = exact, simulated = simulated,
                     z = (simulated - exact) / se)
cat(sprintf("1. Exact power and %d simulated samples of the tests' decisions (level 0.05, null N(0, 1);\n", draws))
cat(sprintf("   shift: N(s, 1), scale: N(0, s^2); %.1f minutes on %d cores)\n", sim_minutes, cores))
print(table1, digits = 4, row.names = FALSE)
cat(sprintf("largest |z|: %.2f\n\n", max(abs(table1$z))))

# ------------------------------------------------------------ 2. sizes ----

sizes <- gof_power(c(10, 100, 1000), "pnorm", "pnorm", statistic = statistics, level = c(0.01, 0.05))
cat(sprintf("2. Size with alt = y, continuous null: largest |size - level| %.2e over %d cases\n\n",
            max(abs(sizes$power - sizes$level)), nrow(sizes)))

}

# ------------------------------------------------------------ 3. times ----
if (part != "check") {

elapsed <- function(f) { t0 <- now(); f(); now() - t0 }
# The bands' searches are kept for the session: each exact time starts
# without them.
forget <- function() {
  kept <- asNamespace("Tarvik")$solved_coverage
  rm(list = ls(kept, all.names = TRUE), envir = kept)
}
cold <- function(f) { forget(); elapsed(f) }
# Seconds of a simulated power at n to 2*10^4 samples, from `m` samples.
simulated_power_time <- function(n, statistic, m) {
  x <- lapply(seq_len(m), function(r) rnorm(n, -0.1))
  elapsed(function() for (s in x) rejects(s, statistic)) * 20000 / m
}
rounds <- 3
timing <- list()
record <- function(task, statistic, exact_s, sim_s)
  timing[[length(timing) + 1]] <<- data.frame(task = task, statistic = statistic, exact = exact_s,
                                              simulated = sim_s, ratio = sim_s / exact_s)

curve_n <- seq(50, 1000, by = 50)
m_one <- if (quick) 20 else 100
for (statistic in statistics) {
  one <- sim_one <- curve <- sim_curve <- numeric(rounds)
  for (r in seq_len(rounds)) {
    one[r] <- cold(function() gof_power(1000, "pnorm", function(q) pnorm(q, -0.1),
                                           statistic = statistic))
    sim_one[r] <- simulated_power_time(1000, statistic, m_one)
    curve[r] <- cold(function() gof_power(curve_n, "pnorm", function(q) pnorm(q, -0.1),
                                             statistic = statistic))
    sim_curve[r] <- sum(vapply(curve_n, function(n) simulated_power_time(n, statistic, m_one / 5), 0))
  }
  record("one power, n = 1000", statistic, median(one), median(sim_one))
  record("curve, 20 n up to 1000", statistic, median(curve), median(sim_curve))
}
# An 80% power near n = 10^4: a shift of -0.03 (Kolmogorov-Smirnov: n = 11635), -0.06
# for higher criticism, which sees one side only.
sample_rounds <- if (quick) 1 else rounds
for (statistic in statistics) {
  t <- sim <- numeric(sample_rounds)
  found <- NULL
  for (r in seq_len(sample_rounds)) {
    shift <- if (statistic == "higher-criticism") -0.06 else -0.03
    t[r] <- cold(function() found <<- gof_sample_size(0.8, "pnorm", function(q) pnorm(q, shift),
                                                      statistic = statistic))
    # A simulated search would evaluate the same sample sizes.
    evaluated <- attr(found, "evaluated")[[statistic]]$n
    big <- evaluated[evaluated >= 1000]
    per <- simulated_power_time(found$n, statistic, if (quick) 4 else 20)
    sim[r] <- per * sum(big / found$n) + sum(vapply(evaluated[evaluated < 1000], function(n)
      simulated_power_time(n, statistic, 10), 0))
  }
  record(sprintf("sample size, n = %d", found$n), statistic, median(t), median(sim))
}
# A discrete null, where every n below the crossing is evaluated: a die
# loaded by 15% on its six against a fair one.
die <- stepfun(1:6, c(0, (1:6) / 6))
loaded_p <- c(1, 1, 1, 1, 1, 1.15) / 6.15
loaded <- stepfun(1:6, c(0, cumsum(loaded_p)))
t <- sim <- numeric(sample_rounds)
for (r in seq_len(sample_rounds)) {
  t[r] <- elapsed(function() found <<- gof_sample_size(0.8, die, loaded))
  x <- lapply(seq_len(if (quick) 20 else 100), function(k) sample(1:6, found$n, TRUE, loaded_p))
  per <- elapsed(function() for (s in x) ks_exact_test(s, die)) * 20000 / length(x)
  sim[r] <- per * sum(attr(found, "evaluated")$ks$n) / found$n
}
record(sprintf("sample size, die, n = %d", found$n), "ks", median(t), median(sim))
cat("3. Seconds, exact and by simulation of the same answer (2*10^4 samples a power)\n")
print(do.call(rbind, timing), digits = 3, row.names = FALSE)
}
