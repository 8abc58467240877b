# Rebuilds one fuzz case from its id, shows the call and runs it in this
# process (so a crash happens here, under a debugger if wanted).
#
#   R_LIBS=build/lib Rscript tools/reliability/fuzz-repro.R <seed:batch:index | limit:k> [--show]
#
# With --show the call is only printed.

script_dir <- local({
  a <- commandArgs(FALSE)
  normalizePath(dirname(sub("^--file=", "", a[grep("^--file=", a)])))
})
source(file.path(script_dir, "fuzz-cases.R"))
suppressPackageStartupMessages(library(Tarvik))
args <- commandArgs(trailingOnly = TRUE)
id <- args[1]
if (startsWith(id, "limit:")) {
  case <- fz_limit_cases()[[as.integer(sub("limit:", "", id))]]
} else {
  exports <- sort(getNamespaceExports("Tarvik"))
  exports <- exports[vapply(exports, function(e) is.function(getExportedValue("Tarvik", e)), TRUE)]
  case <- fz_case(id, exports)
}
cat("case", id, ":", case$label, "\n")
str(case$args, vec.len = 8, list.len = 20)
if (!("--show" %in% args)) {
  value <- tryCatch(fz_run(case), error = function(e) e)
  print(value)
}
