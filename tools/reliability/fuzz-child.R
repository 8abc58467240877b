# One batch of the fuzz run, in a child R process.
#
#   Rscript fuzz-child.R <dir> <seed> <batch> <first> <last> <result.rds>
#
# Runs cases <first> ... <last> of the batch; with <seed> "limit", the
# size-limit cases of that range instead (the batch number is ignored).
# Before each call it writes the case id to <result.rds>.progress, so that a
# parent that sees this process die knows which call killed it. Every call is
# caught: a value, an R error (its class and message are recorded) or a
# warning. The summary goes to <result.rds> and the process exits with 0; any
# other ending is a crash.

args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
source(file.path(dir, "fuzz-cases.R"))
suppressPackageStartupMessages(library(Tarvik))

limit_mode <- identical(args[2], "limit")
out_file <- args[6]
progress <- paste0(out_file, ".progress")
exports <- sort(getNamespaceExports("Tarvik"))
exports <- exports[vapply(exports, function(e) is.function(getExportedValue("Tarvik", e)), TRUE)]

# Error messages are tallied with their numbers blanked, so that one refusal
# with many given values counts as one kind.
shape <- function(msg) gsub("-?[0-9][0-9.e+-]*", "#", substr(msg, 1, 200))

tally <- list(calls = 0L, ok = 0L, errors = 0L, empty_messages = 0L, warnings = 0L,
              by_target = integer(0), ok_by_target = integer(0), messages = integer(0), empty_ids = character(0),
              mismatches = list())
bump <- function(v, key) { v[key] <- if (is.na(v[key])) 1L else v[key] + 1L; v }

# Both engines must give the same probability for a description that both
# accept and that means a probability: whole bounds, finite non-negative
# lengths, check point 0's lower bound -1 (P itself, not one of the other
# results it selects) and a last check point that admits exactly n. (The FFT
# engine does not read the last lower bound; with it at n - 1 the two agree.)
compare_engines <- function(case, value) {
  if (!(case$target %in% names(fz_routines))) return(compare_export_engines(case, value))
  if (!is.double(value) || length(value) != 1) return()
  a <- case$args
  n <- fz_as_count(a[[1]]); m <- fz_as_count(a[[4]])
  if (is.na(n) || is.na(m) || m < 2 || !is.double(a[[5]]) || length(a[[5]]) < m - 1) return()
  len <- a[[5]][seq_len(m - 1)]
  if (any(!is.finite(len) | len < 0)) return()
  if (!identical(a[[2]][m] == n - 1 && a[[3]][m] == n + 1 && a[[2]][1] == -1, TRUE)) return()
  other <- if (case$target == "direct") "fft" else "direct"
  alt <- tryCatch(suppressWarnings(fz_run(modifyList(case, list(target = other)))),
                  error = function(e) NULL)
  if (!is.double(alt) || length(alt) != 1) return()
  if (!isTRUE(all.equal(value, alt, tolerance = 1e-9, scale = 1))) {
    tally$mismatches[[length(tally$mismatches) + 1]] <<-
      list(id = case$id, label = case$label, value = value, other = alt)
  }
}

# The id is on disk before the case is even drawn.
# Through an exported function: a call that succeeded with one engine must
# give the same numbers with the other.
compare_export_engines <- function(case, value) {
  engine <- case$args$engine
  if (!is.character(engine) || length(engine) != 1 || !(engine %in% c("auto", "direct", "fft"))) return()
  numbers <- function(v) if (inherits(v, "htest")) v$p.value else v
  run_with <- function(e) tryCatch(suppressWarnings(numbers(fz_run(
    modifyList(case, list(args = modifyList(case$args, list(engine = e))))))), error = function(err) NULL)
  a <- run_with("direct"); b <- run_with("fft")
  if (!is.double(a) || !is.double(b) || length(a) != length(b)) return()
  if (!isTRUE(all.equal(as.vector(a), as.vector(b), tolerance = 1e-9, scale = 1))) {
    tally$mismatches[[length(tally$mismatches) + 1]] <<-
      list(id = case$id, label = case$label, value = a[1], other = b[1])
  }
}

run_one <- function(id, make_case) {
  writeLines(id, progress)
  case <- make_case()
  tally$calls <<- tally$calls + 1L
  tally$by_target <<- bump(tally$by_target, case$target)
  value <- withCallingHandlers(
    tryCatch(fz_run(case), error = function(e) e),
    warning = function(w) {
      tally$warnings <<- tally$warnings + 1L
      invokeRestart("muffleWarning")
    })
  if (inherits(value, "error")) {
    tally$errors <<- tally$errors + 1L
    msg <- conditionMessage(value)
    if (!nzchar(trimws(msg))) {
      tally$empty_messages <<- tally$empty_messages + 1L
      tally$empty_ids <<- c(tally$empty_ids, case$id)
    }
    tally$messages <<- bump(tally$messages, paste0(case$target, ": ", shape(msg)))
  } else {
    tally$ok <<- tally$ok + 1L
    tally$ok_by_target <<- bump(tally$ok_by_target, case$target)
    compare_engines(case, value)
  }
}

for (i in seq(as.integer(args[4]), as.integer(args[5]))) {
  if (limit_mode) {
    id <- paste0("limit:", i)
    run_one(id, function() c(fz_limit_cases()[[i]], list(id = id)))
  } else {
    id <- paste(args[2], args[3], i, sep = ":")
    run_one(id, function() fz_case(id, exports))
  }
}
tally$exports <- exports
saveRDS(tally, out_file)
unlink(progress)
quit(save = "no", status = 0)
