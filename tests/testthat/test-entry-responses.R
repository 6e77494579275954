# What the bare entry points do with responses that are not finite or have
# no columns, and with a select of another length than x.

x <- c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3)
y <- c(2, 7, 1, 8, 2, 8, 1, 8, 2, 8)
w <- rep(1L, 10)
f <- factor(c("a", "b", "c", "a", "b", "c", "a", "b", "c", "a"))
call <- function(...) .Call(..., PACKAGE = "linsplit")

test_that("a split search refuses a response that is not finite where it counts", {
    for (bad in c(NA, NaN, Inf, -Inf)) for (v in list(x, f)) {
        yb <- replace(y, 4, bad)
        expect_error(call("R_split", v, yb, w, 1L),
                     "^R_split: y has a non-finite value at case 4 in column 1", info = bad)
        expect_error(call("R_split_subset", v, cbind(y, yb), integer(0), 1L, c(2L, 4L, 6L, 8L, 9L)),
                     "^R_split_subset: y has a non-finite value at case 4 in column 2", info = bad)
        # Where x is missing or the weight is 0 the case takes no part.
        expect_identical(call("R_split", replace(v, 4, NA), yb, w, 1L),
                         call("R_split", replace(v, 4, NA), y, w, 1L))
        expect_identical(call("R_split", v, yb, replace(w, 4, 0L), 1L),
                         call("R_split", v, y, replace(w, 4, 0L), 1L))
    }
    expect_error(call("R_split", x, matrix(0, 10, 0), w, 1L), "^R_split: y has no columns$")
    expect_error(call("R_split_subset", f, matrix(0, 10, 0), w, 1L, 1:5),
                 "^R_split_subset: y has no columns$")
})

test_that("records propagate missing responses, and select has one entry per variable", {
    rec <- call("R_LinstatExpCov", list(x), TRUE, replace(y, 2, NA), w)[[1]]
    expect_true(all(is.na(unlist(rec[2:4]))))
    empty <- call("R_LinstatExpCov", list(x, f), c(TRUE, TRUE), matrix(0, 10, 0), w)
    expect_identical(empty[[2]][[1]], c(3L, 0L))
    expect_identical(lengths(empty[[2]][2:4]), c(0L, 0L, 0L))
    for (fn in c("R_LinstatExpCov", "R_LinstatExpVar"))
        expect_error(call(fn, list(x), c(TRUE, FALSE), y, w),
                     sprintf("^%s: select has 2 entries for 1 variables$", fn))
    expect_error(call("R_LinstatTest_subset", list(x), c(TRUE, TRUE), matrix(y), w, 1:5,
                      "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L),
                 "select has 2 entries for 1 variables")
})

test_that("a profile refuses a negative minimum weight", {
    expect_error(call("R_split_profile", x, y, w, -1L),
                 "^R_split_profile: minweight must not be negative$")
})
