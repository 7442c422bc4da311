# The example inputs, installed with the package.
example_file <- function(name) system.file("extdata", name, package = "tallyfold", mustWork = TRUE)
example_presences <- function() read.csv(example_file("presences.csv"))$Value
example_areas <- function() read.csv(example_file("areas.csv"))
example_records <- function() read.csv(example_file("occurrences.csv"))

# The results file of a run, as bytes.
results_bytes <- function(x) {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  write_results(x, file)
  readBin(file, "raw", file.size(file))
}
file_bytes <- function(file) readBin(file, "raw", file.size(file))

# The batch program beside the package in the project's build (set by the
# project's test), for a results file written now.
batch_program <- function() {
  program <- Sys.getenv("TALLYFOLD_RUN")
  if (!nzchar(program) || !file.exists(program)) skip("TALLYFOLD_RUN names no tallyfold-run")
  program
}
batch_results <- function(...) {
  out <- tempfile(fileext = ".csv")
  status <- system2(batch_program(), c(..., "--out", out), stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
  on.exit(unlink(out))
  file_bytes(out)
}
