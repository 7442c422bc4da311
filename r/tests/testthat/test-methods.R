test_that("print shows the batch program's summary lines", {
  x <- partial_roc(model = example_file("suitability.asc"), occurrences = example_records(),
                   iterations = 200, seed = 1)
  shown <- capture.output(print(x))
  expect_identical(shown[1:3], c("Occurrence records: 63", "Records used: 59", "Records left out: 4"))
  expect_true("Iteration 0 ratio: 1.04262764501879" %in% shown)
  expect_true("Classes used: 98" %in% shown)
  expect_identical(capture.output(x), shown)
})

test_that("summary, as.data.frame and plot", {
  x <- partial_roc(presences = example_presences(), areas = example_areas(), iterations = 20, seed = 2)
  # Every column of the summary table of a many-model run, and the
  # omission threshold's class beside its value.
  expect_identical(names(summary(x)),
                   c("name", "threshold", "points", "classes", "passes", "pass0_model_area", "pass0_random_area",
                     "pass0_ratio", "mean_ratio", "median_ratio", "ratio_q2.5", "ratio_q97.5", "share_at_most_1",
                     "omission_threshold_value", "omission_threshold_class", "omission_rate", "full_auc", "seed",
                     "status", "percent", "iterations", "base_seed", "thresholds", "map_options"))
  expect_identical(unlist(summary(x)[c("status", "percent", "iterations", "base_seed", "thresholds")]),
                   c(status = "done", percent = "50", iterations = "20", base_seed = "2", thresholds = "0.95"))
  passes <- as.data.frame(x)
  expect_identical(names(passes), c("pass", "model_area", "random_area", "ratio"))
  expect_identical(passes$pass, 0:20)
  expect_identical(passes$ratio, passes$model_area / passes$random_area)
  expect_identical(x$curve[1, ], data.frame(x = 1, y = 1))
  expect_identical(x$curve[nrow(x$curve), ], data.frame(x = 0, y = 0), ignore_attr = TRUE)
  picture <- tempfile(fileext = ".png")
  png(picture)
  plot(x)
  dev.off()
  expect_gt(file.size(picture), 1000)
})
