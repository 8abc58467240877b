# Bounded fuzz run of the package: random and adversarial arguments to both
# .Call routines and to every exported function, in batches, each batch in a
# child R process so that a crash is seen, counted and attributed to the call
# that caused it.
#
#   Rscript tools/reliability/fuzz.R
#
# Environment:
#   R_LIBS                  library holding the build under test (plain or sanitized)
#   TARVIK_FUZZ_SEED        base seed (default 20240611); a case is fixed by "seed:batch:index"
#   TARVIK_FUZZ_SECONDS     wall-clock budget of the random batches (default 50)
#   TARVIK_FUZZ_JOBS        child processes run side by side (default: TARVIK_JOBS
#                           or the cores it may run on, at most 4)
#   TARVIK_FUZZ_BATCH       calls per child process (default 250)
#   TARVIK_FUZZ_LIMITS      "all" (default), "none", or a comma list of size-limit cases to run
#   TARVIK_FUZZ_OUT         directory for the results and child logs (default build/reliability/fuzz)
#   TARVIK_FUZZ_COMPARE     "report" (default) or "strict": whether descriptions on which
#                           the two engines disagree only are listed or also fail the run
#   TARVIK_SANITIZER_LOGS   set by san-env.sh when the children run sanitized
#
# A pass: no child dies (a signal, or a non-zero exit, which the children only
# give when something other than an R error ended them), no batch hangs,
# every failed call is an R error with a non-empty message, and (under the
# sanitizers, checked by fuzz.sh) no report. Exits with status 1 otherwise.
# Besides, every accepted description that means a probability is also run
# through the other engine, and disagreements are listed.

script_dir <- local({
  a <- commandArgs(FALSE)
  f <- sub("^--file=", "", a[grep("^--file=", a)])
  normalizePath(dirname(f))
})
source(file.path(script_dir, "fuzz-cases.R"))

env_num <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) as.numeric(v) else default
}
seed <- as.integer(env_num("TARVIK_FUZZ_SEED", 20240611))
seconds <- env_num("TARVIK_FUZZ_SECONDS", 50)
cores <- env_num("TARVIK_JOBS", suppressWarnings(as.numeric(system2("nproc", stdout = TRUE))))
jobs <- as.integer(env_num("TARVIK_FUZZ_JOBS", max(1L, min(4L, cores), na.rm = TRUE)))
batch_size <- as.integer(env_num("TARVIK_FUZZ_BATCH", 250))
out_dir <- Sys.getenv("TARVIK_FUZZ_OUT", file.path("build", "reliability", "fuzz"))
san_logs <- Sys.getenv("TARVIK_SANITIZER_LOGS", "")
sanitized <- nzchar(san_logs)
limit_sel <- Sys.getenv("TARVIK_FUZZ_LIMITS", "all")
strict <- identical(Sys.getenv("TARVIK_FUZZ_COMPARE", "report"), "strict")

unlink(out_dir, recursive = TRUE)
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
rscript <- file.path(R.home("bin"), "Rscript")
child <- file.path(script_dir, "fuzz-child.R")

# Memory cap of a random batch: none of its calls needs more than a few
# hundred megabytes, so an allocation beyond the cap is refused (R sees an
# allocation failure) rather than taking the machine's memory. The sanitizer
# runtime reserves its shadow memory as address space, so there the cap is
# one on the size of a single allocation instead.
cap_mb <- 4096
child_env <- function(capped) {
  if (!sanitized || !capped) return(character(0))
  paste0("ASAN_OPTIONS=", shQuote(paste0(Sys.getenv("ASAN_OPTIONS"),
                                         ":max_allocation_size_mb=", cap_mb)))
}
child_prefix <- function(capped, timeout) {
  cmd <- c("timeout", "-k", "5", timeout)
  if (capped && !sanitized) cmd <- c("prlimit", paste0("--as=", cap_mb * 2^20), "--", cmd)
  cmd
}

# Runs one child; returns list(status, tally or NULL, last started case id).
run_child <- function(child_args, tag, capped, timeout) {
  result <- file.path(out_dir, paste0(tag, ".rds"))
  log <- file.path(out_dir, paste0(tag, ".log"))
  cmd <- c(child_prefix(capped, timeout), rscript, "--vanilla", shQuote(child),
           shQuote(script_dir), child_args, shQuote(result))
  status <- suppressWarnings(system2(cmd[1], cmd[-1], stdout = log, stderr = log,
                                     env = child_env(capped)))
  progress <- paste0(result, ".progress")
  last <- if (file.exists(progress)) readLines(progress, warn = FALSE)[1] else NA_character_
  tally <- if (status == 0 && file.exists(result)) readRDS(result) else NULL
  list(status = status, tally = tally, last = last, log = log)
}

# A failure record: the case, how the child ended, the end of its log.
failure <- function(kind, run, id) {
  tail_log <- if (file.exists(run$log)) tail(readLines(run$log, warn = FALSE), 8) else character(0)
  list(kind = kind, id = id, status = run$status, log = run$log, tail = tail_log)
}

# Runs cases first ... last of batch b (seed "limit": the size-limit cases),
# restarting after a crash or a hang at the case behind the one that ended
# the child.
run_batch <- function(b, last = batch_size, batch_seed = seed, first = 1L, capped = TRUE,
                      timeout = 60) {
  tallies <- list(); failures <- list()
  part <- 0L
  while (first <= last) {
    part <- part + 1L
    run <- run_child(c(batch_seed, b, first, last), sprintf("batch-%s-%05d-%d", batch_seed, b, part),
                     capped = capped, timeout = timeout)
    if (!is.null(run$tally)) { tallies[[length(tallies) + 1]] <- run$tally; break }
    kind <- if (run$status == 124) "timeout" else "crash"
    id <- run$last
    failures[[length(failures) + 1]] <- failure(kind, run, id)
    if (is.na(id)) break  # died outside any call (start-up or exit)
    # Count the calls made before the one that ended the child.
    at <- as.integer(sub(".*:", "", id))
    tallies[[length(tallies) + 1]] <- list(calls = at - first, partial = TRUE)
    first <- at + 1L
  }
  list(tallies = tallies, failures = failures)
}

# The size-limit cases, one child for all of them, each case alone when a
# selection is given.
run_limits <- function(which) {
  if (length(which) == 0) return(list(tallies = list(), failures = list()))
  if (identical(which, seq_along(fz_limit_cases())))
    return(run_batch(0L, max(which), "limit", capped = FALSE, timeout = 300))
  parts <- lapply(which, function(k) run_batch(0L, k, "limit", first = k, capped = FALSE,
                                               timeout = 300))
  list(tallies = do.call(c, lapply(parts, `[[`, "tallies")),
       failures = do.call(c, lapply(parts, `[[`, "failures")))
}

limits <- seq_along(fz_limit_cases())
limits <- switch(limit_sel, all = limits, none = integer(0),
                 as.integer(strsplit(limit_sel, ",", fixed = TRUE)[[1]]))

started <- Sys.time()
deadline <- started + seconds
cat(sprintf("fuzz: seed %d, %d s, %d jobs, %d calls per batch, %s build, %d size-limit cases\n",
            seed, as.integer(seconds), jobs, batch_size,
            if (sanitized) "sanitized" else "plain", length(limits)))

# Worker 0 runs the size-limit cases (gigabytes each, so one at a time); the
# others run random batches until the deadline. Batch numbers are dealt out
# round robin, so the same seed and job count give the same batches.
workers <- parallel::mclapply(0:jobs, function(w) {
  if (w == 0) return(run_limits(limits))
  out <- list(tallies = list(), failures = list())
  b <- w
  repeat {
    if (Sys.time() >= deadline) break
    r <- run_batch(b)
    out$tallies <- c(out$tallies, r$tallies)
    out$failures <- c(out$failures, r$failures)
    b <- b + jobs
  }
  out
}, mc.cores = jobs + 1L, mc.preschedule = FALSE)

broken <- vapply(workers, function(w) inherits(w, "try-error") || is.null(w), TRUE)
if (any(broken)) stop("a fuzz worker failed: ", paste(sapply(workers[broken], as.character), collapse = "; "))
tallies <- do.call(c, lapply(workers, `[[`, "tallies"))
failures <- do.call(c, lapply(workers, `[[`, "failures"))

`%||%` <- function(a, b) if (is.null(a)) b else a
sum_of <- function(field) sum(vapply(tallies, function(t) as.numeric(t[[field]] %||% 0), 0), na.rm = TRUE)
merge_counts <- function(field) {
  all <- unlist(lapply(tallies, `[[`, field))
  if (length(all) == 0) return(integer(0))
  sort(tapply(all, names(all), sum), decreasing = TRUE)
}

calls <- sum_of("calls") + length(failures)
errored <- sum_of("errors")
crashed <- sum(vapply(failures, function(f) f$kind == "crash", TRUE))
hung <- sum(vapply(failures, function(f) f$kind == "timeout", TRUE))
empty <- sum_of("empty_messages")
mismatches <- do.call(c, lapply(tallies, `[[`, "mismatches"))
elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))

by_target <- merge_counts("by_target")
ok_by_target <- merge_counts("ok_by_target")
messages <- merge_counts("messages")
exports <- unique(unlist(lapply(tallies, `[[`, "exports")))
writeLines(sprintf("%7d  %s", messages, names(messages)), file.path(out_dir, "messages.txt"))
saveRDS(list(tallies = tallies, failures = failures), file.path(out_dir, "summary.rds"))

ok_of <- function(t) if (is.na(ok_by_target[t])) 0L else ok_by_target[[t]]
cat(sprintf("calls (of which returned a value): %s\n",
            paste(sprintf("%s %d (%d)", names(by_target), by_target,
                          vapply(names(by_target), ok_of, 0L)), collapse = ", ")))
cat(sprintf("exported functions fuzzed: %s\n",
            if (length(exports)) paste(exports, collapse = ", ") else "none (the package exports none yet)"))
cat(sprintf("%d distinct error messages (with numbers blanked) in %s\n", length(messages),
            file.path(out_dir, "messages.txt")))
for (f in failures) {
  cat(sprintf("%s: case %s, exit status %d, log %s\n", toupper(f$kind), f$id %||% "?", f$status, f$log))
  cat(paste0("    ", f$tail), sep = "\n")
  if (!is.na(f$id)) cat(sprintf("    reproduce: Rscript tools/reliability/fuzz-repro.R %s\n", f$id))
}
if (length(mismatches)) {
  cat(sprintf("%d descriptions where the two engines disagree by more than 1e-9:\n", length(mismatches)))
  for (m in head(mismatches, 10))
    cat(sprintf("    %s  %s: %.17g vs %.17g\n", m$id, m$label, m$value, m$other))
}
if (empty > 0) cat(sprintf("errors with an empty message: %s\n",
                           paste(unlist(lapply(tallies, `[[`, "empty_ids")), collapse = ", ")))
cat(sprintf("fuzz: %d calls run, %d errored, %d crashed, %d hung, %d empty messages, %d engine mismatches (%.0f s)\n",
            as.integer(calls), as.integer(errored), crashed, hung, as.integer(empty),
            length(mismatches), elapsed))
failed <- crashed + hung + empty > 0 || (strict && length(mismatches) > 0)
quit(save = "no", status = if (failed) 1 else 0)
