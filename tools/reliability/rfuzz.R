# Bounded R-level fuzz run: random and hostile arguments to every exported
# function (rfuzz-cases.R has the table), in batches, each batch in a child
# R process so that a crash is seen, counted and attributed to its call.
#
#   R_LIBS=build/lib Rscript tools/reliability/rfuzz.R
#
# Environment:
#   TARVIK_RFUZZ_SEED          base seed (default 20261225); a case is fixed by "seed:batch:index"
#   TARVIK_RFUZZ_CALLS         calls wanted (default 25000): no batch starts once they are reached
#   TARVIK_RFUZZ_SECONDS       wall-clock budget (default 150): no batch starts after it
#   TARVIK_RFUZZ_JOBS          child processes side by side (default: TARVIK_JOBS or the
#                              cores it may run on, at most 6)
#   TARVIK_RFUZZ_BATCH         calls per child (default 500)
#   TARVIK_RFUZZ_CALL_SECONDS  time limit of one call (default 5)
#   TARVIK_RFUZZ_OUT           directory for results and logs (default build/reliability/rfuzz)
#
# A pass: no child dies, no batch hangs, and no call ends in a foreign error
# (see rfuzz-child.R). Exits with status 1 otherwise. A run that made fewer
# calls than wanted in its time (a slow machine) says so. Each child runs
# with a 4 GB address-space cap.

script_dir <- local({
  a <- commandArgs(FALSE)
  normalizePath(dirname(sub("^--file=", "", a[grep("^--file=", a)])))
})
env_num <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) as.numeric(v) else default
}
seed <- as.integer(env_num("TARVIK_RFUZZ_SEED", 20261225))
wanted <- env_num("TARVIK_RFUZZ_CALLS", 25000)
seconds <- env_num("TARVIK_RFUZZ_SECONDS", 150)
cores <- env_num("TARVIK_JOBS", suppressWarnings(as.numeric(system2("nproc", stdout = TRUE))))
jobs <- as.integer(env_num("TARVIK_RFUZZ_JOBS", max(1L, min(6L, cores), na.rm = TRUE)))
batch_size <- as.integer(env_num("TARVIK_RFUZZ_BATCH", 500))
out_dir <- Sys.getenv("TARVIK_RFUZZ_OUT", file.path("build", "reliability", "rfuzz"))
unlink(out_dir, recursive = TRUE)
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
rscript <- file.path(R.home("bin"), "Rscript")
child <- file.path(script_dir, "rfuzz-child.R")
cap <- paste0("--as=", 4096 * 2^20)

# Runs cases first ... last of batch b, restarting after a crash or a hang
# behind the case that ended the child. Returns list(tallies, failures).
run_batch <- function(b) {
  first <- 1L
  tallies <- list(); failures <- list()
  part <- 0L
  while (first <= batch_size) {
    part <- part + 1L
    tag <- sprintf("batch-%05d-%d", b, part)
    result <- file.path(out_dir, paste0(tag, ".rds"))
    log <- file.path(out_dir, paste0(tag, ".log"))
    status <- suppressWarnings(system2("prlimit", c(cap, "--", "timeout", "-k", "5", "240", rscript,
                                                    "--vanilla", shQuote(child), shQuote(script_dir),
                                                    seed, b, first, batch_size, shQuote(result)),
                                       stdout = log, stderr = log))
    if (status == 0 && file.exists(result)) {
      tallies[[length(tallies) + 1L]] <- readRDS(result)
      break
    }
    progress <- paste0(result, ".progress")
    id <- if (file.exists(progress)) readLines(progress, warn = FALSE)[1] else NA_character_
    failures[[length(failures) + 1L]] <- list(kind = if (status == 124) "hung" else "crash", id = id,
                                              status = status, log = log,
                                              tail = tail(readLines(log, warn = FALSE), 6))
    if (is.na(id)) break
    at <- as.integer(sub(".*:", "", id))
    tallies[[length(tallies) + 1L]] <- list(calls = at - first)
    first <- at + 1L
  }
  list(tallies = tallies, failures = failures)
}

started <- Sys.time()
deadline <- started + seconds
cat(sprintf("rfuzz: seed %d, up to %d calls or %d s, %d jobs, %d calls per batch\n", seed,
            as.integer(wanted), as.integer(seconds), jobs, batch_size))
# Batch numbers are dealt out round robin; a worker stops once the time is
# up or its share of the calls wanted is made.
share <- ceiling(wanted / jobs / batch_size)
workers <- parallel::mclapply(seq_len(jobs), function(w) {
  out <- list(tallies = list(), failures = list())
  b <- w
  for (k in seq_len(share)) {
    if (Sys.time() >= deadline) break
    r <- run_batch(b)
    out$tallies <- c(out$tallies, r$tallies)
    out$failures <- c(out$failures, r$failures)
    b <- b + jobs
  }
  out
}, mc.cores = jobs, mc.preschedule = FALSE)
broken <- vapply(workers, function(w) inherits(w, "try-error") || is.null(w), TRUE)
if (any(broken)) stop("a fuzz worker failed: ", paste(sapply(workers[broken], as.character), collapse = "; "))
tallies <- do.call(c, lapply(workers, `[[`, "tallies"))
failures <- do.call(c, lapply(workers, `[[`, "failures"))

merge_counts <- function(field) {
  all <- unlist(lapply(tallies, `[[`, field))
  if (!length(all)) return(integer(0))
  sort(tapply(all, names(all), sum), decreasing = TRUE)
}
count <- function(v, key) if (is.na(v[key])) 0L else v[[key]]
calls <- sum(vapply(tallies, function(t) as.numeric(t$calls), 0)) + length(failures)
endings <- merge_counts("endings")
by_target <- merge_counts("by_target")
messages <- merge_counts("messages")
foreign <- do.call(c, lapply(tallies, `[[`, "foreign"))
crashed <- sum(vapply(failures, function(f) f$kind == "crash", TRUE))
hung <- sum(vapply(failures, function(f) f$kind == "hung", TRUE))
writeLines(sprintf("%7d  %s", messages, names(messages)), file.path(out_dir, "messages.txt"))
saveRDS(list(tallies = tallies, failures = failures), file.path(out_dir, "summary.rds"))

cat(sprintf("calls by function: %s\n", paste(sprintf("%s %d", names(by_target), by_target), collapse = ", ")))
cat(sprintf("%d distinct messages of the package's checks (numbers blanked) in %s\n", length(messages),
            file.path(out_dir, "messages.txt")))
for (f in failures) {
  cat(sprintf("%s: case %s, exit status %d, log %s\n", toupper(f$kind), f$id, f$status, f$log))
  cat(paste0("    ", f$tail), sep = "\n")
  cat(sprintf("    reproduce: R_LIBS=build/lib Rscript tools/reliability/rfuzz-repro.R %s\n", f$id))
}
if (length(foreign)) {
  why <- vapply(foreign, function(f) substr(f$why, 1, 200), "")
  kinds <- sort(table(gsub("-?[0-9][0-9.e+-]*", "#", why)), decreasing = TRUE)
  cat(sprintf("%d foreign errors, %d kinds; the first case of each:\n", length(foreign), length(kinds)))
  for (k in names(kinds)) {
    f <- foreign[[match(k, gsub("-?[0-9][0-9.e+-]*", "#", why))]]
    cat(sprintf("  %4d x %s: %s\n       reproduce: R_LIBS=build/lib Rscript tools/reliability/rfuzz-repro.R %s\n",
                kinds[[k]], f$label, k, f$id))
  }
}
limits <- unlist(lapply(tallies, `[[`, "limits"))
if (length(limits)) cat(sprintf("calls that reached the time limit: %s\n", paste(head(limits, 10), collapse = ", ")))
elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
cat(sprintf("rfuzz: %d calls, %d crashed, %d hung, %d foreign errors; %d returned, %d refused by the package's checks, %d errors of the user's functions, %d unused arguments, %d time limits (%.0f s)\n",
            as.integer(calls), crashed, hung, length(foreign), count(endings, "value"), count(endings, "own"),
            count(endings, "user"), count(endings, "matching"), count(endings, "limit"), elapsed))
failed <- crashed + hung + length(foreign) > 0
if (calls < wanted) cat(sprintf("rfuzz: only %d of the %d calls wanted were made in %d s\n",
                                as.integer(calls), as.integer(wanted), as.integer(seconds)))
quit(save = "no", status = if (failed) 1 else 0)
