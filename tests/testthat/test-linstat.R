# Statistics records of R_LinstatExpCov.

# Five cases; case 3 has weight 0, so six units take part where x is present.
w5 <- c(2L, 1L, 0L, 1L, 2L)
y1 <- c(1, 4, 2, 8, 5)
y2 <- cbind(y1, c(0, -1, 3, 2, 7))
lvl <- c("lo", "mid", "hi")
vars5 <- list(
    double = c(0.5, NA, 3, -1, 2),
    integer = c(3L, 1L, 1L, NA, 2L),
    ordered = factor(c("lo", "hi", "mid", "mid", "lo"), levels = lvl, ordered = TRUE),
    scored = structure(factor(c("lo", "hi", "mid", "mid", "lo"), levels = lvl, ordered = TRUE),
                       scores = c(0.5, 2, 7)),
    factor = factor(c("b", "a", "b", NA, "a"), levels = c("a", "b", "c")),
    factor_all = factor(c("b", "a", "c", "c", "a"), levels = c("a", "b", "c"))
)

expect_record_shape <- function(rec, p, q) {
    expect_type(rec, "list")
    expect_null(attributes(rec))
    expect_length(rec, 4)
    expect_identical(lapply(rec, typeof), list("integer", "double", "double", "double"))
    expect_identical(lengths(rec), as.integer(c(2, p * q, p * q, (p * q)^2)))
    for (el in rec) expect_null(attributes(el))
    expect_identical(rec[[1]], as.integer(c(p, q)))
}

zero_record <- function(p, q) {
    list(as.integer(c(p, q)), double(p * q), double(p * q), double((p * q)^2))
}

test_that("records equal the permutation moments of the weight-expanded cases", {
    for (y in list(y1, y2)) {
        # All variables in one call: the masking of one must not leak into the next.
        res <- linstat(vars5, rep(TRUE, length(vars5)), y, w5)
        expect_null(attributes(res))
        expect_length(res, length(vars5))
        for (v in names(vars5)) {
            truth <- permutation_record(vars5[[v]], y, w5)
            rec <- res[[match(v, names(vars5))]]
            expect_record_shape(rec, truth[[1]][1], truth[[1]][2])
            for (k in 2:4) expect_equal(rec[[k]], truth[[k]], tolerance = 1e-12, info = v)
        }
    }
})

test_that("y with no columns, or one-dimensional, has the record shape it implies", {
    x <- list(c(1, 2, 3), factor(c("a", "b", "a")))
    res <- linstat(x, c(TRUE, TRUE), matrix(0, 3, 0), c(1L, 1L, 1L))
    expect_record_shape(res[[1]], 1, 0)
    expect_record_shape(res[[2]], 2, 0)
    expect_identical(linstat(x, c(TRUE, TRUE), array(c(1, 5, 2)), c(1L, 2L, 1L)),
                     linstat(x, c(TRUE, TRUE), c(1, 5, 2), c(1L, 2L, 1L)))
})

test_that("a double x with a dim attribute is used through its first column", {
    x <- matrix(c(0.5, 1, 3, -1, 2, 10, 20, 30, 40, 50), 5, 2)
    expect_identical(linstat(list(x), TRUE, y2, w5), linstat(list(x[, 1]), TRUE, y2, w5))
})

test_that("a NaN that is not NA counts as present, NA does not", {
    nan <- linstat(list(c(1, NaN, 2)), TRUE, c(1, 2, 4), c(1L, 1L, 1L))[[1]]
    expect_true(is.nan(nan[[2]]))
    na <- linstat(list(c(1, NA, 2)), TRUE, c(1, 2, 4), c(1L, 1L, 1L))[[1]]
    expect_equal(na[[2]], 9)
})

test_that("masked weights summing to 0 or 1 give zero records, 2 the full computation", {
    f3 <- factor(c("a", "b", "a"), levels = c("a", "b", "c"))
    y <- cbind(c(1, 2, 3), c(4, 5, 7))
    cases <- list(
        list(x = c(1, 2, 3), w = c(0L, 0L, 0L), p = 1),
        list(x = rep(NA_real_, 3), w = c(1L, 1L, 1L), p = 1),
        list(x = c(1, NA, NA), w = c(1L, 5L, 5L), p = 1),
        list(x = f3, w = c(0L, 1L, 0L), p = 3),
        list(x = c(2L, NA, 1L), w = c(1L, 0L, 0L), p = 1),
        list(x = factor(character(0), levels = c("a", "b")), w = integer(0), p = 2, n0 = TRUE),
        list(x = double(0), w = integer(0), p = 1, n0 = TRUE)
    )
    for (cs in cases) {
        yy <- if (isTRUE(cs$n0)) matrix(0, 0, 2) else y
        expect_identical(linstat(list(cs$x), TRUE, yy, cs$w)[[1]], zero_record(cs$p, 2))
    }
    # n = 0 with a y that has no dim: one column.
    expect_identical(linstat(list(double(0)), TRUE, double(0), integer(0))[[1]], zero_record(1, 1))

    # Exactly 2: two units of weight 1, or one case of weight 2.
    for (w in list(c(1L, 1L, 0L), c(0L, 2L, 0L), c(1L, 0L, 1L))) {
        for (x in list(c(1, 2, 3), f3)) {
            rec <- linstat(list(x), TRUE, y, w)[[1]]
            truth <- permutation_record(x, y, w)
            for (k in 2:4) expect_equal(rec[[k]], truth[[k]], tolerance = 1e-12)
            expect_true(any(rec[[2]] != 0))
        }
    }
})

test_that("select: unselected variables are NULL and never examined, NA selects", {
    y <- c(1, 2, 4)
    w <- c(1L, 1L, 1L)
    bad <- list(1:7, "a", list(1), TRUE, NULL)
    res <- linstat(c(list(c(1, 2, 3)), bad), c(TRUE, rep(FALSE, length(bad))), y, w)
    expect_identical(res[-1], rep(list(NULL), length(bad)))
    expect_identical(res[[1]], linstat(list(c(1, 2, 3)), TRUE, y, w)[[1]])

    res <- linstat(list(c(1, 2, 3), c(3, 1, 2)), c(NA, FALSE), y, w)
    expect_identical(res[[1]], linstat(list(c(1, 2, 3)), TRUE, y, w)[[1]])
    expect_null(res[[2]])

    expect_identical(linstat(list(), logical(0), y, w), list())
    # Nothing selected: y and weights are never looked at.
    expect_identical(linstat(list(1, 2), c(FALSE, FALSE), "y", "w"), list(NULL, NULL))
    # The result carries no names, whatever x has.
    expect_null(attributes(linstat(list(a = c(1, 2, 3)), TRUE, y, w)))
})

test_that("unordered factors have p = K, untaken levels included", {
    x <- factor(c("b", "b", "d", "b"), levels = c("a", "b", "c", "d", "e"))
    y <- cbind(c(1, 2, 3, 5), c(0, 1, 0, 1))
    rec <- linstat(list(x), TRUE, y, rep(1L, 4))[[1]]
    expect_record_shape(rec, 5, 2)
    truth <- permutation_record(x, y, rep(1L, 4))
    for (k in 2:4) expect_equal(rec[[k]], truth[[k]], tolerance = 1e-12)
    expect_identical(rec[[2]][c(1, 3, 5, 6, 8, 10)], double(6))
})

test_that("ordered factors go through their scores when they have them", {
    y <- c(1, 2, 4, 8)
    w <- c(1L, 2L, 1L, 1L)
    ord <- function(codes, scores = NULL) {
        structure(codes, levels = c("a", "b", "c"), class = c("ordered", "factor"),
                  scores = scores)
    }
    same <- function(x, values) {
        expect_identical(linstat(list(x), TRUE, y, w), linstat(list(values), TRUE, y, w))
    }
    same(ord(c(1L, 3L, 2L, 1L)), c(1, 3, 2, 1))
    same(ord(c(1L, 3L, 2L, NA)), c(1, 3, 2, NA))
    same(ord(c(1L, 3L, 2L, 1L), c(0.5, 2, 9)), c(0.5, 9, 2, 0.5))
    # Extra scores are ignored; a code equal to the number of scores is fine.
    same(ord(c(1L, 3L, 2L, 1L), c(0.5, 2, 9, 100, 1000)), c(0.5, 9, 2, 0.5))
    same(ord(c(1L, 2L, 2L, 1L), c(0.5, 2)), c(0.5, 2, 2, 0.5))
    # Integer scores are numbers too.
    same(ord(c(1L, 3L, 2L, 1L), c(5L, 6L, 7L)), c(5, 7, 6, 5))
    # A missing score makes its level missing; a missing code stays missing.
    same(ord(c(1L, 3L, 2L, 3L), c(0.5, NA, 9)), c(0.5, 9, NA, 9))
    same(ord(c(NA, 3L, 2L, 1L), c(0.5, 2, 9)), c(NA, 9, 2, 0.5))
    # Scores on a plain integer vector are not consulted.
    same(structure(c(1L, 3L, 2L, 1L), scores = c(10, 20, 30)), c(1, 3, 2, 1))

    expect_error(linstat(list(ord(c(1L, 3L, 2L, 1L), c(0.5, 2))), TRUE, y, w),
                 "incorrect scores attribute", fixed = TRUE)
    # The bound is checked at every case, weight or not.
    expect_error(linstat(list(ord(c(1L, 3L, 2L, 1L), c(0.5, 2))), TRUE, y, c(1L, 0L, 1L, 1L)),
                 "incorrect scores attribute", fixed = TRUE)
    expect_error(linstat(list(ord(c(1L, 3L, 2L, 1L), c("a", "b", "c"))), TRUE, y, w),
                 "R_LinstatExpCov: the scores attribute of variable 1 is of type 'character', not numeric",
                 fixed = TRUE)
})

test_that("bad arguments are refused with their messages", {
    y <- c(1, 2, 4, 8, 16)
    w <- rep(1L, 5)
    x <- c(1, 2, 3, 4, 5)
    f <- factor(c("a", "b", "c", "a", "b"))
    err <- function(expr, msg) expect_error(expr, msg, fixed = TRUE)

    err(linstat(list(x), TRUE, y[-1], w), "R_ExpCovLinstat: y does not have 5 rows")
    err(linstat(list(x), TRUE, y[-1], w[-1]), "R_ExpCovLinstat: y does not have 5 rows")
    err(linstat(list(x), TRUE, matrix(0, 6, 2), w), "R_ExpCovLinstat: y does not have 5 rows")
    err(linstat(list(x), TRUE, y, w[-1]),
        "R_ExpCovLinstat: vector of case weights does not have 5 elements")
    err(linstat(list(x), TRUE, y, c(w, 1L)),
        "R_ExpCovLinstat: vector of case weights does not have 5 elements")
    # The shapes are tested per selected variable, in list order.
    err(linstat(list(x, x[-1]), c(TRUE, TRUE), y, w), "R_ExpCovLinstat: y does not have 4 rows")

    err(linstat(list(x, x > 2), c(TRUE, TRUE), y, w),
        "R_LinstatExpCov: variable 2 is of type 'logical'; a variable must be a double or integer vector or a factor")
    err(linstat(list(as.character(x)), TRUE, y, w),
        "R_LinstatExpCov: variable 1 is of type 'character'; a variable must be a double or integer vector or a factor")
    err(linstat(list(x, x, as.list(x)), c(FALSE, TRUE, NA), y, w),
        "R_LinstatExpCov: variable 3 is of type 'list'; a variable must be a double or integer vector or a factor")
    err(linstat(list(x, x), TRUE, y, w), "R_LinstatExpCov: select has 1 entries for 2 variables")
    err(linstat(list(x), 1, y, w),
        "R_LinstatExpCov: select must be a logical vector, not of type 'double'")
    err(linstat(x, TRUE, y, w), "R_LinstatExpCov: x must be a list of variables, not of type 'double'")
    err(linstat(list(x), TRUE, as.integer(y), w),
        "R_LinstatExpCov: y must be a double vector or matrix, not of type 'integer'")
    err(linstat(list(x), TRUE, y, as.double(w)),
        "R_LinstatExpCov: weights must be an integer vector, not of type 'double'")

    # Level codes outside 1..K are refused where they would be counted.
    hand <- function(codes) structure(codes, levels = c("a", "b", "c"), class = "factor")
    err(linstat(list(hand(c(1L, 4L, 2L, 3L, 1L))), TRUE, y, w),
        "R_LinstatExpCov: variable 1 has level code 4 at case 2, outside the 3 declared levels")
    err(linstat(list(hand(c(1L, 2L, 2L, 3L, 0L))), TRUE, y, w),
        "R_LinstatExpCov: variable 1 has level code 0 at case 5, outside the 3 declared levels")
    expect_identical(linstat(list(hand(c(1L, 4L, 2L, 3L, -1L))), TRUE, y, c(1L, 0L, 1L, 1L, 0L)),
                     linstat(list(hand(c(1L, 1L, 2L, 3L, 1L))), TRUE, y, c(1L, 0L, 1L, 1L, 0L)))
    ord0 <- structure(c(1L, 0L, 2L, 3L, 1L), levels = c("a", "b", "c"),
                      class = c("ordered", "factor"), scores = c(1, 2, 3))
    err(linstat(list(ord0), TRUE, y, w), "R_LinstatExpCov: variable 1 has level code 0 at case 2, below 1")

    # Sizes whose 32-bit products would overflow.
    many <- structure(1:2, levels = as.character(1:46341), class = "factor")
    err(linstat(list(many), TRUE, c(1, 2), c(1L, 1L)),
        "R_LinstatExpCov: the statistic of variable 1 has p = 46341 and q = 1 columns; p, q and p * q must not exceed 46340")
    err(linstat(list(factor(c("a", "b"))), TRUE, matrix(0, 2, 23171), c(1L, 1L)),
        "R_LinstatExpCov: the statistic of variable 1 has p = 2 and q = 23171 columns; p, q and p * q must not exceed 46340")

    # Weights: a total outside 32 bits, a missing weight where x is present.
    err(linstat(list(c(1, 2)), TRUE, c(1, 2), c(.Machine$integer.max, 1L)),
        "R_LinstatExpCov: the case weights of variable 1 sum to 2147483648, outside the range of a 32-bit integer")
    err(linstat(list(c(1, 2, 3)), TRUE, c(1, 2, 4), c(1L, NA, 1L)),
        "R_LinstatExpCov: the case weights of variable 1 are missing at a case where it is present")
    expect_identical(linstat(list(c(1, NA, 3)), TRUE, c(1, 2, 4), c(1L, NA, 1L)),
                     linstat(list(c(1, NA, 3)), TRUE, c(1, 2, 4), c(1L, 0L, 1L)))
})
