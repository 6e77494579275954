# The entry points on node subsets: their results are those of R_split and
# R_LinstatExpCov on the node's cases alone, bit for bit, and every way to
# get their arguments wrong is an error of their own.

split_subset <- function(x, y, weights, minweight, subset) {
    .Call("R_split_subset", x, y, weights, minweight, subset, PACKAGE = "linsplit")
}
linstat_subset <- function(x, select, y, weights, subset) {
    .Call("R_LinstatExpCov_subset", x, select, y, weights, subset, PACKAGE = "linsplit")
}

# The node's elements of a variable, a factor keeping its levels and scores.
node_of <- function(v, o) {
    if (!is.factor(v)) return(v[o])
    a <- attributes(v)
    out <- unclass(v)[o]
    attributes(out) <- a
    out
}

# The value of a call, or its error message.
outcome <- function(expr) tryCatch(expr, error = function(e) conditionMessage(e))

set.seed(3)
n <- 600L
vars <- list(
    double = replace(round(rnorm(n), 1), sample(n, 40), NA),
    integer = replace(sample(1:12, n, TRUE), sample(n, 30), NA),
    factor = replace(factor(sample(letters[1:8], n, TRUE)), sample(n, 25), NA),
    two_levels = factor(sample(c("u", "v"), n, TRUE)),
    ordered = structure(factor(sample(1:5, n, TRUE), ordered = TRUE), scores = c(1, 2, 4, 8, 9))
)
# A factor whose levels d to h occur only in the second half of the data.
vars$sparse <- factor(ifelse(seq_len(n) <= n / 2, sample(c("a", "b", "c"), n, TRUE),
                             sample(letters[1:8], n, TRUE)), levels = letters[1:8])
y <- matrix(rnorm(3 * n), n, 3)
w <- sample(0:3, n, TRUE)

nodes <- list(
    increasing = sort(sample(n, 200)),
    shuffled = sample(n, 250),
    shuffled_long = sample(n, 450), # sorted by radix rather than by comparison
    whole = seq_len(n),
    run = 101:400,
    first_half = seq_len(n / 2),
    one_case = 17L,
    empty = integer(0),
    weightless = head(which(w == 0), 30),
    missing_x = which(is.na(vars$double))
)

test_that("R_split_subset is R_split on the node's cases", {
    for (nm in names(nodes)) for (v in names(vars)) for (q in c(1L, 3L)) {
        s <- nodes[[nm]]
        o <- sort(s)
        yq <- y[, seq_len(q), drop = FALSE]
        for (mw in c(0L, 1L, 5L)) {
            want <- outcome(split_at(node_of(vars[[v]], o), yq[o, , drop = FALSE], w[o], mw))
            expect_identical(outcome(split_subset(vars[[v]], yq, w, mw, s)), want,
                             info = paste(nm, v, q, mw))
            want <- outcome(split_at(node_of(vars[[v]], o), yq[o, , drop = FALSE],
                                     rep(1L, length(o)), mw))
            expect_identical(outcome(split_subset(vars[[v]], yq, integer(0), mw, s)), want,
                             info = paste(nm, v, q, mw, "unit weights"))
        }
    }
})

test_that("R_LinstatExpCov_subset is R_LinstatExpCov on the node's cases", {
    for (nm in names(nodes)) for (q in c(1L, 3L)) {
        s <- nodes[[nm]]
        o <- sort(s)
        yq <- y[, seq_len(q), drop = FALSE]
        sel <- c(TRUE, NA, TRUE, TRUE, FALSE, TRUE)
        node_vars <- lapply(vars, node_of, o)
        expect_identical(linstat_subset(vars, sel, yq, w, s),
                         linstat(node_vars, sel, yq[o, , drop = FALSE], w[o]), info = nm)
        expect_identical(linstat_subset(vars, sel, yq, integer(0), s),
                         linstat(node_vars, sel, yq[o, , drop = FALSE], rep(1L, length(o))),
                         info = paste(nm, "unit weights"))
    }
})

test_that("a large node's record, summed in pieces between looks at the interrupt, is the same", {
    # More than 2^20 cases of one column, 2^19 of five: the pass over
    # the node's cases and the gather of its rows come in pieces, and so do
    # the original's sums, in pieces of other sizes.
    set.seed(31)
    big <- 1300000L
    s <- sort(sample.int(big, big - 1000L))
    xs <- list(rnorm(big), factor(sample(letters[1:5], big, TRUE)))
    wb <- sample(0:3, big, TRUE)
    for (q in c(1L, 5L)) {
        yb <- matrix(rnorm(big * q) + 100, big, q)
        expect_identical(linstat_subset(xs, c(TRUE, TRUE), yb, wb, s),
                         linstat(lapply(xs, node_of, s), c(TRUE, TRUE), yb[s, , drop = FALSE], wb[s]),
                         info = paste("q =", q))
    }
})

test_that("with minweight 1 or more, the node is the data with weight 0 elsewhere", {
    for (nm in setdiff(names(nodes), "empty")) {
        s <- nodes[[nm]]
        outside <- rep(TRUE, n)
        outside[s] <- FALSE
        w0 <- replace(w, outside, 0L)
        for (v in names(vars)) for (mw in c(1L, 5L))
            expect_identical(outcome(split_subset(vars[[v]], y, w, mw, s)),
                             outcome(split_at(vars[[v]], y, w0, mw)), info = paste(nm, v, mw))
        expect_identical(linstat_subset(vars, rep(TRUE, length(vars)), y, w, s),
                         linstat(vars, rep(TRUE, length(vars)), y, w0), info = nm)
    }
})

test_that("with minweight 0 the node's largest value is its own, not the data's", {
    # Every x of the node is 1, so no split lies within it; the split after
    # its largest value, which leaves nothing on the right, scores rounding
    # noise.  The node's form never scores it (1 is the last value of the
    # node's data); the zero-weight form does, since the data's largest
    # value, 2, lies outside the node, and takes it.  From minweight 1 on
    # the split is not admissible and the forms agree.
    x <- c(rep(1, 7), 2)
    yy <- matrix(c(-0.743, 0.189, -1.805, 1.466, 0.153, 2.173, 0.476, -0.71))
    node <- 1:7
    w0 <- c(rep(1L, 7), 0L)
    expect_identical(split_subset(x, yy, integer(0), 0L, node), NA_real_)
    expect_identical(split_at(x[node], yy[node, , drop = FALSE], rep(1L, 7), 0L), NA_real_)
    expect_identical(split_at(x, yy, w0, 0L), 1)
    expect_identical(split_subset(x, yy, integer(0), 1L, node), split_at(x, yy, w0, 1L))
})

test_that("large cut-point searches on a node take the same cut on one thread and two", {
    # Records times columns past 2^18: the search takes its second thread.
    set.seed(5)
    big <- 160000L
    x <- round(rnorm(big), 2)
    yy <- matrix(rnorm(2 * big), big, 2)
    ww <- sample(0:2, big, TRUE)
    s <- sample(big, 150000) # shuffled: sorted in two radix passes
    o <- sort(s)
    want <- split_at(x[o], yy[o, , drop = FALSE], ww[o], 20L)
    old <- options(linsplit.threads = 1)
    on.exit(options(old))
    one <- split_subset(x, yy, ww, 20L, s)
    options(linsplit.threads = NULL)
    two <- split_subset(x, yy, ww, 20L, s)
    expect_identical(one, want)
    expect_identical(two, want)
})

test_that("compact sequences are read without being expanded, with the same results", {
    x_int <- seq_len(n)           # compact integer sequence
    x_dbl <- as.double(seq_len(n)) # compact double sequence
    w_seq <- seq_len(n)
    for (s in list(nodes$increasing, nodes$run, 1:n)) {
        o <- sort(s)
        expect_identical(split_subset(x_int, y, w_seq, 3L, s),
                         split_at(x_int[o], y[o, , drop = FALSE], w_seq[o], 3L))
        expect_identical(split_subset(x_dbl, y, w_seq, 3L, s),
                         split_at(x_dbl[o], y[o, , drop = FALSE], w_seq[o], 3L))
        expect_identical(linstat_subset(list(x_int, x_dbl), c(TRUE, TRUE), y, w_seq, s),
                         linstat(list(x_int[o], x_dbl[o]), c(TRUE, TRUE), y[o, , drop = FALSE],
                                 w_seq[o]))
    }
})

test_that("only the node's weights, codes and scores are read", {
    s <- 1:50
    bad_w <- replace(w, c(60, 70), c(NA, -5L))
    expect_identical(split_subset(vars$double, y, bad_w, 3L, s),
                     split_at(vars$double[s], y[s, , drop = FALSE], w[s], 3L))
    expect_identical(linstat_subset(vars, rep(TRUE, 6), y, bad_w, s),
                     linstat_subset(vars, rep(TRUE, 6), y, w, s))
    # A code outside the levels, and one without a score, at case 300.
    f <- vars$factor
    f_bad <- structure(replace(unclass(f), 300, 99L), levels = levels(f), class = "factor")
    o_bad <- structure(replace(pmin(unclass(vars$ordered), 4L), 300, 5L),
                       class = c("ordered", "factor"), levels = as.character(1:5),
                       scores = c(1, 2, 4, 8))
    expect_identical(split_subset(f_bad, y, w, 3L, s), split_subset(f, y, w, 3L, s))
    o_good <- structure(o_bad, scores = c(1, 2, 4, 8, 16))
    expect_identical(linstat_subset(list(f_bad, o_bad), c(TRUE, TRUE), y, w, s),
                     linstat_subset(list(f, o_good), c(TRUE, TRUE), y, w, s))
    expect_error(linstat_subset(list(o_bad), TRUE, y, w, c(1L, 300L)),
                 "^incorrect scores attribute$")
})

test_that("a bad case number is found wherever it breaks an increasing subset", {
    # Eleven numbers: every place of a four-wide pass over them, and its tail.
    s <- sort(sample(n, 11))
    for (k in seq_along(s)) {
        expect_error(linstat_subset(list(vars$double), TRUE, y, w, replace(s, k, NA)),
                     sprintf("^R_LinstatExpCov_subset: subset has a missing value at position %d$", k))
        expect_error(split_subset(vars$double, y, w, 1L, replace(s, k, 0L)),
                     sprintf("^R_split_subset: subset has case number 0 at position %d;", k))
        if (k > 1)
            expect_error(split_subset(vars$factor, y, w, 1L, replace(s, k, s[k - 1])),
                         sprintf("^R_split_subset: subset holds case %d more than once$", s[k - 1]))
    }
})

test_that("every bad argument is an error of the subset entry point", {
    x <- vars$double
    f <- vars$factor
    err <- function(call, pattern) list(call = substitute(call), pattern = pattern)
    cases <- list(
        err(split_subset(x, y, w, 3L, as.double(1:5)),
             "^R_split_subset: subset must be an integer vector of case numbers, not of type 'double'$"),
        err(split_subset(x, y, w, 3L, c(2L, NA)),
             "^R_split_subset: subset has a missing value at position 2$"),
        err(split_subset(x, y, w, 3L, c(5L, 0L)),
             "^R_split_subset: subset has case number 0 at position 2; the cases are numbered 1 to 600$"),
        err(linstat_subset(list(x), TRUE, y, w, c(-3L, 4L)),
             "^R_LinstatExpCov_subset: subset has case number -3 at position 1"),
        err(linstat_subset(list(x), TRUE, y, w, c(4L, 601L)),
             "^R_LinstatExpCov_subset: subset has case number 601 at position 2"),
        err(split_subset(x, y, w, 3L, c(4L, 9L, 9L)),
             "^R_split_subset: subset holds case 9 more than once$"),
        err(linstat_subset(list(x), TRUE, y, w, c(9L, 4L, 9L)),
             "^R_LinstatExpCov_subset: subset holds case 9 more than once$"),
        err(split_subset(x, y, w, 3L, rep(1L, 601)),
             "^R_split_subset: subset is longer \\(601\\) than the data have cases \\(600\\)$"),
        err(split_subset(x[0], y[0, , drop = FALSE], integer(0), 1L, 1L),
             "^R_split_subset: subset is longer \\(1\\) than the data have cases \\(0\\)$"),
        err(split_subset(x, y, w[-1], 3L, 1:5),
             "^R_split_subset: weights has 599 elements, but x has 600 cases$"),
        err(linstat_subset(list(x), TRUE, y, w[-1], 1:5),
             "^R_ExpCovLinstat: vector of case weights does not have 600 elements$"),
        err(split_subset(x, y, replace(w, 7, NA), 3L, 1:10),
             "^R_split_subset: weights has a missing value at case 7$"),
        err(split_subset(x, y, replace(w, 7, NA), 3L, c(300L, 7L)),
             "^R_split_subset: weights has a missing value at case 7$"),
        err(linstat_subset(list(replace(x, 8, 1)), TRUE, y, replace(w, 8, NA), 5:9),
             "^R_LinstatExpCov_subset: the case weights of variable 1 are missing at case 8, where it is present$"),
        err(split_subset(structure(replace(unclass(f), 12, 9L), levels = levels(f),
                                    class = "factor"), y, replace(w, 12, 1L), 3L, 10:20),
             "^R_split_subset: x has level code 9 at case 12, outside the 8 declared levels$"),
        err(linstat_subset(list(x, structure(replace(unclass(f), 12, 0L), levels = levels(f),
                                              class = "factor")), c(TRUE, TRUE), y,
                            replace(w, 12, 1L), 10:20),
             "^R_LinstatExpCov_subset: variable 2 has level code 0 at case 12, outside the 8 declared levels$"),
        err(linstat_subset(list(x[-1]), TRUE, y, w, 1:5),
             "^R_ExpCovLinstat: y does not have 599 rows$"),
        err(linstat_subset(list(x), TRUE, y[, 1] > 0, w, 1:5),
             "^R_LinstatExpCov_subset: y must be a double vector or matrix, not of type 'logical'$"),
        err(split_subset(x, y, as.double(w), 3L, 1:5),
             "^R_split_subset: weights must be an integer vector, not of type 'double'$"),
        err(split_subset(x, y, w, 3L, sort(c(which(w == 1 & !is.na(x))[1],
                                              which(is.na(x) & w > 0)))),
             "^C_ExpInf: sum of weights is less than one$"),
        err(split_subset(letters, y, w, 3L, 1:5),
             "^R_split_subset: x is of type 'character'"),
        err(linstat_subset(x, TRUE, y, w, 1:5),
             "^R_LinstatExpCov_subset: x must be a list of variables, not of type 'double'$")
    )
    for (k in seq_along(cases))
        expect_error(eval(cases[[k]]$call), cases[[k]]$pattern, info = deparse1(cases[[k]]$call))
})
