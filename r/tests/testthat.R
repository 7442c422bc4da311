library(testthat)
library(tallyfold)

test_check("tallyfold")
