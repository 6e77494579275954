# Arguments of R_split that every kind of x shares.

err <- function(expr, msg) expect_error(expr, msg, fixed = TRUE)

test_that("kinds of x and their result objects", {
    y <- c(1, 5, 2, 8)
    w <- rep(1L, 4)
    for (x in list(c(a = 1, b = 2, c = 3, d = 4), 1:4, factor(1:4, ordered = TRUE))) {
        res <- split_at(x, y, w, 1L)
        expect_type(res, "double")
        expect_length(res, 1)
        expect_null(attributes(res))
    }
    # An ordered factor is searched on its codes, however many levels it has.
    many <- factor(1:40, ordered = TRUE)
    expect_identical(split_at(many, as.double(1:40 > 20), rep(1L, 40), 1L), 20)
    # A one-dimensional array y is one column.
    expect_identical(split_at(c(1, 2, 3, 4), array(y), w, 1L), split_at(c(1, 2, 3, 4), y, w, 1L))
    f <- structure(factor(c("a", "b", "c", "a")), names = letters[1:4])
    res <- split_at(f, y, w, 1L)
    expect_type(res, "integer")
    expect_length(res, 3)
    expect_null(attributes(res))
})

test_that("bad arguments are refused with their messages, whatever the kind of x", {
    y <- c(1, 2, 4, 8)
    w <- rep(1L, 4)
    kinds <- list(c(1, 2, 3, 4), c(1L, 2L, 3L, 4L),
                  factor(c("a", "b", "c", "a"), ordered = TRUE), factor(c("a", "b", "c", "a")))
    for (x in kinds) {
        err(split_at(x, y[-1], w, 1L), "R_split: y has 3 rows, but x has 4 cases")
        err(split_at(x, matrix(0, 5, 2), w, 1L), "R_split: y has 5 rows, but x has 4 cases")
        err(split_at(x, as.integer(y), w, 1L),
            "R_split: y must be a double vector or matrix, not of type 'integer'")
        err(split_at(x, y, as.double(w), 1L),
            "R_split: weights must be an integer vector, not of type 'double'")
        err(split_at(x, y, w[-1], 1L), "R_split: weights has 3 elements, but x has 4 cases")
        err(split_at(x, y, c(1L, NA, 1L, 1L), 1L), "R_split: weights has a missing value at case 2")
        err(split_at(x, y, w, 1), "R_split: minweight must be an integer vector with at least one element")
        err(split_at(x, y, w, integer(0)),
            "R_split: minweight must be an integer vector with at least one element")
        err(split_at(x, y, w, NA_integer_), "R_split: minweight must not be missing")
    }
    x <- c(1, 2, 3, 4)
    big <- c(.Machine$integer.max, 1L, 0L, 0L)
    err(split_at(x, y, big, 1L),
        "R_split: the case weights sum to 2147483648, outside the range of a 32-bit integer")
    err(split_at(kinds[[4]], y, big, 1L),
        "R_split: the case weights sum to 2147483648, outside the range of a 32-bit integer")
    err(split_at(factor(c("a", "b", "a", "b")), y, big, 1L),
        "R_split: the case weights sum to 2147483648, outside the range of a 32-bit integer")
    err(split_at(x > 2, y, w, 1L),
        "R_split: x is of type 'logical'; it must be a double or integer vector or a factor")
    err(split_at(as.character(x), y, w, 1L),
        "R_split: x is of type 'character'; it must be a double or integer vector or a factor")
    err(split_at(as.complex(x), y, w, 1L),
        "R_split: x is of type 'complex'; it must be a double or integer vector or a factor")
    err(split_at(as.list(x), y, w, 1L),
        "R_split: x is of type 'list'; it must be a double or integer vector or a factor")
    err(split_at(NULL, y, w, 1L),
        "R_split: x is of type 'NULL'; it must be a double or integer vector or a factor")
    err(split_at(matrix(c(x, x), 4, 2), y, w, 1L),
        "R_split: x must be a vector or a one-column matrix, but it has 2 columns")
})

test_that("cut-point scores are bit for bit those of the statistics records", {
    # Small integer responses keep the statistic exact in any order of
    # summation and make near ties common: where two cuts score alike up to
    # rounding, only exact agreement with the records' rounding picks the
    # same one.
    set.seed(777)
    bad <- character(0)
    for (trial in 1:1000) {
        n <- sample(3:12, 1)
        q <- sample(1:3, 1)
        y <- matrix(sample(0:2, n * q, replace = TRUE) + 0, n, q)
        w <- sample(0:3, n, replace = TRUE)
        mw <- sample(1:2, 1)
        x <- sample(c(1:6, NA), n, replace = TRUE) + 0
        use <- w > 0 & !is.na(x)
        if (sum(w[use]) < 2) next
        cuts <- sort(unique(x[use]))
        s <- vapply(cuts, function(v) sum(w[use & x <= v]), 0)
        score <- record_scores(lapply(cuts, function(v) as.double(x <= v)), y, w)
        pick <- first_best(score, s >= mw & s <= sum(w[use]) - mw)
        if (!identical(split_at(x, y, w, mw), cuts[pick])) bad <- c(bad, paste("trial", trial))
    }
    # Mirror-symmetric data in ascending order of x: cuts k and n - k tie in
    # exact arithmetic, so rounding alone decides every search.  With x in
    # case order both sides are summed in the same order, so any y will do.
    for (trial in 1:200) {
        h <- sample(2:6, 1)
        q <- sample(1:3, 1)
        half <- matrix(rnorm(h * q), h, q)
        y <- rbind(half, half[h:1, , drop = FALSE])
        w <- sample(1:3, h, replace = TRUE)
        w <- c(w, rev(w))
        x <- seq_len(2 * h) + 0
        s <- cumsum(w)
        score <- record_scores(lapply(x, function(v) as.double(x <= v)), y, w)
        pick <- first_best(score, s >= 1 & s <= sum(w) - 1)
        if (!identical(split_at(x, y, w, 1L), x[pick])) bad <- c(bad, paste("mirror", trial))
    }
    expect_identical(bad, character(0))
})

test_that("level-division scores are bit for bit those of the statistics records", {
    # With level 1 empty a division and its complement tie up to rounding.
    # The records sum in case order, as the search must, so any y will do.
    set.seed(778)
    ties <- 0
    bad <- character(0)
    for (trial in 1:300) {
        n <- sample(3:12, 1)
        q <- sample(1:3, 1)
        y <- matrix(rnorm(n * q), n, q)
        w <- sample(0:3, n, replace = TRUE)
        mw <- sample(0:2, 1)
        K <- sample(3:5, 1)
        codes <- sample(c(seq(if (trial %% 2) 1 else 2, K), NA), n, replace = TRUE)
        use <- w > 0 & !is.na(codes)
        if (sum(w[use]) < max(2, mw)) next
        cand <- seq_len(2^(K - 1) - 1)
        side2 <- lapply(cand, function(i) c(FALSE, bitwAnd(i, 2^(0:(K - 2))) > 0))
        s <- vapply(side2, function(lv) sum(w[use & lv[ifelse(use, codes, 1L)]]), 0)
        score <- record_scores(lapply(side2, function(lv) as.double(lv[codes])), y, w)
        ok <- s >= mw & s <= sum(w[use]) - mw
        pick <- first_best(score, ok)
        ties <- ties + (!is.na(pick) && sum(ok & score == score[pick]) > 1)
        want <- if (is.na(pick)) rep(NA_integer_, K) else side2[[pick]] + 1L
        x <- structure(codes, levels = letters[seq_len(K)], class = "factor")
        if (!identical(split_at(x, y, w, mw), want)) bad <- c(bad, paste("trial", trial))
    }
    expect_identical(bad, character(0))
    # Exact ties among the best divisions occur, so the first-wins rule is
    # exercised bit for bit.
    expect_gt(ties, 0)
})
