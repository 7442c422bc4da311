# The passes are the batch program's doubles: their results file is its file.

test_that("a class table gives the batch program's results file", {
  x <- partial_roc(presences = example_presences(), areas = example_areas(),
                   threshold = 0.9, percent = 40, iterations = 200, seed = 7)
  expect_identical(results_bytes(x), file_bytes(test_path("fixtures", "table-results.csv")))
  # The number of threads changes nothing.
  y <- partial_roc(presences = example_presences(), areas = example_areas(),
                   threshold = 0.9, percent = 40, iterations = 200, seed = 7, threads = 1)
  expect_identical(y$passes, x$passes)
  # The exact engine: the same draws, ratios within 1e-12.
  e <- partial_roc(presences = example_presences(), areas = example_areas(),
                   threshold = 0.9, percent = 40, iterations = 200, seed = 7, engine = "exact")
  expect_equal(e$passes$ratio, x$passes$ratio, tolerance = 1e-12)
  expect_error(partial_roc(presences = example_presences(), areas = example_areas(), engine = "dense"),
               "engine must be \"memory\" or \"exact\"")
})

test_that("the example map gives the batch program's results file, whatever form it comes in", {
  expected <- file_bytes(test_path("fixtures", "map-results.csv"))
  from_files <- partial_roc(model = example_file("suitability.asc"),
                            occurrences = example_file("occurrences.csv"), iterations = 200, seed = 1)
  expect_identical(results_bytes(from_files), expected)
  raster <- terra::rast(example_file("suitability.asc"))
  from_raster <- partial_roc(model = raster, occurrences = example_records(), iterations = 200, seed = 1)
  expect_identical(from_raster$passes, from_files$passes)
  # In memory: written to a temporary file first.
  terra::values(raster) <- terra::values(raster)
  expect_true(terra::inMemory(raster))
  in_memory <- partial_roc(model = raster, occurrences = as.matrix(example_records()[, 3:4]),
                           iterations = 200, seed = 1)
  expect_identical(in_memory$passes, from_files$passes)
  expect_identical(in_memory$left_out$row, c(57, 61, 62, 63))
  expect_identical(from_files$left_out$line, c(58, 62, 63, 64))
  expect_identical(from_files$left_out$reason[2], "outside the map")
})

test_that("the batch program run now writes the same files", {
  program <- batch_program()
  x <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 50, seed = 3,
                   percent = 70)
  expect_identical(results_bytes(x),
                   batch_results("--presences", example_file("presences.csv"), "--areas", example_file("areas.csv"),
                                 "--iterations", "50", "--seed", "3", "--percent", "70"))
  m <- partial_roc(model = example_file("suitability.asc"), occurrences = example_records(),
                   iterations = 50, seed = 3, bins = 10, one_per_cell = TRUE)
  expect_identical(results_bytes(m),
                   batch_results("--model", example_file("suitability.asc"), "--occurrences",
                                 example_file("occurrences.csv"), "--iterations", "50", "--seed", "3",
                                 "--bins", "10", "--one-per-cell"))
})

test_that("the summary holds the batch summary's figures", {
  x <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 200, seed = 7,
                   threshold = 0.9, percent = 40)
  s <- summary(x)
  bootstrap <- sort(x$passes$ratio[-1])
  expect_identical(s$passes, 201L)
  expect_identical(s$pass0_ratio, x$passes$ratio[1])
  expect_equal(s$median_ratio, median(bootstrap), tolerance = 1e-15)
  expect_equal(s[["ratio_q2.5"]], unname(quantile(bootstrap, 0.025, type = 7)), tolerance = 1e-15)
  expect_identical(s$share_at_most_1, mean(bootstrap <= 1))
  expect_identical(s$seed, "7")
})

test_that("calibration gives the batch program's omission lines", {
  program <- batch_program()
  run <- function(...) {
    out <- tempfile(fileext = ".csv")
    on.exit(unlink(out))
    system2(program, c(..., "--out", out, "--iterations", "20", "--seed", "1"), stdout = TRUE, stderr = FALSE)
  }
  x <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 20, seed = 1,
                   threshold = 0.9, calibration = example_file("presences.csv"))
  expect_identical(capture.output(x), run("--presences", example_file("presences.csv"), "--areas",
                                          example_file("areas.csv"), "--threshold", "0.9",
                                          "--calibration", example_file("presences.csv")))
  # The same values given as numbers.
  y <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 20, seed = 1,
                   threshold = 0.9, calibration = example_presences())
  expect_identical(summary(y), summary(x))
  # Records on the map, as a data frame: the batch program reads the file.
  m <- partial_roc(model = example_file("suitability.asc"), occurrences = example_records(), iterations = 20,
                   seed = 1, calibration = example_records()[1:40, ])
  records <- tempfile(fileext = ".csv")
  write.csv(example_records()[1:40, ], records, row.names = FALSE)
  expect_identical(capture.output(m), run("--model", example_file("suitability.asc"), "--occurrences",
                                          example_file("occurrences.csv"), "--calibration-occurrences", records))
  expect_false(is.na(summary(m)$omission_rate))
})
