# Records of variances only (R_LinstatExpVar): bit for bit the diagonal of
# R_LinstatExpCov's covariance, on every path that forms it.

expvar <- function(x, select, y, weights) {
    .Call("R_LinstatExpVar", x, select, y, weights, PACKAGE = "linsplit")
}

full_diagonal <- function(rec) {
    d <- length(rec[[2]])
    list(rec[[1]], rec[[2]], rec[[3]], rec[[4]][seq(1, by = d + 1, length.out = d)])
}

test_that("the variances are the covariance's diagonal bit for bit, on every path", {
    set.seed(11)
    n <- 300
    fac <- function(K, na = FALSE) {
        codes <- sample.int(K, n, TRUE)
        if (na) codes[c(4, 90)] <- NA
        factor(codes, levels = seq_len(K + 1)) # one level never taken
    }
    vars <- list(double = replace(rnorm(n, 3), 7, NA), integer = sample(-3:5, n, TRUE),
                 scored = structure(factor(sample(4, n, TRUE), ordered = TRUE),
                                    scores = c(0.5, 2, 7, 11)),
                 one_level = factor(rep("a", n)), two = fac(2), five = fac(5, na = TRUE))
    # q = 1 (one component for p = 1: its own formula), q = 2, q = 37 (tiles
    # of 16 and an odd one); wide y with n beyond one block of rows.
    ys <- list(q1 = matrix(rnorm(n)), q2 = matrix(rnorm(2 * n, 10), n),
               q37 = matrix(round(rnorm(37 * n), 1), n))
    weights <- list(ones = rep(1L, n), counts = sample(0:3, n, TRUE),
                    one_unit = replace(integer(n), 5, 1L))
    for (yn in names(ys)) for (wn in names(weights)) {
        sel <- rep(TRUE, length(vars))
        full <- linstat(vars, sel, ys[[yn]], weights[[wn]])
        var <- expvar(vars, sel, ys[[yn]], weights[[wn]])
        for (i in seq_along(vars))
            expect_identical(var[[i]], full_diagonal(full[[i]]),
                             label = paste(names(vars)[i], yn, wn))
    }
    big <- matrix(rnorm(9000 * 3), 9000)
    x <- list(rnorm(9000), factor(sample(3, 9000, TRUE)))
    expect_identical(expvar(x, c(TRUE, TRUE), big, rep(2L, 9000)),
                     lapply(linstat(x, c(TRUE, TRUE), big, rep(2L, 9000)), full_diagonal))
})

test_that("on a node's cases the variances are the node's covariance's diagonal", {
    set.seed(13)
    n <- 80
    vars <- list(rnorm(n), factor(sample(5, n, TRUE)), structure(factor(sample(3, n, TRUE),
                 ordered = TRUE), scores = c(1, 4, 9)), replace(sample.int(4, n, TRUE), 5, NA))
    y <- matrix(rnorm(n * 3), n, 3)
    for (w in list(sample(0:2, n, TRUE), integer(0))) {
        node <- sample(n, 50)
        var <- .Call("R_LinstatExpVar_subset", vars, rep(TRUE, 4), y, w, node,
                     PACKAGE = "linsplit")
        full <- .Call("R_LinstatExpCov_subset", vars, rep(TRUE, 4), y, w, node,
                      PACKAGE = "linsplit")
        expect_identical(var, lapply(full, full_diagonal))
    }
    expect_error(.Call("R_LinstatExpVar_subset", list(1:3), TRUE, c(1, 2, 3), 1:2, 1:2,
                       PACKAGE = "linsplit"),
                 "^R_LinstatExpVar_subset: the vector of case weights does not have 3 elements")
    aq <- airquality[!is.na(airquality$Ozone), ]
    warm <- aq$Temp > 80
    expect_identical(linstat_expcov(aq["Month"], aq$Ozone, subset = warm,
                                    covariance = "variances")$Month$variance,
                     linstat_expcov(aq["Month"], aq$Ozone, weights = as.integer(warm),
                                    covariance = "variances")$Month$variance)
})

test_that("variances need memory O(p q) and take p q beyond the covariance's limit", {
    n <- 400
    x <- factor(sample.int(1000, n, TRUE), levels = 1:1000)
    y <- matrix(rnorm(n * 47), n)
    rec <- expvar(list(x), TRUE, y, rep(1L, n))[[1]]
    expect_identical(lengths(rec), as.integer(c(2, 47000, 47000, 47000)))
    expect_error(linstat(list(x), TRUE, y, rep(1L, n)), "must not exceed 46340")
    # Against the full records of a few columns.
    small <- expvar(list(x), TRUE, y[, 1:3], rep(1L, n))[[1]]
    expect_identical(small, full_diagonal(linstat(list(x), TRUE, y[, 1:3], rep(1L, n))[[1]]))
    expect_identical(rec[[4]][seq_len(3000)], small[[4]])
})

test_that("errors name R_LinstatExpVar", {
    expect_error(expvar(list(1:3), TRUE, c(1, 2), 1:3), "^R_LinstatExpVar: y does not have 3 rows")
    expect_error(expvar(list(1:3), TRUE, c(1, 2, 3), 1:2),
                 "^R_LinstatExpVar: the vector of case weights does not have 3 elements")
    expect_error(expvar(1:3, TRUE, c(1, 2, 3), 1:3), "^R_LinstatExpVar: x must be a list")
    expect_error(expvar(list("a"), TRUE, 1, 1L), "^R_LinstatExpVar: variable 1 is of type")
})

test_that("linstat_expcov gives the variances on request, labelled like the statistic", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    vars <- list(Wind = aq$Wind, Month = factor(aq$Month))
    full <- linstat_expcov(vars, cbind(Ozone = aq$Ozone, Temp = aq$Temp))
    var <- linstat_expcov(vars, cbind(Ozone = aq$Ozone, Temp = aq$Temp),
                          covariance = "variances")
    for (v in names(vars)) {
        expect_null(var[[v]]$covariance)
        expect_identical(as.vector(var[[v]]$variance), unname(diag(full[[v]]$covariance)))
        expect_identical(dimnames(var[[v]]$variance), dimnames(full[[v]]$statistic))
        expect_identical(var[[v]][c("statistic", "expectation")],
                         full[[v]][c("statistic", "expectation")])
    }
    expect_output(print(var), "variance")
    expect_output(print(var$Month), "variances only")
    expect_error(linstat_expcov(vars, aq$Ozone, covariance = "diagonal"),
                 "^covariance must be one of \"full\", \"variances\"")
})
