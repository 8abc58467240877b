# Runs every benchmark script once, one after the other, each in a child R
# process, and writes what each prints into its own section of the README,
# between the lines `<!-- begin: NAME -->` and `<!-- end: NAME -->` (a
# section is replaced, never appended; text outside the markers stays; a
# section without markers yet is added at the end), under one header that
# names the machine, R, the compiler, the date and each script's time:
#   Rscript bench/suite.R CPP_DIR README
# from the top of the tree, the package installed where R finds it
# (bench/run.sh calls it after building the C++ programs in CPP_DIR).
# Environment:
#   TARVIK_BENCH_QUICK=1    every script at its smaller sizes; the sections go
#                           into CPP_DIR/README.md, a copy, not into README
#   TARVIK_BENCH_ONLY=a,b   only these scripts (names as in `scripts` below);
#                           the other sections stay as they are
#   TARVIK_BENCH_CPU=k      the core that single-core scripts are pinned to
#                           (default: the last core this process may use)
#   TARVIK_JOBS=k           the cores a multi-core script uses at most
#                           (default: all this process may use)
#   TARVIK_BENCH_TIMEOUT=m  minutes a script may run before it is stopped
#                           (default 30)
# A script that fails or is stopped leaves its section's figures as they
# were, with a first line that says so; the run goes on with the next one.
# Each script's progress messages (its standard error) go to
# CPP_DIR/logs/NAME.log.

args <- commandArgs(TRUE)
cpp_dir <- normalizePath(if (length(args) >= 1) args[1] else "build/bench")
readme <- if (length(args) >= 2) args[2] else file.path("bench", "README.md")
source(file.path("bench", "timing.R"))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))

allowed_cpus <- function() {
  mask <- tryCatch(system2("taskset", c("-cp", Sys.getpid()), stdout = TRUE, stderr = FALSE),
                   error = function(e) character())
  cpu_list <- sub(".*: *", "", mask[length(mask)])
  if (!length(mask) || !grepl("^[0-9,-]+$", cpu_list)) return(integer())
  unlist(lapply(strsplit(cpu_list, ",")[[1]], function(r) {
    ends <- as.integer(strsplit(r, "-")[[1]])
    seq(ends[1], ends[length(ends)])
  }))
}
cpus <- allowed_cpus()
cpu <- Sys.getenv("TARVIK_BENCH_CPU", if (length(cpus)) as.character(max(cpus)) else "")
jobs <- as.integer(Sys.getenv("TARVIK_JOBS", max(1L, length(cpus), parallel::detectCores())))
timeout_min <- as.numeric(Sys.getenv("TARVIK_BENCH_TIMEOUT", "30"))

# The scripts, in the order they run. `runs`: one or more child processes
# whose outputs make the section, each with its arguments, its environment
# and the cores it uses (1: pinned to one core); `fence`: the output is
# plain text, shown as a code block.
run <- function(args = character(), env = character(), cores = 1L)
  list(args = args, env = env, cores = cores, pin = cores == 1L)
scripts <- list(
  bench = list(file = "bench.R", runs = list(run(c(cpp_dir, if (quick) cpp_dir else dirname(readme))))),
  tails = list(file = "tails.R", runs = list(run(file.path(cpp_dir, "onesided_reference")))),
  memory = list(file = "memory.R", runs = list(run())),
  upper_tails = list(file = "upper_tails.R", runs = list(run())),
  discrete = list(file = "discrete.R", runs = list(run())),
  pvalues = list(file = "pvalues.R", runs = list(run())),
  bands = list(file = "bands.R", runs = list(run()), fence = TRUE),
  power = list(file = "power.R", fence = TRUE, runs = list(
    run(env = c("TARVIK_BENCH_PART=check", sprintf("TARVIK_BENCH_CORES=%d", min(4L, jobs))),
        cores = min(4L, jobs)),
    run(env = "TARVIK_BENCH_PART=time"))),
  parallel = list(file = "parallel.R", runs = list(run(c(min(8L, jobs), 5), cores = min(8L, jobs)))))

only <- strsplit(Sys.getenv("TARVIK_BENCH_ONLY"), ",")[[1]]
unknown <- setdiff(only, names(scripts))
if (length(unknown)) stop("TARVIK_BENCH_ONLY names no script: ", paste(unknown, collapse = ", "))
chosen <- if (length(only)) only else names(scripts)

log_dir <- file.path(cpp_dir, "logs")
dir.create(log_dir, showWarnings = FALSE, recursive = TRUE)
if (quick) {
  copy <- file.path(cpp_dir, "README.md")
  if (normalizePath(readme) != normalizePath(copy, mustWork = FALSE))
    file.copy(readme, copy, overwrite = TRUE)
  readme <- copy
}
relative <- function(path) sub(paste0("^", getwd(), "/"), "", path)

stamp <- function() format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")
minutes <- function(s) sprintf("%.1f min", s / 60)

# Runs one child process of a script; returns its output lines, exit status
# and seconds.
run_child <- function(file, r, log) {
  out <- tempfile(fileext = ".md")
  rscript <- file.path(R.home("bin"), "Rscript")
  cmd <- c("timeout", "--kill-after=30", sprintf("%.0f", timeout_min * 60),
           if (r$pin && nzchar(cpu)) c("taskset", "-c", cpu), rscript, "--vanilla",
           file.path("bench", file), r$args)
  env <- c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
           "TARVIK_BENCH_SUITE=1", r$env)
  t0 <- now()
  status <- system2(cmd[1], shQuote(cmd[-1]), stdout = out, stderr = log, env = env)
  list(lines = readLines(out), status = status, seconds = now() - t0)
}

# The lines of README between the markers of `name`, or NULL.
section_of <- function(x, name) {
  a <- which(x == sprintf("<!-- begin: %s -->", name))
  b <- which(x == sprintf("<!-- end: %s -->", name))
  if (length(a) != 1 || length(b) != 1 || b < a) return(NULL)
  list(from = a, to = b, body = x[seq_len(b - a - 1) + a])
}
write_section <- function(name, body) {
  x <- readLines(readme)
  s <- section_of(x, name)
  block <- c(sprintf("<!-- begin: %s -->", name), "", body, "", sprintf("<!-- end: %s -->", name))
  x <- if (is.null(s)) c(x, "", block)
       else c(x[seq_len(s$from - 1)], block, x[seq.int(s$to + 1, length.out = length(x) - s$to)])
  writeLines(x, readme)
}

started <- now()
header <- sprintf("Run of %s%s: %s; %s; %s. Load average before the run: %s.", stamp(),
                  if (quick) " at the smaller sizes (`TARVIK_BENCH_QUICK`)" else "", machine(),
                  R.version.string, system("g++ --version | head -n 1", intern = TRUE),
                  load_average())
pinned <- if (nzchar(cpu)) sprintf("Single-core scripts pinned to CPU %s (`taskset`);", cpu) else
  "No `taskset`: nothing pinned;"
done <- list()
for (name in chosen) {
  s <- scripts[[name]]
  message(sprintf("%s: bench/%s ...", stamp(), s$file))
  log <- file.path(log_dir, paste0(name, ".log"))
  unlink(log)
  load <- load_average()
  begun <- stamp()
  results <- lapply(s$runs, function(r) run_child(s$file, r, log))
  seconds <- sum(vapply(results, `[[`, 0, "seconds"))
  status <- max(vapply(results, `[[`, 0, "status"))
  ok <- status == 0
  outcome <- if (ok) "done" else if (status == 124) "stopped at the time limit" else
    sprintf("failed (exit status %d)", status)
  where <- paste(unique(vapply(s$runs, function(r)
    if (r$pin && nzchar(cpu)) sprintf("pinned to CPU %s", cpu) else sprintf("on %d cores", r$cores),
    "")), collapse = ", then ")
  first <- sprintf("`bench/%s`, run of %s: %s, %s; load average before it: %s.", s$file, begun,
                   minutes(seconds), where, load)
  if (ok) {
    body <- unlist(lapply(results, `[[`, "lines"))
    if (isTRUE(s$fence)) body <- c("```", body, "```")
    write_section(name, c(first, "", body))
  } else {
    old <- section_of(readLines(readme), name)$body
    old <- old[cumsum(nzchar(old)) > 0]
    note <- sprintf("`bench/%s` %s in the run of %s (log: `%s`)", s$file, outcome, begun,
                    relative(log))
    # The earlier run's own first line becomes part of the note; figures stay.
    if (length(old) && startsWith(old[1], "`bench/")) {
      note <- paste0(note, "; the figures below are from its earlier run: ",
                     sub("^.*the figures below are from its earlier run: ", "", old[1]))
      old <- old[-1]
    }
    write_section(name, c(note, old))
  }
  message(sprintf("%s: bench/%s %s in %s", stamp(), s$file, outcome, minutes(seconds)))
  done[[name]] <- c(sprintf("`%s`", s$file), minutes(seconds), outcome)
}

write_section("run", c(
  header, "",
  sprintf("%s %s in all%s. Each section below begins with its script's own line.", pinned,
          minutes(now() - started),
          if (length(only)) " for the scripts below (`TARVIK_BENCH_ONLY`); the other sections are from earlier runs" else ""),
  "",
  "| script | time | outcome |", "|---|---|---|",
  vapply(done, function(d) sprintf("| %s |", paste(d, collapse = " | ")), "")))
message("Sections written to ", readme)
