# Rebuilds one case of the R-level fuzz run from its id, shows the call and
# runs it in this process.
#
#   R_LIBS=build/lib Rscript tools/reliability/rfuzz-repro.R <seed:batch:index> [--show]
#
# With --show the call is only printed.

script_dir <- local({
  a <- commandArgs(FALSE)
  normalizePath(dirname(sub("^--file=", "", a[grep("^--file=", a)])))
})
source(file.path(script_dir, "rfuzz-cases.R"))
suppressPackageStartupMessages(library(Tarvik))
args <- commandArgs(trailingOnly = TRUE)
case <- rf_case(args[1])
cat("case", args[1], ":", case$label, "\n")
str(if (is.null(case$maker)) case$args else list(maker = case$maker$args, args = case$args),
    vec.len = 8, list.len = 20)
if (!("--show" %in% args)) {
  grDevices::pdf(NULL)
  value <- tryCatch(rf_run(case), error = function(e) e)
  print(value)
}
