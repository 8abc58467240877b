# Spreading independent values over the workers of the user's `future` plan.

# lapply(X, FUN, ...) with the same values in the same order, run on the
# workers of the current `future` plan when one with more than one worker is
# set and future.apply is installed, and as plain lapply() otherwise. A plan
# can only have been set when the future package is loaded, so without it
# the check costs one lookup. The values go out in chunks_per_worker chunks
# per worker. The cost of a value often grows along X (a curve over q, a
# series of n), so chunk j takes every chunks-th value from j on: the chunks
# then cost about the same, and each worker gets a few calls, not one tiny
# call each. An error in a worker is re-raised in the caller with its own
# message.
#
# What travels to a worker with each chunk is FUN as shipped_closure() makes
# it, its chunk of X and the values of `...`, in one message: no search for
# globals, and no copy of the package's functions, which the worker takes
# from its own loaded package. Each further object and each message over a
# few kilobytes costs a round trip, and on some socket set-ups a stall of
# tens of milliseconds, before the worker can start.
map_values <- function(X, FUN, ..., chunks_per_worker = 1) {
  if (length(X) > 1L && parallel_plan()) {
    chunks <- future::nbrOfWorkers() * chunks_per_worker
    ordering <- order((seq_along(X) - 1L) %% chunks)
    return(future.apply::future_lapply(
      X, shipped_closure(FUN), ..., future.seed = NULL, future.globals = FALSE,
      future.packages = "Tarvik",
      future.scheduling = structure(chunks_per_worker, ordering = ordering)))
  }
  lapply(X, FUN, ...)
}

# FUN with an environment that holds only what it needs from the frames it
# was made in: the variables of those frames (up to the namespace or the
# global environment that encloses them, the global one included) whose
# names occur in FUN's formals or body, each bound to its value as FUN
# would see it. The new environment's parent is that namespace (or the
# global environment), so FUN finds the package's functions there as it did.
# Any FUN that reads the variables of its frames by their names (not through
# get() or a computed name) computes what it computed before. Its source
# references are dropped.
shipped_closure <- function(FUN) {
  env <- environment(FUN)
  if (is.null(env)) return(FUN)  # a primitive
  top <- topenv(env)
  frames <- list()
  while (!identical(env, top)) {
    frames[[length(frames) + 1L]] <- env
    env <- parent.env(env)
  }
  if (identical(top, globalenv())) frames[[length(frames) + 1L]] <- top
  used <- unique(c(all.names(body(FUN)), unlist(lapply(formals(FUN), all.names))))
  # FUN's own arguments hide the frames' variables of their names; `...` and
  # ..1 of a frame are not variables FUN can read by name.
  used <- setdiff(used[!startsWith(used, "..")], names(formals(FUN)))
  slim <- new.env(parent = top)
  # Innermost frame last, so that its binding of a name wins. A missing
  # argument of a frame has no value to copy, and FUN cannot have read one.
  for (frame in rev(frames)) {
    for (name in used[vapply(used, exists, NA, envir = frame, inherits = FALSE)])
      tryCatch(assign(name, get(name, envir = frame, inherits = FALSE), envir = slim),
               error = function(e) NULL)
  }
  environment(FUN) <- slim
  # Source references would carry the whole source file along.
  utils::removeSource(FUN)
}

# Whether a future plan with more than one worker is in force and
# future.apply can use it.
parallel_plan <- function() {
  isNamespaceLoaded("future") && future::nbrOfWorkers() > 1L &&
    requireNamespace("future.apply", quietly = TRUE)
}
