test_that("the entry points are registered and callable", {
    info <- getNativeSymbolInfo("R_LinstatExpCov", "linsplit")
    expect_equal(info$numParameters, 4L)
    expect_identical(split_at(c(1, 2), c(0, 2), c(1L, 1L), 1L), 1)
})
