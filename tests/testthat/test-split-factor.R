# Level-division search of R_split on unordered factors.

lv3 <- c("a", "b", "c")
f3 <- factor(rep(lv3, 2), levels = lv3)  # a b c a b c
split_NA <- function(K) rep(NA_integer_, K)

test_that("three levels: candidates in order (1,2,1), (1,1,2), (1,2,2), the first best wins", {
    w <- rep(1L, 6)
    cases <- list(
        list(y = c(1, 10, 2, 2, 11, 1), split = c(1L, 2L, 1L)),
        list(y = c(1, 2, 10, 2, 1, 11), split = c(1L, 1L, 2L)),
        list(y = c(10, 1, 2, 11, 2, 1), split = c(1L, 2L, 2L)),
        # b and c score exactly alike, and together score 0: b comes first.
        list(y = c(0, 1, -1, 0, 1, -1), split = c(1L, 2L, 1L)),
        list(y = c(0, 1, -1, 0, 1, -1.5), split = c(1L, 1L, 2L)),
        # With level b empty, (1,1,2) and (1,2,2) are the same division.
        list(y = c(0, 7, 5, 0, 9, 5), w = c(1L, 0L, 1L, 1L, 0L, 1L), split = c(1L, 1L, 2L)),
        # q = 2: the best column decides.
        list(y = cbind(c(0, 1, -1, 0, 1, -1), c(1, 10, 2, 2, 11, 1)), split = c(1L, 2L, 1L)),
        list(y = cbind(c(1, 2, 10, 2, 1, 11), c(0, 1, -1, 0, 1, -1)), split = c(1L, 1L, 2L))
    )
    for (i in seq_along(cases)) {
        cs <- cases[[i]]
        ww <- if (is.null(cs$w)) w else cs$w
        expect_identical(split_at(f3, cs$y, ww, 1L), cs$split, info = paste("case", i))
    }
})

test_that("candidate numbers put level k on side 2 by bit k - 2", {
    f4 <- factor(rep(c("a", "b", "c", "d"), 2))
    # b and d against a and c: candidate 5.
    expect_identical(split_at(f4, c(0, 10, 1, 11, 1, 11, 0, 10), rep(1L, 8), 1L),
                     c(1L, 2L, 1L, 2L))
    # b and c alone score exactly alike (d is as level a): b, candidate 1, wins.
    expect_identical(split_at(f4, c(0, 1, -1, 0, 0, 1, -1, 0), rep(1L, 8), 1L),
                     c(1L, 2L, 1L, 1L))
})

test_that("levels without weight are coded 1", {
    # Level c occurs only at a case of weight 0 and at a missing code.
    x <- factor(c("a", "b", "c", "d", "a", "b", "d", NA), levels = c("a", "b", "c", "d"))
    y <- c(0, 10, 100, 11, 1, 11, 10, -50)
    w <- c(1L, 1L, 0L, 1L, 1L, 1L, 1L, 1L)
    expect_identical(split_at(x, y, w, 1L), c(1L, 2L, 1L, 2L))
    # An untaken level: the same split as without it.
    x5 <- factor(as.character(x), levels = c("a", "b", "c", "d", "e"))
    expect_identical(split_at(x5, y, w, 1L), c(1L, 2L, 1L, 2L, 1L))
})

test_that("side weights at either bound are admissible", {
    x <- factor(c("a", "b", "c"))
    w <- c(2L, 3L, 5L)
    # Level b alone is best: side weight 3.
    expect_identical(split_at(x, c(1, 10, 0), w, 3L), c(1L, 2L, 1L))
    expect_identical(split_at(x, c(1, 10, 0), w, 4L), c(1L, 1L, 2L))
    # Level a alone is best: side weight 8 = 10 - 2.
    expect_identical(split_at(x, c(10, 0, 1), w, 2L), c(1L, 2L, 2L))
    expect_identical(split_at(x, c(10, 0, 1), w, 3L), c(1L, 2L, 1L))
    expect_identical(split_at(x, c(10, 0, 1), w, 6L), split_NA(3))
})

test_that("two levels are decided by the side weights alone", {
    x <- factor(c("a", "b", "a", "b"))
    y <- c(1, 4, 2, 8)
    w <- c(1L, 3L, 2L, 4L)  # level a: 3 of 10
    cases <- list(
        list(w = w, mw = 3L, split = 1:2),
        list(w = w, mw = 4L, split = split_NA(2)),
        list(w = c(3L, 1L, 4L, 2L), mw = 3L, split = 1:2),  # level a: 7 of 10
        list(w = c(3L, 1L, 4L, 2L), mw = 4L, split = split_NA(2)),
        list(w = w, mw = 0L, y = c(5, 5, 5, 5), split = 1:2),
        list(w = integer(4), mw = 0L, split = 1:2),
        list(w = integer(4), mw = 1L, split = split_NA(2)),
        list(w = c(1L, 0L, 0L, 0L), mw = 0L, split = 1:2)
    )
    for (i in seq_along(cases)) {
        cs <- cases[[i]]
        yy <- if (is.null(cs$y)) y else cs$y
        expect_identical(split_at(x, yy, cs$w, cs$mw), cs$split, info = paste("case", i))
    }
})

test_that("one level, no levels, too little weight and scores of 0", {
    sumw <- "C_ExpInf: sum of weights is less than one"
    one <- factor(c("a", "a"))
    expect_identical(split_at(one, c(1, 2), c(1L, 1L), 1L), NA_integer_)
    expect_identical(split_at(one, c(1, 2), c(1L, 0L), 2L), NA_integer_)
    expect_error(split_at(one, c(1, 2), c(1L, 0L), 1L), sumw, fixed = TRUE)
    expect_error(split_at(one, c(1, 2), c(0L, 0L), 0L), sumw, fixed = TRUE)

    none <- factor(character(0))
    expect_identical(split_at(none, double(0), integer(0), 1L), integer(0))
    expect_error(split_at(none, double(0), integer(0), 0L), sumw, fixed = TRUE)
    only_na <- structure(c(NA_integer_, NA_integer_), levels = character(0), class = "factor")
    expect_identical(split_at(only_na, c(1, 2), c(1L, 1L), 1L), integer(0))

    # Three levels and less weight than the minimum: no moments, no error.
    expect_identical(split_at(f3, 1:6 + 0, c(1L, 0L, 0L, 0L, 0L, 0L), 2L), split_NA(3))
    expect_identical(split_at(f3, 1:6 + 0, rep(1L, 6), 7L), split_NA(3))
    expect_error(split_at(f3, 1:6 + 0, c(1L, 0L, 0L, 0L, 0L, 0L), 1L), sumw, fixed = TRUE)
    expect_identical(split_at(f3, double(6), rep(1L, 6), 1L), split_NA(3))
    expect_error(split_at(f3, matrix(0, 6, 0), rep(1L, 6), 1L), "R_split: y has no columns")
    # Only the first element of minweight counts.
    expect_identical(split_at(f3, c(1, 10, 2, 2, 11, 1), rep(1L, 6), c(1L, 7L)), c(1L, 2L, 1L))
})

test_that("the search agrees with a brute force over every division of the levels", {
    set.seed(3112)
    disagree <- character(0)
    for (trial in 1:300) {
        K <- sample(3:5, 1)
        n <- sample(3:14, 1)
        q <- sample(c(1, 3), 1)
        codes <- sample(c(seq_len(K), NA), n, replace = TRUE)
        w <- sample(c(0L, 1L, 1L, 2L, 3L), n, replace = TRUE)
        y <- matrix(rnorm(n * q), n, q)
        if (sum(w[!is.na(codes)]) < 2) next
        mw <- sample(1:3, 1)
        x <- structure(codes, levels = letters[seq_len(K)], class = "factor")
        res <- split_at(x, y, w, mw)
        if (!agrees_with_brute(res, brute_divisions(codes, K, y, w, mw), split_NA(K)))
            disagree <- c(disagree, paste(trial, deparse(list(codes = codes, w = w, mw = mw,
                                                               res = res))))
    }
    expect_identical(disagree, character(0))
})

test_that("factor-specific refusals", {
    big <- structure(1:32, levels = as.character(1:32), class = "factor")
    expect_error(split_at(big, as.double(1:32), rep(1L, 32), 1L),
                 "R_split: x is an unordered factor with 32 levels; at most 31 are supported",
                 fixed = TRUE)
    # 31 levels are accepted (here with too little weight to search).
    ok <- structure(1:31, levels = as.character(1:31), class = "factor")
    expect_identical(split_at(ok, as.double(1:31), rep(1L, 31), 100L), split_NA(31))

    hand <- function(codes) structure(codes, levels = lv3, class = "factor")
    y <- c(1, 2, 4, 8)
    expect_error(split_at(hand(c(1L, 4L, 2L, 3L)), y, rep(1L, 4), 1L),
                 "R_split: x has level code 4 at case 2, outside the 3 declared levels",
                 fixed = TRUE)
    expect_error(split_at(hand(c(1L, 2L, 0L, 3L)), y, rep(1L, 4), 1L),
                 "R_split: x has level code 0 at case 3, outside the 3 declared levels",
                 fixed = TRUE)
    expect_error(split_at(structure(c(1L, 3L), levels = c("a", "b"), class = "factor"),
                          c(1, 2), c(1L, 1L), 1L),
                 "R_split: x has level code 3 at case 2, outside the 2 declared levels",
                 fixed = TRUE)
    # At weight 0 such a code is never looked at.
    expect_identical(split_at(hand(c(1L, 4L, 2L, 3L)), y, c(1L, 0L, 1L, 1L), 1L),
                     split_at(hand(c(1L, 1L, 2L, 3L)), y, c(1L, 0L, 1L, 1L), 1L))
})
