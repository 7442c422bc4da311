# Bad input is an R error that names the argument and what is wrong.

test_that("bad arguments are refused with the argument named", {
  p <- example_presences()
  a <- example_areas()
  cases <- list(
    list(quote(partial_roc(presences = c(1, NA, 3), areas = a)), "presences: value 2 is NA"),
    list(quote(partial_roc(presences = c(1, NaN), areas = a)), "presences: value 2 is NaN"),
    list(quote(partial_roc(presences = c(Inf, 2), areas = a)), "presences: value 1 is Inf"),
    list(quote(partial_roc(presences = numeric(0), areas = a)), "presences is empty"),
    list(quote(partial_roc(presences = "1", areas = a)), "presences must be numeric"),
    list(quote(partial_roc(presences = read.csv(example_file("presences.csv")), areas = a)),
         "presences must be a numeric vector, not a data frame: give its column of class values, such as presences$Value"),
    list(quote(partial_roc(presences = p, areas = data.frame(k = 1, n = 2))),
         "areas has no class column named class; its columns are k, n"),
    list(quote(partial_roc(presences = p, areas = data.frame(class = 1:2, pixels = c(3, -1)))),
         "areas$pixels: row 2 has a negative pixel count"),
    list(quote(partial_roc(presences = p, areas = data.frame(class = 1:2, pixels = c(3, NA)))),
         "areas$pixels: row 2 is NA"),
    list(quote(partial_roc(presences = p, areas = a, threshold = "0,95")),
         "threshold must be a number, not the text \"0,95\" (the decimal point is \".\")"),
    list(quote(partial_roc(presences = p, areas = a, threshold = -0.5)), "threshold must be from 0 to 1, not -0.5"),
    list(quote(partial_roc(presences = p, areas = a, threshold = character(0))),
         "threshold must be one number, not an empty character vector"),
    list(quote(partial_roc(presences = p, areas = a, percent = 0)), "percent must be from 1 to 100, not 0"),
    list(quote(partial_roc(presences = p, areas = a, iterations = 2.5)), "iterations must be a whole number"),
    list(quote(partial_roc(presences = p, areas = a, iterations = NA)), "iterations is NA"),
    list(quote(partial_roc(presences = p, areas = a, seed = -1)), "seed must be from 0"),
    list(quote(partial_roc(presences = p)), "give presences and areas"),
    list(quote(partial_roc(presences = p, areas = a, model = "m.tif", occurrences = "o.csv")), "not both"),
    list(quote(partial_roc(model = example_file("suitability.asc"), occurrences = data.frame(lon = 1, lat = NA))),
         "occurrences$lat: row 1 is NA"),
    list(quote(partial_roc(model = example_file("suitability.asc"), occurrences = data.frame(a = 1, b = 2))),
         "occurrences has no x column named longitude or lon"),
    list(quote(partial_roc(model = example_file("suitability.asc"), occurrences = example_records(),
                           decimals = 2, bins = 4)), "decimals and bins cannot be used together"),
    list(quote(partial_roc(model = 42, occurrences = example_records())), "model must be a terra SpatRaster"),
    list(quote(partial_roc(model = terra::rast(example_file("suitability.asc")), occurrences = example_records(),
                           band = 2)), "band is 2 but model has 1 layer(s)")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the engine's own refusals come through as errors, without temporary file names", {
  expect_error(partial_roc(presences = c(1, 2), areas = data.frame(class = 1:2, pixels = c(0, 0))),
               "The pixel counts of the area-dependent file add up to 0", fixed = TRUE)
  expect_error(partial_roc(presences = 1, areas = data.frame(class = 1, pixels = 5)),
               "the chosen percentage of the presence points comes to less than one point", fixed = TRUE)
  expect_error(partial_roc(model = tempfile(fileext = ".tif"), occurrences = example_records()), "map")
  # A reference system given in R: the raster goes to a temporary file.
  raster <- terra::rast(example_file("suitability.asc"))
  terra::crs(raster) <- "EPSG:4326"
  err <- tryCatch(partial_roc(model = raster, occurrences = example_records(), occurrences_crs = "EPSG:999999"),
                  error = conditionMessage)
  expect_match(err, "occurrences_crs EPSG:999999", fixed = TRUE)
  nowhere <- tryCatch(partial_roc(model = terra::rast(example_file("suitability.asc")),
                                  occurrences = data.frame(x = 100, y = 100)), error = conditionMessage)
  expect_match(nowhere, "No occurrence record lies on a map cell", fixed = TRUE)
  expect_false(grepl(tempdir(), nowhere, fixed = TRUE))
})

test_that("write_results never writes over a file", {
  x <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 5, seed = 1)
  file <- tempfile()
  writeLines("mine", file)
  expect_error(write_results(x, file), file, fixed = TRUE)
  expect_identical(readLines(file), "mine")
  expect_error(write_results(list(), tempfile()), "x must be the result of partial_roc()", fixed = TRUE)
})

# Whether SIGINT reaches R: a process started in the background of a script
# inherits it ignored.
sigint_ignored <- function() {
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  mask <- sub("^SigIgn:\\s*", "", grep("^SigIgn:", status, value = TRUE))
  if (length(mask) != 1) return(NA)
  last <- strtoi(substr(mask, nchar(mask), nchar(mask)), 16L)
  bitwAnd(last, 2L) != 0
}

test_that("Ctrl-C ends a long run and leaves R usable", {
  if (!identical(sigint_ignored(), FALSE)) skip("SIGINT is ignored in this process, or cannot be told")
  # A signal to this process a moment after the run has begun; some seconds
  # of passes, should it not arrive.
  system2("sh", c("-c", shQuote(sprintf("sleep 0.3; kill -INT %d", Sys.getpid()))), wait = FALSE)
  started <- Sys.time()
  ended <- tryCatch(partial_roc(presences = example_presences(), areas = example_areas(), iterations = 3e6,
                                seed = 1, threads = 1),
                    interrupt = function(condition) "interrupted")
  took <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  expect_identical(ended, "interrupted")
  expect_gt(took, 0.2)
  expect_s3_class(partial_roc(presences = example_presences(), areas = example_areas(), iterations = 5),
                  "tallyfold_proc")
})

# A run short of memory is an R error with the figure it needed, and R goes
# on: each limit is set on a child R, whose address space is the limit.
test_that("a run short of memory is an error and R goes on", {
  if (!nzchar(Sys.which("sh"))) skip("no shell to lower the limit in")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "suppressMessages(library(tallyfold))",
    "n <- 1e6",
    "end <- tryCatch({",
    "  partial_roc(presences = round(seq(1, n, length.out = 500)), areas = data.frame(class = 1:n, pixels = 1),",
    "              iterations = 5, seed = 1)",
    "  'done'",
    "}, error = function(e) conditionMessage(e))",
    "cat(end, '\\n')",
    "cat('R goes on\\n')"), script)
  ends <- character()
  # A sweep: where R itself runs short and where the run does moves with
  # what R and the package allocate before the run.
  for (megabytes in c(seq(300, 500, by = 20), 700, 2000)) {
    command <- sprintf("ulimit -v %d && exec %s --vanilla %s", megabytes * 1024,
                       shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
    output <- suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
    status <- attr(output, "status")
    # Too small a limit for R itself to start says nothing of the package.
    if (!any(grepl("R goes on", output, fixed = TRUE)) && !any(grepl("tallyfold", output, fixed = TRUE))) next
    expect_null(status, info = paste(megabytes, "MB:", paste(output, collapse = "\n")))
    expect_true(any(grepl("R goes on", output, fixed = TRUE)), info = paste(output, collapse = "\n"))
    expect_false(any(grepl("bad_alloc", output, fixed = TRUE)), info = paste(output, collapse = "\n"))
    ends <- c(ends, output[1])
  }
  expect_true(any(grepl("Not enough memory for the run: about ", ends, fixed = TRUE)), info = paste(ends, collapse = "\n"))
  expect_true(any(grepl("^done", ends)), info = paste(ends, collapse = "\n"))
})
