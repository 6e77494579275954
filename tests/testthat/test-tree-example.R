# The worked client grows its trees from the bare entry points; its first
# split must be the one the R functions find for the chosen variable.

test_that("the tree example runs and splits the root where best_split does", {
    script <- system.file("examples", "tree.R", package = "linsplit")
    expect_true(nzchar(script))
    out <- capture.output(source(script, local = new.env()))
    aq <- airquality[!is.na(airquality$Ozone), ]
    cut <- best_split(aq["Temp"], aq$Ozone, minweight = 7)$cutpoint
    expect_true(any(startsWith(out, "1) root  n = 116")))
    expect_true(any(grepl(sprintf("^  2\\) Temp <= %s ", format(cut)), out)))
    cut_iris <- best_split(iris["Petal.Length"], iris$Species, minweight = 7)$cutpoint
    expect_true(any(grepl(sprintf("^  2\\) Petal.Length <= %s ", format(cut_iris)), out)))
})
