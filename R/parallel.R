# Spreading independent values over the workers of the user's `future` plan.

# lapply(X, FUN, ...) with the same values in the same order, run on the
# workers of the current `future` plan when one with more than one worker is
# set and future.apply is installed, and as plain lapply() otherwise. A plan
# can only have been set when the future package is loaded, so without it
# the check costs one lookup. The values go out in about `chunks_per_worker`
# chunks per worker, each of neighbouring values (of similar cost for the
# callers here), so that a worker gets a few calls, not one tiny call each.
# An error in a worker is re-raised in the caller with its own message.
map_values <- function(X, FUN, ..., chunks_per_worker = 2) {
  if (length(X) > 1L && parallel_plan())
    return(future.apply::future_lapply(X, FUN, ..., future.seed = NULL,
                                       future.scheduling = chunks_per_worker,
                                       future.packages = "Tarvik"))
  lapply(X, FUN, ...)
}

# Whether a future plan with more than one worker is in force and
# future.apply can use it.
parallel_plan <- function() {
  isNamespaceLoaded("future") && future::nbrOfWorkers() > 1L &&
    requireNamespace("future.apply", quietly = TRUE)
}
