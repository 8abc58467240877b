# Timings of ks_exact_test() against nulls with atoms, and of its own R
# overhead at a small n; prints markdown tables for bench/README.md:
#   R_LIBS=build/lib Rscript bench/discrete.R
# Every time is the median of five repeats; a repeat of a call that takes
# less than 0.2 s runs it as often as 0.2 s allow and counts the time per
# call. The package must be installed where R finds it. TARVIK_BENCH_QUICK=1
# takes the 10-point null at n = 10^4 and leaves out the largest n.

suppressPackageStartupMessages(library(Tarvik))
source(file.path("bench", "timing.R"))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))

time_call <- function(f, reps = 5) {
  t0 <- now(); value <- f(); first <- now() - t0
  if (reps == 1L) return(list(time = first, value = value))
  inner <- if (first < 0.2) max(1L, as.integer(ceiling(0.2 / max(first, 1e-6)))) else 1L
  times <- numeric(reps)
  for (r in seq_len(reps)) {
    t0 <- now()
    for (i in seq_len(inner)) value <- f()
    times[r] <- (now() - t0) / inner
  }
  list(time = median(times), value = value)
}
fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE)

# P(statistic >= observed) for a discrete law with probabilities p at its
# atoms, by the binomial recursion over the categories in plain R (the
# peer): given c counts at or below atom j-1, the count in category j is
# binomial with n - c trials. A count G at atom j with cumulative
# probability F_j passes when |G/n - F_j| is below the observed d by more
# than 1e-12 (the test's own rule for ties).
recursion_p <- function(n, p, d, alternative) {
  Fj <- cumsum(p)
  prob <- c(1, rep(0, n))
  G <- 0:n
  for (j in seq_along(p)[-length(p)]) {
    q <- min(1, p[j] / (1 - Fj[j] + p[j]))
    nxt <- numeric(n + 1)
    for (c in which(prob > 0) - 1) {
      k <- 0:(n - c)
      nxt[c + k + 1] <- nxt[c + k + 1] + prob[c + 1] * dbinom(k, n - c, q)
    }
    gap <- G / n - Fj[j]
    lim <- d - 1e-12
    prob <- nxt * switch(alternative, two.sided = abs(gap) < lim, greater = gap < lim,
                         less = -gap < lim)
  }
  1 - sum(prob)
}

print_machine()

# ------------------------------------------ a 10-point null at n = 10^5 ----

n <- if (quick) 1e4 else 1e5
p <- dbinom(0:9, 9, 0.5)
null <- stepfun(0:9, c(0, cumsum(p)))
set.seed(2026)
samples <- list("from the null" = rbinom(n, 9, 0.5), "shifted, Binomial(9, 0.499)" = rbinom(n, 9, 0.499))
u <- runif(n)
continuous <- time_call(function() ks_exact_test(u, "punif"))

cat(sprintf("### A 10-point null, Binomial(9, 1/2) as a step function, n = %s\n\n", fmt_n(n)))
cat("Peers: the binomial recursion over the categories in plain R (exact too, the tests' reference;",
    "one call, two-sided only);",
    "ks_exact_test() against a continuous null at the same n (`punif`, two-sided,",
    sprintf("%s).\n\n", fmt(continuous$time)))
cat("| sample | alternative | statistic | p-value | auto | direct | fft | recursion | auto / recursion | auto / continuous | \\|auto - recursion\\| |\n")
cat("|---|---|---|---|---|---|---|---|---|---|---|\n")
worst <- 0
for (s in names(samples)) for (alternative in c("two.sided", "less", "greater")) {
  x <- samples[[s]]
  auto <- time_call(function() ks_exact_test(x, null, alternative = alternative))
  direct <- time_call(function() ks_exact_test(x, null, alternative = alternative, engine = "direct"))
  fft <- time_call(function() ks_exact_test(x, null, alternative = alternative, engine = "fft"))
  d <- auto$value$statistic[[1]]
  rec <- if (alternative == "two.sided") time_call(function() recursion_p(n, p, d, alternative), reps = 1)
         else list(time = NA, value = NA)
  worst <- max(worst, auto$time)
  cat(sprintf("| %s | %s | %.3g | %.6g | %s | %s | %s | %s | %s | %.4f | %s |\n", s, alternative, d,
              auto$value$p.value, fmt(auto$time), fmt(direct$time), fmt(fft$time),
              if (is.na(rec$time)) "" else fmt(rec$time),
              if (is.na(rec$time)) "" else sprintf("%.2g", auto$time / rec$time),
              auto$time / continuous$time,
              if (is.na(rec$time)) "" else sprintf("%.1e", abs(auto$value$p.value - rec$value))))
}
cat(sprintf("\nTarget: at most 2 s at n = 10^5 with a 10-point null; slowest %s: %s.\n\n",
            fmt(worst), if (worst <= 2) "met" else "not met"))

# ----------------------------------- accuracy of one long step: a coin ----

cat("### Accuracy at large n: a fair coin, one check point at 1/2\n\n")
cat("The p-value P(|N - n/2| >= k) of n/2 + k zeros, k = 0.8 sqrt(n), against `2 pbinom(n/2 - k, n, 1/2)`.",
    "The single step has Poisson mean n/2, where the engines' Poisson terms lose",
    "accuracy; a 10-point null at n = 10^5 has steps of means up to 2.5 * 10^4.\n\n")
cat("| n | p-value | pbinom reference | difference | relative |\n|---|---|---|---|---|\n")
coin <- stepfun(c(0, 1), c(0, 0.5, 1))
for (m in c(1e3, 1e4, 1e5, if (!quick) 1e6)) {
  k <- round(0.8 * sqrt(m))
  r <- ks_exact_test(rep(c(0, 1), c(m / 2 + k, m / 2 - k)), coin)$p.value
  ref <- 2 * pbinom(m / 2 - k, m, 0.5)
  cat(sprintf("| %s | %.15f | %.15f | %.1e | %.1e |\n", fmt_n(m), r, ref, r - ref, (r - ref) / ref))
}
cat("\n")

# ------------------------------------------------ a mixed null ----

cat("### A mixed null: 30% at 0, else exponential\n\n")
cat("Peer: ks_exact_test() against the continuous exponential null at the same n.\n\n")
cat("| n | mixed | continuous | mixed / continuous |\n|---|---|---|---|\n")
mixed <- function(q) ifelse(q < 0, 0, 0.3 + 0.7 * pexp(q))
for (m in c(1e3, 1e4)) {
  x <- ifelse(runif(m) < 0.3, 0, rexp(m))
  a <- time_call(function() ks_exact_test(x, mixed, atoms = 0))
  xe <- rexp(m)
  b <- time_call(function() ks_exact_test(xe, "pexp"))
  cat(sprintf("| %s | %s | %s | %.2f |\n", fmt_n(m), fmt(a$time), fmt(b$time), a$time / b$time))
}
cat("\n")

# ------------------------------------- a mixed null, one-sided tests ----

cat("### A mixed null, one-sided: 30% at 0, else exponential\n\n")
cat("Peer: ks_exact_test() against the continuous exponential null at the same n and",
    "alternative, timed in alternating rounds (medians of nine).\n\n")
cat("| n | alternative | mixed | continuous | mixed / continuous |\n|---|---|---|---|---|\n")
for (m in c(1e4, if (!quick) 1e5)) for (alternative in c("greater", "less")) {
  set.seed(m)
  x <- ifelse(runif(m) < 0.3, 0, rexp(m))
  xe <- rexp(m)
  ta <- tb <- numeric(9)
  for (r in 1:9) {
    tb[r] <- time_call(function() suppressWarnings(ks_exact_test(xe, "pexp", alternative = alternative)), 1)$time
    ta[r] <- time_call(function() suppressWarnings(ks_exact_test(x, mixed, atoms = 0, alternative = alternative)), 1)$time
  }
  cat(sprintf("| %s | %s | %s | %s | %.2f |\n", fmt_n(m), alternative, fmt(median(ta)),
              fmt(median(tb)), median(ta) / median(tb)))
}
cat("\n")

# --------------------------------------------- overhead at n = 50 ----

cat("### Small samples, n = 50: ks_exact_test() against base R's exact test\n\n")
cat("Peer: `ks.test(x, \"pnorm\", exact = TRUE)`. `pks()` alone is the part of ks_exact_test()",
    "that computes the p-value; the rest is its own R code.\n\n")
set.seed(50)
x <- rnorm(50)
die <- stepfun(1:6, c(0, (1:6) / 6))
throws <- sample(1:6, 50, replace = TRUE)
base <- time_call(function() ks.test(x, "pnorm", exact = TRUE))
rows <- list(
  "ks.test(x, \"pnorm\", exact = TRUE)" = base,
  "ks_exact_test(x, \"pnorm\")" = time_call(function() ks_exact_test(x, "pnorm")),
  "pks(D, 50, lower.tail = FALSE)" = time_call(function() pks(0.1, 50, lower.tail = FALSE)),
  "ks_exact_test(throws, die), a discrete null" = time_call(function() ks_exact_test(throws, die)))
cat("| call | time | ratio to ks.test |\n|---|---|---|\n")
for (r in names(rows))
  cat(sprintf("| `%s` | %s | %.2f |\n", r, fmt(rows[[r]]$time), rows[[r]]$time / base$time))
own <- rows[[2]]$time - rows[[3]]$time
cat(sprintf("\nks_exact_test()'s own R code at n = 50: about %s (%.2f of ks.test's whole time).\n",
            fmt(own), own / base$time))
