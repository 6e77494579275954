library(testthat)
library(linsplit)

test_check("linsplit", reporter = ProgressReporter$new(show_praise = FALSE))
