# One batch of the R-level fuzz run, in a child R process.
#
#   Rscript rfuzz-child.R <dir> <seed> <batch> <first> <last> <result.rds>
#
# Runs cases <first> ... <last> of the batch. Before each call it writes the
# case id to <result.rds>.progress, so that a parent that sees this process
# die knows which call killed it. Each call runs under a time limit
# (TARVIK_RFUZZ_CALL_SECONDS, default 5) and is caught; its ending is one of
#   value      it returned
#   own        an error of the package's own checks: no call (call. = FALSE)
#              and a message that names an argument in backticks
#   user       an error raised by the user's own function (a frame of it is on
#              the stack when it is signalled), or by R matching the arguments
#              of a call of it (the call of `y`, `cdf`, `distribution` or `f`,
#              the names under which the package calls it)
#   limit      the time limit, reaching the caller as R's error
#   matching   R's error for an argument that no formal of the exported
#              function takes ("unused argument"), raised before its code runs
#   foreign    anything else: an error raised with a call by other code (base
#              R, graphics, ggplot2), a condition of length > 1, a user's
#              argument captured by an internal formal, an interrupt
# The summary goes to <result.rds> and the process exits with 0; any other
# ending is a crash.

args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[1], "rfuzz-cases.R"))
suppressPackageStartupMessages(library(Tarvik))
out_file <- args[6]
progress <- paste0(out_file, ".progress")
call_seconds <- as.numeric(Sys.getenv("TARVIK_RFUZZ_CALL_SECONDS", "5"))
grDevices::pdf(NULL)

tally <- list(calls = 0L, endings = integer(0), by_target = integer(0), warnings = 0L,
              foreign = list(), messages = integer(0), limits = character(0))
bump <- function(v, key) { v[key] <- if (is.na(v[key])) 1L else v[key] + 1L; v }
shape <- function(msg) gsub("-?[0-9][0-9.e+-]*", "#", substr(msg, 1, 160))

# Whether a frame of one of the user's functions is on the stack.
in_user_function <- function(user) {
  if (!length(user)) return(FALSE)
  for (k in rev(seq_len(sys.nframe()))) {
    f <- sys.function(k)
    for (u in user) if (identical(f, u)) return(TRUE)
  }
  FALSE
}

# The exported function a case calls first.
target_function <- function(case) {
  name <- if (is.null(case$maker)) case$target else case$maker$target
  getExportedValue("Tarvik", name)
}

run_one <- function(id) {
  writeLines(id, progress)
  case <- rf_case(id)
  tally$calls <<- tally$calls + 1L
  tally$by_target <<- bump(tally$by_target, case$target)
  user_error <- FALSE
  # A time limit can reach the exiting handler wrapped in another package's
  # error (ggplot2 chains the errors of its drawing); the calling handler sees
  # it first, as itself.
  timed_out <- FALSE
  ending <- tryCatch(
    withCallingHandlers({
      setTimeLimit(elapsed = call_seconds, transient = TRUE)
      on.exit(setTimeLimit(), add = TRUE)
      rf_run(case)
      setTimeLimit()
      "value"
    }, error = function(e) {
      if (identical(conditionMessage(e), "reached elapsed time limit")) timed_out <<- TRUE
      user_error <<- inherits(e, "rfuzz_user_error") || in_user_function(case$user)
    }, warning = function(w) {
      tally$warnings <<- tally$warnings + 1L
      invokeRestart("muffleWarning")
    }),
    interrupt = function(e) structure("foreign", why = "an interrupt"),
    error = function(e) {
      setTimeLimit()
      msg <- conditionMessage(e)
      call <- conditionCall(e)
      if (inherits(e, "rfuzz_captured")) structure("foreign", why = msg)
      else if (timed_out || identical(msg, "reached elapsed time limit")) "limit"
      else if (startsWith(msg, "unused argument") && is.call(call) &&
               (identical(call[[1]], target_function(case)) ||
                identical(call[[1]], as.name(case$target)))) "matching"
      else if (user_error || (is.call(call) && is.symbol(call[[1]]) &&
                              as.character(call[[1]]) %in% c("y", "cdf", "distribution", "f") &&
                              length(case$user))) "user"
      else if (is.null(call) && grepl("`", msg, fixed = TRUE)) {
        tally$messages <<- bump(tally$messages, paste0(case$target, ": ", shape(msg)))
        "own"
      } else structure("foreign", why = paste0(msg, " [call: ", paste(deparse(call), collapse = " "), "]"))
    })
  setTimeLimit()
  tally$endings <<- bump(tally$endings, as.character(ending))
  if (identical(ending, "limit")) tally$limits <<- c(tally$limits, id)
  if (identical(as.character(ending), "foreign"))
    tally$foreign[[length(tally$foreign) + 1L]] <<- list(id = id, label = case$label,
                                                         why = attr(ending, "why"))
}

batch <- paste(args[2], args[3], sep = ":")
for (i in seq(as.integer(args[4]), as.integer(args[5]))) run_one(paste(batch, i, sep = ":"))
saveRDS(tally, out_file)
unlink(progress)
quit(save = "no", status = 0)
