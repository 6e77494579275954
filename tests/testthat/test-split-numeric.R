# Cut-point search of R_split on double, integer and ordered variables.

test_that("worked examples of the scan", {
    ones <- function(n) rep(1L, n)
    cases <- list(
        # y = 100 at the missing x must not enter the moments; the split
        # between the two 2s would score best, but the tie rule forbids it.
        list(x = c(3, 1, 2, NA, 2), y = c(9, 0, 0, 100, 10), w = ones(5), mw = 1L, cut = 1),
        list(x = c(1, 2), y = c(0, 2), w = ones(2), mw = 1L, cut = 1),
        list(x = c(1, 2), y = c(0, 2), w = ones(2), mw = 2L, cut = NA_real_),
        # Cuts 1 and 2 score exactly alike: the first wins.
        list(x = c(3, 1, 2), y = c(0, 0, 3), w = ones(3), mw = 1L, cut = 1),
        list(x = c(3, 1, 2), y = cbind(c(0, 0, 3), c(0, 0, 3)), w = ones(3), mw = 1L, cut = 1),
        # A tied case of weight 0 does not block the split at 2.
        list(x = c(1, 2, 2, 3), y = c(0, 0, 50, 10), w = c(1L, 1L, 0L, 1L), mw = 1L, cut = 2),
        list(x = c(1, 1, 1, 2), y = c(0, 1, 2, 5), w = ones(4), mw = 1L, cut = 1),
        list(x = c(4, 4, 4), y = c(0, 1, 2), w = ones(3), mw = 1L, cut = NA_real_),
        list(x = c(3, 1, 2), y = c(0, 0, 0), w = ones(3), mw = 1L, cut = NA_real_),
        list(x = c(3, 1, 2), y = c(5, 1, 2), w = ones(3), mw = 4L, cut = NA_real_),
        list(x = 5, y = 1, w = 2L, mw = 1L, cut = NA_real_),
        list(x = 5, y = 1, w = 2L, mw = 0L, cut = NA_real_),
        # A NaN that is not NA is present, sorts last and can be the cut.
        list(x = c(NaN, 1, NaN, 2, 3), y = c(0, 0, 100, 0, 0), w = ones(5), mw = 1L, cut = NaN),
        # Both side bounds are inclusive.
        list(x = c(1, 2, 3, 4), y = c(10, 0, 0, 0), w = c(2L, 1L, 1L, 2L), mw = 2L, cut = 1),
        list(x = c(1, 2, 3, 4), y = c(10, 0, 0, 0), w = c(2L, 1L, 1L, 2L), mw = 3L, cut = 2),
        list(x = c(1, 2, 3, 4), y = c(0, 0, 0, 10), w = c(2L, 1L, 1L, 2L), mw = 2L, cut = 3),
        list(x = c(1, 2, 3, 4), y = c(0, 0, 0, 10), w = c(2L, 1L, 1L, 2L), mw = 3L, cut = 2)
    )
    for (i in seq_along(cases)) {
        cs <- cases[[i]]
        expect_identical(split_at(cs$x, cs$y, cs$w, cs$mw), cs$cut, info = paste("case", i))
    }
    # A y of no columns, which the search would score 0 everywhere, is
    # refused rather than reported as no split.
    expect_error(split_at(c(3, 1, 2), matrix(0, 3, 0), ones(3), 1L), "R_split: y has no columns")
})

test_that("integer, ordered and one-column x are searched as doubles", {
    y <- cbind(c(1, 5, 2, 8, 3, 9), c(0, 1, 0, 1, 1, 0))
    w <- c(1L, 2L, 1L, 0L, 1L, 1L)
    codes <- c(2L, 3L, 1L, 3L, NA, 3L)
    ref <- split_at(as.double(codes), y, w, 1L)
    expect_false(is.na(ref))
    expect_identical(split_at(codes, y, w, 1L), ref)
    ord <- factor(c("b", "c", "a", "c", NA, "c"), levels = c("a", "b", "c"), ordered = TRUE)
    expect_identical(split_at(ord, y, w, 1L), ref)
    expect_identical(split_at(structure(ord, scores = c(10, 0, 5)), y, w, 1L), ref)
    expect_identical(split_at(matrix(as.double(codes), ncol = 1), y, w, 1L), ref)
    # Only the first element of minweight counts.
    expect_identical(split_at(as.double(codes), y, w, c(1L, 100L)), ref)
    expect_null(attributes(split_at(c(a = 1, b = 2, c = 3), c(1, 2, 4), c(1L, 1L, 1L), 1L)))
})

test_that("the scan agrees with a brute force over every cut point", {
    set.seed(20261221)
    disagree <- character(0)
    for (trial in 1:300) {
        n <- sample(2:12, 1)
        q <- sample(c(1, 3), 1)
        x <- sample(c(1:5, NA, -0.5), n, replace = TRUE)
        w <- sample(c(0L, 1L, 1L, 2L, 3L), n, replace = TRUE)
        y <- matrix(rnorm(n * q), n, q)
        if (sum(w[!is.na(x)]) < 2) next
        mw <- sample(1:3, 1)
        res <- split_at(x, y, w, mw)
        if (!agrees_with_brute(res, brute_cutpoints(x, y, w, mw), NA_real_))
            disagree <- c(disagree, paste(trial, deparse(list(x = x, w = w, mw = mw, res = res))))
    }
    expect_identical(disagree, character(0))
})

test_that("too little usable weight ends the call in the moments of y", {
    x <- c(1, 2, 3, 4)
    y <- c(1, 2, 4, 8)
    sumw <- "C_ExpInf: sum of weights is less than one"
    cases <- list(
        list(double(0), double(0), integer(0), 1L),
        list(x, y, integer(4), 1L),
        list(rep(NA_real_, 4), y, rep(1L, 4), 1L),
        list(x, y, c(0L, 1L, 0L, 0L), 1L),
        # The moments come before the test of the minimum weight.
        list(x, y, c(0L, 1L, 0L, 0L), 5L),
        list(c(1L, NA), c(1, 2), c(1L, 1L), 0L),
        list(factor(c("a", NA), ordered = TRUE), c(1, 2), c(1L, 1L), 1L)
    )
    for (cs in cases) expect_error(do.call(split_at, cs), sumw, fixed = TRUE)
})
