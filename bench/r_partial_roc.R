# partial_roc() from R against tallyfold-run on the same class tables, 1000
# passes, side by side: medians of several runs of each, taken in turns, and
# their ratio. The R call is timed inside a running R session, the program as
# a child of bash (its start, its reading of the two files and its results
# file included; the R call writes its results file too).
#
#   Rscript bench/r_partial_roc.R --program build/tallyfold-run \
#       [--library build/r-library] [--runs 7] [--threads 0]
#
# The inputs: K classes 0..K-1 with 1000 to 4999 cells each, N presence
# points whose classes favour the high end, drawn with a fixed seed.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else args[at + 1]
}
program <- normalizePath(option("--program", "build/tallyfold-run"), mustWork = TRUE)
library_path <- option("--library", "build/r-library")
runs <- as.integer(option("--runs", "7"))
threads <- option("--threads", "0")
if (dir.exists(library_path)) .libPaths(c(normalizePath(library_path), .libPaths()))
suppressMessages(library(tallyfold))

folder <- tempfile("r-bench-")
dir.create(folder)
on.exit(unlink(folder, recursive = TRUE))

inputs <- function(points, classes) {
  set.seed(20261222)
  areas <- data.frame(class = 0:(classes - 1), pixels = 1000 + sample.int(4000, classes, replace = TRUE) - 1)
  presences <- pmin(floor(classes * sqrt(runif(points))), classes - 1)
  files <- c(presences = file.path(folder, sprintf("presences-%d-%d.csv", points, classes)),
             areas = file.path(folder, sprintf("areas-%d-%d.csv", points, classes)))
  write.csv(data.frame(Id = seq_len(points), Class = presences), files[["presences"]], row.names = FALSE)
  write.csv(data.frame(Class = areas$class, Pixels = areas$pixels), files[["areas"]], row.names = FALSE)
  list(presences = presences, areas = areas, files = files)
}

program_seconds <- function(input, out) {
  command <- sprintf("TIMEFORMAT=%%R; { time %s --presences %s --areas %s --out %s --seed 1 --iterations 1000 %s >/dev/null 2>&1 ; } 2>&1",
                     shQuote(program), shQuote(input$files[["presences"]]), shQuote(input$files[["areas"]]),
                     shQuote(out), if (threads == "0") "" else paste("--threads", threads))
  as.numeric(system2("bash", c("-c", shQuote(command)), stdout = TRUE))
}

r_seconds <- function(input) {
  started <- proc.time()[["elapsed"]]
  x <- partial_roc(presences = input$presences, areas = input$areas, seed = 1, iterations = 1000,
                   threads = as.integer(threads))
  list(seconds = proc.time()[["elapsed"]] - started, result = x)
}

cat(sprintf("%-14s %12s %12s %8s\n", "(points, K)", "program s", "partial_roc s", "ratio"))
for (size in list(c(1000, 1000), c(1000, 100000))) {
  input <- inputs(size[1], size[2])
  program_times <- numeric(runs)
  r_times <- numeric(runs)
  for (i in seq_len(runs)) {
    out <- file.path(folder, sprintf("results-%d.csv", i))
    program_times[i] <- program_seconds(input, out)
    timed <- r_seconds(input)
    r_times[i] <- timed$seconds
    if (i == 1) {
      # The same numbers: the R call's results file is the program's.
      mine <- file.path(folder, "mine.csv")
      write_results(timed$result, mine)
      if (!identical(readBin(mine, "raw", file.size(mine)), readBin(out, "raw", file.size(out)))) {
        stop("the results files differ at ", size[1], " points and ", size[2], " classes")
      }
      unlink(mine)
    }
    unlink(out)
  }
  cat(sprintf("%-14s %12.4f %12.4f %8.3f\n", sprintf("(%d, %d)", size[1], size[2]), median(program_times),
              median(r_times), median(r_times) / median(program_times)))
}
