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
map_values <- function(X, FUN, ..., chunks_per_worker = 1) {
  if (length(X) > 1L && parallel_plan()) {
    chunks <- future::nbrOfWorkers() * chunks_per_worker
    ordering <- order((seq_along(X) - 1L) %% chunks)
    return(future.apply::future_lapply(
      X, FUN, ..., future.seed = NULL, future.packages = "Tarvik",
      future.scheduling = structure(chunks_per_worker, ordering = ordering)))
  }
  lapply(X, FUN, ...)
}

# Whether a future plan with more than one worker is in force and
# future.apply can use it.
parallel_plan <- function() {
  isNamespaceLoaded("future") && future::nbrOfWorkers() > 1L &&
    requireNamespace("future.apply", quietly = TRUE)
}
