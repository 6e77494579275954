# Tests of the records (R_LinstatTest) against independent truths: every
# permutation of tiny data sets, base R's rank tests, the normal law.

node_test <- function(x, y, w = rep(1L, NROW(y)), statistic = "maximum",
                      alternative = "two.sided", distribution = "asymptotic", B = 1L,
                      abseps = 0.001, maxpts = 25000L) {
    if (!is.list(x) || is.object(x)) x <- list(x)
    res <- .Call("R_LinstatTest", x, rep(TRUE, length(x)), as.matrix(y), w, statistic,
                 alternative, distribution, B, abseps, maxpts, PACKAGE = "linsplit")
    if (ncol(res) == 1L) res[, 1] else res
}

# The exact conditional p-value of a tiny data set, from every permutation
# of its units, and a tie rule as wide as the library's.
exact_p <- function(s, observed) mean(s >= observed - 2^-26 * max(1, abs(observed)))

test_that("permutation p-values agree with every permutation of tiny data", {
    # Ties in x and y, weights 0, 1 and 2: 7 or 8 units, 5040 or 40320
    # permutations.
    y1 <- c(1, 3, 3, 0, 7, 2, 5)
    y2 <- cbind(y1, c(2, 2, 0, 1, 1, 5, 3))
    w <- c(2L, 1L, 1L, 0L, 2L, 1L, 1L)
    cases <- list(
        list(x = c(1, 2, 2, 9, 4, 0, 1), y = y1),
        list(x = factor(c("a", "b", "a", "c", "c", "b", "a")), y = y1),
        list(x = c(0.5, 1, 1, 2, 3, 3, -1), y = y2),
        list(x = factor(c("u", "v", "v", "u", "u", "v", "v")), y = y2),
        list(x = factor(c("a", "b", "a", "c", "c", "b", "a")), y = y2, w = c(2L, 1L, 1L, 1L, 1L, 1L, 1L)))
    B <- 20000L
    for (i in seq_along(cases)) {
        cs <- cases[[i]]
        wi <- if (is.null(cs$w)) w else cs$w
        truth <- permutation_distribution(cs$x, cs$y, wi)
        rec <- truth$record
        S <- matrix(rec[[4]], length(rec[[2]]))
        tests <- list(list("maximum", "two.sided"), list("maximum", "greater"),
                      list("maximum", "less"), list("quadratic", "two.sided"))
        for (tst in tests) {
            s <- if (tst[[1]] == "maximum") truth_maximum(truth$Ts, rec[[3]], S, tst[[2]])
                 else truth_quadratic(truth$Ts, rec[[3]], S)
            observed <- if (tst[[1]] == "maximum") truth_maximum(rec[[2]], rec[[3]], S, tst[[2]])
                        else as.vector(truth_quadratic(rec[[2]], rec[[3]], S))
            p <- exact_p(s, observed)
            set.seed(100 + i)
            res <- node_test(cs$x, cs$y, wi, tst[[1]], tst[[2]], "permutation", B)
            label <- paste("case", i, tst[[1]], tst[[2]])
            expect_equal(res[1], observed, tolerance = 1e-12, label = label)
            se <- sqrt(p * (1 - p) / B)
            expect_lte(abs(res[3] - p), 4 * se, label = label)
            expect_equal(res[4], sqrt(res[3] * (1 - res[3]) / B), tolerance = 1e-14, label = label)
        }
    }
})

test_that("the permutations are those of sample.int over the units, under the seed", {
    # Replayed in R: unit u's x with the y of unit rev(sample.int(W))[u].
    set.seed(3)
    n <- 12
    w <- c(0L, 2L, 1L, 1L, 3L, 1L, 0L, 1L, 2L, 1L, 1L, 1L)
    y <- cbind(rnorm(n), rnorm(n))
    for (x in list(rnorm(n), factor(sample(c("a", "b", "c"), n, TRUE)))) {
        units <- rep(seq_len(n), w)
        W <- length(units)
        g <- transformed(x)
        rec <- linstat(list(x), TRUE, y, w)[[1]]
        S <- matrix(rec[[4]], length(rec[[2]]))
        c0 <- truth_maximum(rec[[2]], rec[[3]], S)
        set.seed(42)
        res <- node_test(x, y, w, distribution = "permutation", B = 300L)
        after <- runif(1)
        set.seed(42)
        s <- replicate(300, {
            perm <- rev(sample.int(W))
            truth_maximum(as.vector(crossprod(g[units, , drop = FALSE],
                                              y[units[perm], , drop = FALSE])), rec[[3]], S)
        })
        expect_identical(res[3], exact_p(s, c0))
        expect_identical(runif(1), after)
    }
})

test_that("the quadratic statistic of a factor against ranks is Kruskal-Wallis's", {
    set.seed(5)
    cases <- list(
        list(y = rpois(40, 3), f = factor(sample(letters[1:4], 40, TRUE))), # ties in y
        list(y = rnorm(25), f = factor(rep(c("x", "y", "z"), c(5, 12, 8)))),
        list(y = airquality$Ozone[1:60], f = factor(airquality$Month[1:60])))
    for (cs in cases) {
        keep <- !is.na(cs$y)
        y <- cs$y[keep]
        f <- droplevels(cs$f[keep])
        kw <- kruskal.test(y, f)
        res <- node_test(f, rank(y), statistic = "quadratic")
        expect_equal(res[1], unname(kw$statistic), tolerance = 1e-10)
        expect_equal(res[2], unname(kw$parameter))
        expect_equal(res[3], kw$p.value, tolerance = 1e-10)
    }
    # A level that no case takes has zero variance: it does not count.
    f <- factor(c("a", "b", "a", "b", "a", "b", "b"), levels = c("a", "b", "c"))
    y <- c(1, 5, 2, 2, 8, 3, 4)
    expect_equal(node_test(f, rank(y), statistic = "quadratic")[1:3],
                 unname(unlist(kruskal.test(y, droplevels(f))[c("statistic", "parameter",
                                                                   "p.value")])),
                 tolerance = 1e-10)
})

test_that("a numeric x against ranks: the squared standardised statistic is (n - 1) r^2", {
    set.seed(6)
    n <- 50
    x <- rnorm(n)
    y <- round(x + rnorm(n), 1) # ties
    truth <- (n - 1) * cor(x, rank(y))^2
    expect_equal(node_test(x, rank(y))[1]^2, truth, tolerance = 1e-10)
    expect_equal(node_test(x, rank(y), statistic = "quadratic")[1], truth, tolerance = 1e-10)
})

test_that("a two-level factor's maximum p-value is the Wilcoxon test's", {
    set.seed(7)
    for (n in c(20, 75)) {
        g <- factor(sample(c("ctl", "trt"), n, TRUE))
        y <- round(rnorm(n) + (g == "trt"), 1)
        wt <- wilcox.test(y ~ g, exact = FALSE, correct = FALSE)
        res <- node_test(g, rank(y))
        expect_equal(res[2], 2)
        expect_equal(res[3], wt$p.value, tolerance = 1e-10)
        expect_identical(res[4], 0)
        # The larger of z and -z is |z|: one-sided is two-sided here.
        expect_identical(node_test(g, rank(y), alternative = "greater")[3], res[3])
    }
})

test_that("the maximum of independent components has the p-value of independent normals", {
    set.seed(8)
    n <- 120
    x <- rnorm(n)
    for (k in c(3L, 6L)) {
        # Centred orthogonal columns: Cov(T) is diagonal.
        y <- unclass(poly(seq_len(n), k))[, seq_len(k)]
        res <- node_test(x, y, abseps = 1e-5, maxpts = 200000L)
        truth <- 1 - (1 - 2 * pnorm(-res[1]))^k
        expect_equal(res[2], k)
        expect_lte(abs(res[3] - truth), max(res[4], 1e-12))
        one <- node_test(x, y, alternative = "greater", abseps = 1e-5, maxpts = 200000L)
        expect_lte(abs(one[3] - (1 - (1 - pnorm(-one[1]))^k)), max(one[4], 1e-12))
    }
})

test_that("the asymptotic maximum is deterministic and leaves R's random numbers alone", {
    set.seed(9)
    n <- 80
    f <- factor(sample(letters[1:4], n, TRUE))
    y <- rnorm(n)
    y2 <- cbind(y, rnorm(n) + y, rnorm(n))
    # A factor against one column (the negative-product form: no
    # integration) and against three (a general covariance: mvtnorm's
    # integration, seeded from its inputs).
    for (yy in list(y, y2)) {
        rec <- linstat(list(f), TRUE, as.matrix(yy), rep(1L, n))[[1]]
        S <- matrix(rec[[4]], length(rec[[2]]))
        c0 <- truth_maximum(rec[[2]], rec[[3]], S)
        k <- nrow(S)
        set.seed(1)
        before <- .Random.seed
        res <- node_test(f, yy)
        expect_identical(.Random.seed, before)
        set.seed(2)
        expect_identical(node_test(f, yy), res)
        rm(".Random.seed", envir = globalenv())
        expect_identical(node_test(f, yy), res)
        expect_false(exists(".Random.seed", envir = globalenv()))
        set.seed(1)
        pm <- mvtnorm::pmvnorm(rep(-c0, k), rep(c0, k), corr = cov2cor(S),
                               algorithm = mvtnorm::GenzBretz(1e6, 1e-6, 0))
        expect_lte(abs(res[3] - (1 - as.vector(pm))), res[4] + 3 * attr(pm, "error"))
        expect_lte(abs(res[5] - log(res[3])), 2 * res[4] / res[3])
    }
    # The same inputs integrate to the same bits in any order of calls.
    a <- node_test(list(f, f), y2)
    expect_identical(a[, 1], a[, 2])
    expect_identical(a[, 1], node_test(f, y2))
})

test_that("what takes part: zero variances, rank, collinear pairs, more than 1000 components", {
    n <- 30
    set.seed(10)
    y <- rnorm(n)
    # Nothing of positive variance (a constant y, a variable missing
    # everywhere): statistic 0, df 0, p-value 1.
    for (st in c("maximum", "quadratic")) for (dist in c("asymptotic", "permutation")) {
        expect_identical(node_test(list(rnorm(n), factor(sample(3, n, TRUE))), rep(2, n),
                                   statistic = st, distribution = dist, B = 5L),
                         matrix(c(0, 0, 1, 0, 0), 5, 2))
        expect_identical(node_test(rep(NA_real_, n), y, statistic = st, distribution = dist,
                                   B = 5L), c(0, 0, 1, 0, 0))
    }
    # A variable constant over the cases, or a level that holds all of the
    # weight, has variances of rounding noise only; far from 0 that noise
    # would standardise to hundreds.  They take no part, for any offset.
    for (offset in c(0, 1e4, 1e8, -1e12)) {
        yo <- offset + y
        for (st in c("maximum", "quadratic"))
            expect_identical(node_test(list(rep(3.7, n), factor(rep("a", n), c("a", "b"))), yo,
                                       statistic = st),
                             matrix(c(0, 0, 1, 0, 0), 5, 2), label = paste(st, offset))
    }
    # One component: the normal tail itself.
    x <- rnorm(n)
    res <- node_test(x, y, alternative = "less")
    expect_equal(res[3], pnorm(-res[1]), tolerance = 1e-15)
    # Two equal components are one: the one-sided tail, without integration.
    res <- node_test(x, cbind(y, y), alternative = "greater")
    expect_identical(res[2:4], c(2, pnorm(-res[1]), 0))
    # A factor's quadratic form has rank one less than its levels that occur.
    f <- factor(sample(c("a", "b", "c", "d"), n, TRUE), levels = c("a", "b", "c", "d", "e"))
    expect_identical(node_test(f, cbind(y, rnorm(n)), statistic = "quadratic")[2], 6)
    # Beyond the integration's 1000 dimensions: Sidak's bound two-sided,
    # Bonferroni's one-sided, error NA.
    n <- 600
    f <- factor(sample(26, n, TRUE))
    ym <- matrix(rnorm(n * 40), n)
    res <- node_test(f, ym)
    expect_identical(res[2], 1040)
    expect_equal(res[3], 1 - (1 - 2 * pnorm(-res[1]))^1040, tolerance = 1e-12)
    expect_true(is.na(res[4]))
    one <- node_test(f, ym, alternative = "less")
    expect_equal(one[3], min(1, 1040 * pnorm(-one[1])), tolerance = 1e-12)
})

test_that("on a node's cases the tests are those of zero weights outside it, bit for bit", {
    set.seed(12)
    n <- 60
    vars <- list(rnorm(n), factor(sample(letters[1:4], n, TRUE)), sample.int(5, n, TRUE),
                 replace(rnorm(n), c(3, 17), NA))
    y <- cbind(rnorm(n), rnorm(n))
    w <- sample(1:3, n, TRUE)
    node <- sample(which(y[, 1] > -0.5)) # shuffled case numbers
    inside <- seq_len(n) %in% node
    for (st in c("maximum", "quadratic")) for (dist in c("asymptotic", "permutation")) {
        set.seed(1)
        on_node <- .Call("R_LinstatTest_subset", vars, rep(TRUE, 4), y, w, node, st,
                         "two.sided", dist, 99L, 1e-3, 25000L, PACKAGE = "linsplit")
        set.seed(1)
        zeroed <- .Call("R_LinstatTest", vars, rep(TRUE, 4), y, w * inside, st, "two.sided",
                        dist, 99L, 1e-3, 25000L, PACKAGE = "linsplit")
        expect_identical(on_node, zeroed, label = paste(st, dist))
    }
    # Unit weights as integer(0); errors name the subset entry point.
    set.seed(1)
    unit <- .Call("R_LinstatTest_subset", vars, rep(TRUE, 4), y, integer(0), node, "quadratic",
                  "two.sided", "asymptotic", 1L, 1e-3, 1000L, PACKAGE = "linsplit")
    expect_identical(unit, node_test(vars, y, as.integer(inside), "quadratic"))
    expect_error(.Call("R_LinstatTest_subset", vars, rep(TRUE, 4), y, w, c(2L, 2L), "maximum",
                       "two.sided", "asymptotic", 1L, 1e-3, 1000L, PACKAGE = "linsplit"),
                 "^R_LinstatTest_subset: subset holds case 2 more than once")
    yinf <- replace(y, node[1], Inf)
    expect_error(.Call("R_LinstatTest_subset", vars, rep(TRUE, 4), yinf, w, node, "maximum",
                       "two.sided", "asymptotic", 1L, 1e-3, 1000L, PACKAGE = "linsplit"),
                 sprintf("^R_LinstatTest_subset: y has a non-finite value at case %d", node[1]))
    # A non-finite value of zero weight is passed over, and the error names
    # the first one that counts.
    w0 <- replace(w, node[2], 0L)
    y2 <- replace(y, node[c(2, 4)], c(NaN, -Inf))
    expect_error(.Call("R_LinstatTest_subset", vars, rep(TRUE, 4), y2, w0, node, "maximum",
                       "two.sided", "asymptotic", 1L, 1e-3, 1000L, PACKAGE = "linsplit"),
                 sprintf("^R_LinstatTest_subset: y has a non-finite value at case %d", node[4]))
    expect_no_error(.Call("R_LinstatTest_subset", vars, rep(TRUE, 4), replace(y, node[2], NaN),
                          w0, node, "maximum", "two.sided", "asymptotic", 1L, 1e-3, 1000L,
                          PACKAGE = "linsplit"))
    # Outside the node, nothing is looked at.
    expect_no_error(.Call("R_LinstatTest_subset", vars, rep(TRUE, 4),
                          replace(y, setdiff(seq_len(n), node)[1], Inf), w, node, "maximum",
                          "two.sided", "asymptotic", 1L, 1e-3, 1000L, PACKAGE = "linsplit"))
})

test_that("R_LinstatTest's own checks name it", {
    x <- list(c(1, 2, 3, 4))
    y <- matrix(c(1, 5, 2, 7))
    w <- rep(1L, 4)
    call <- function(...) {
        a <- list(x, TRUE, y, w, "maximum", "two.sided", "asymptotic", 10L, 0.001, 1000L)
        args <- list(...)
        a[as.integer(names(args))] <- args
        do.call(.Call, c(list("R_LinstatTest"), a, PACKAGE = "linsplit"))
    }
    expect_error(call(`5` = "max"), "^R_LinstatTest: statistic must be one of \"maximum\" or \"quadratic\"")
    expect_error(call(`6` = NA_character_), "^R_LinstatTest: alternative must be one of")
    expect_error(call(`7` = c("asymptotic", "permutation")), "^R_LinstatTest: distribution must be")
    expect_error(call(`7` = "permutation", `8` = 0L), "^R_LinstatTest: B must be a single whole")
    expect_error(call(`9` = -1), "^R_LinstatTest: abseps must be a single positive number")
    expect_error(call(`10` = 2.5), "^R_LinstatTest: maxpts must be")
    expect_error(call(`4` = c(1L, -1L, 1L, 1L)), "^R_LinstatTest: the case weights must not be negative, but case 2")
    expect_error(call(`3` = matrix(c(1, Inf, 2, 7))), "^R_LinstatTest: y has a non-finite value at case 2")
    expect_error(call(`1` = list(c(1, 2, NaN, 4))), "^R_LinstatTest: variable 1 has a non-finite value at case 3")
    expect_error(call(`1` = list("a")), "^R_LinstatTest: variable 1 is of type 'character'")
    expect_error(call(`3` = matrix(1:4)), "^R_LinstatTest: y must be a double")
    # Not selected: not examined; the column is NA.
    res <- call(`1` = list("a", c(1, 2, 3, 4)), `2` = c(FALSE, TRUE))
    expect_identical(dim(res), c(5L, 2L))
    expect_true(all(is.na(res[, 1])))
    # A negative weight where x is missing does not count, as in the records.
    expect_no_error(call(`1` = list(c(1, NA, 3, 4)), `4` = c(1L, -1L, 1L, 1L)))
})
