# linstat_test(): what it hands to R_LinstatTest, how it labels and adjusts
# what comes back, and what it refuses.

aq <- airquality[!is.na(airquality$Ozone), ]
aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
vars <- aq[c("Solar.R", "Wind", "Temp", "Month")]

test_that("one row per variable: the entry point's tests, Bonferroni-adjusted", {
    for (stat in c("maximum", "quadratic")) for (dist in c("asymptotic", "permutation")) {
        set.seed(1)
        res <- linstat_test(vars, aq$Ozone, statistic = stat, distribution = dist, B = 199)
        set.seed(1)
        w <- rep(1L, nrow(aq))
        raw <- .Call("R_LinstatTest", unname(as.list(vars)), rep(TRUE, 4),
                     matrix(as.double(aq$Ozone)), w, stat, "two.sided", dist, 199L, 0.001,
                     25000L, PACKAGE = "linsplit")
        expect_s3_class(res, c("linstat_test", "data.frame"), exact = TRUE)
        with_error <- stat == "maximum" || dist == "permutation"
        expect_named(res, c("variable", "statistic", "df", "p.value", "p.adjusted",
                            if (with_error) "p.error", "log.p"))
        expect_identical(res$variable, names(vars))
        expect_identical(res$statistic, raw[1, ])
        expect_identical(res$df, as.integer(raw[2, ]))
        expect_identical(res$p.value, raw[3, ])
        expect_identical(res$p.adjusted, pmin(1, 4 * raw[3, ]))
        if (with_error) expect_identical(res$p.error, raw[4, ])
        expect_identical(res$log.p, raw[5, ])
        expect_identical(attr(res, "distribution"), dist)
        expect_identical(attr(res, "B"), if (dist == "permutation") 199L)
    }
})

test_that("the decision mode and the adjustment: the entry point's, labelled and printed", {
    inside <- aq$Temp > 75
    for (alpha in c(1e-12, 0.05, 1)) for (adjust in c("bonferroni", "none")) {
        res <- linstat_test(vars, aq$Ozone, subset = inside, decide = TRUE, alpha = alpha,
                            adjust = adjust)
        raw <- .Call("R_LinstatTest_decide", unname(as.list(vars)), rep(TRUE, 4),
                     matrix(as.double(aq$Ozone)), rep(1L, nrow(aq)), which(inside), "maximum",
                     "two.sided", "asymptotic", 1L, 0.001, 25000L, alpha, adjust,
                     PACKAGE = "linsplit")
        info <- paste(alpha, adjust)
        expect_named(res, c("variable", "statistic", "df", "p.value", "p.adjusted", "p.error",
                            "log.p", "p.lower", "p.upper", "formed"))
        expect_identical(res$p.value, raw[[1]][3, ], label = info)
        expect_identical(res$log.p, raw[[1]][5, ], label = info)
        expect_identical(res$formed, raw[[1]][8, ] == 0, label = info)
        expect_identical(log(res$p.lower), raw[[1]][6, ], label = info)
        d <- attr(res, "decision")
        expect_identical(d$variable, names(vars)[raw[[2]][1]], label = info)
        expect_identical(d$split, raw[[2]][2] == 1, label = info)
        expect_identical(d$split, alpha == 1 || alpha == 0.05, label = info)
        # The full computation decides alike.
        full <- linstat_test(vars, aq$Ozone, subset = inside, adjust = adjust)
        expect_identical(full$variable[which.min(full$log.p)], d$variable, label = info)
        expect_identical(full$p.adjusted, if (adjust == "none") full$p.value
                                          else pmin(1, 4 * full$p.value))
        expect_identical(res$p.value[res$formed], full$p.value[res$formed], label = info)
        out <- capture.output(print(res))
        expect_match(out[length(out)], if (d$split) "^Decision .*: split on Temp"
                                       else "^Decision .*: no split \\(Temp has")
    }
    expect_match(capture.output(print(full))[7], "p.adjusted: not adjusted")
    # Every p-value far below what doubles hold: the logs tell them apart.
    big <- iris[rep(seq_len(150), 10), ]
    res <- linstat_test(big[1:4], big$Species)
    expect_true(all(res$p.value < 1e-100))
    expect_identical(res$variable[which.min(res$log.p)], "Petal.Length")
    expect_match(capture.output(print(res))[3], "< 2.2e-16")
    dec <- linstat_test(big[1:4], big$Species, decide = TRUE)
    expect_identical(attr(dec, "decision")$variable, "Petal.Length")
    expect_match(capture.output(print(dec))[8], "p.adjusted < 2.2e-16, log -6")
    # The arguments, each refused by name.
    expect_error(linstat_test(vars, aq$Ozone, decide = NA), "^decide must be TRUE or FALSE")
    expect_error(linstat_test(vars, aq$Ozone, decide = "yes"), "^decide must be TRUE or FALSE")
    for (a in list(0, -1, 1.01, NA, c(0.1, 0.2), "0.05", NULL))
        expect_error(linstat_test(vars, aq$Ozone, decide = TRUE, alpha = a),
                     "^alpha must be a single number in \\(0, 1\\]")
    expect_error(linstat_test(vars, aq$Ozone, adjust = "holm"), "^adjust must be one of")
    # Permutations in the decision mode: the full computation's draws.
    set.seed(9)
    a <- linstat_test(vars, aq$Ozone, distribution = "permutation", B = 99, decide = TRUE)
    set.seed(9)
    b <- linstat_test(vars, aq$Ozone, distribution = "permutation", B = 99)
    expect_identical(a$p.value, b$p.value)
    expect_true(all(a$formed))
})

test_that("the node's cases: case numbers, a logical vector and zero weights agree", {
    inside <- aq$Temp > 80
    w <- sample(1:3, nrow(aq), TRUE)
    runs <- list(numbers = list(subset = which(inside), weights = w),
                 reversed = list(subset = rev(which(inside)), weights = w),
                 logical = list(subset = inside, weights = w),
                 zeroed = list(subset = NULL, weights = w * inside))
    for (dist in c("asymptotic", "permutation")) {
        out <- lapply(runs, function(r) {
            set.seed(5)
            linstat_test(vars, aq$Ozone, weights = r$weights, subset = r$subset,
                         distribution = dist, B = 99)
        })
        for (r in names(out)[-1]) expect_identical(out[[r]], out[[1]], label = paste(r, dist))
    }
    # And the cases alone, each repeated as its weight says.
    cases <- rep(which(inside), w[inside])
    expect_equal(linstat_test(vars, aq$Ozone, weights = w, subset = inside,
                              statistic = "quadratic")$statistic,
                 linstat_test(vars[cases, ], aq$Ozone[cases], statistic = "quadratic")$statistic,
                 tolerance = 1e-10)
})

test_that("select, one-sided alternatives, and a wide factor under permutations", {
    res <- linstat_test(vars, aq$Ozone, select = c("Temp", "Wind"), alternative = "less")
    expect_identical(res$variable, c("Temp", "Wind"))
    expect_identical(res$p.adjusted, pmin(1, 2 * res$p.value))
    expect_lt(res$p.value[2], 1e-6) # ozone falls with wind
    expect_gt(res$p.value[1], 0.5)
    # p q = 47000 components: only the variances are formed.
    n <- 300
    f <- factor(sample.int(1000, n, TRUE), levels = 1:1000)
    y <- matrix(rnorm(n * 47), n)
    set.seed(2)
    wide <- linstat_test(list(f = f), y, distribution = "permutation", B = 20)
    expect_identical(wide$df, sum(table(f) > 0) * 47L)
    expect_error(linstat_test(list(f = f), y, statistic = "quadratic"),
                 "their product must not exceed 46340")
})

test_that("print shows the test, the table and the adjustment", {
    set.seed(3)
    expect_output(print(linstat_test(vars, aq$Ozone)),
                  "Maximum-type tests of 4 variables, two-sided; asymptotic p-values")
    expect_output(print(linstat_test(vars, aq$Ozone, distribution = "permutation", B = 99)),
                  "p-values from 99 permutations.*<0.01.*Monte Carlo standard error")
    expect_output(print(linstat_test(vars, aq$Ozone, statistic = "quadratic")),
                  "Quadratic-type tests of 4 variables; asymptotic.*Bonferroni over the 4")
    set.seed(4)
    n <- 300
    wide <- linstat_test(list(f = factor(sample(26, n, TRUE))), matrix(rnorm(n * 40), n))
    expect_output(print(wide), "bound")
    expect_error(print(structure(data.frame(a = 1), class = c("linstat_test", "data.frame"))),
                 "x must be a result of linstat_test")
})

test_that("bad arguments are refused in the function's own terms", {
    y <- aq$Ozone
    expect_error(linstat_test(vars, y, statistic = "max2"),
                 "^statistic must be one of \"maximum\", \"quadratic\", not \"max2\"")
    expect_error(linstat_test(vars, y, distribution = NA), "^distribution must be one of")
    expect_error(linstat_test(vars, y, statistic = "quadratic", alternative = "less"),
                 "alternative must be \"two.sided\" for the quadratic statistic")
    for (bad in list(0, 1.5, NA, "9", c(10, 20), 2^31))
        expect_error(linstat_test(vars, y, B = bad), "^B must be a single whole number")
    expect_error(linstat_test(vars, y, maxpts = -1), "^maxpts must be")
    for (bad in list(0, -1, Inf, "a", NULL))
        expect_error(linstat_test(vars, y, abseps = bad), "^abseps must be a single positive")
    expect_error(linstat_test(vars, y, subset = c(1, 1)), "^subset holds case 1 more than once")
    expect_error(linstat_test(vars, y, subset = 0), "^subset must hold case numbers from 1 to")
    expect_error(linstat_test(vars, y, subset = c(TRUE, NA)), "^subset is a logical vector of 2")
    expect_error(linstat_test(vars, y, subset = "a"), "^subset must be NULL, case numbers")
    expect_error(linstat_test(vars, y, weights = -1), "weights")
    expect_error(linstat_test(list(x = c(1e200, 2e200, 1, 3)), c(1, 2, 3, 4)),
                 "too large in magnitude")
    # The checks of linstat_expcov apply too.
    expect_error(linstat_test(list(a = complex(4)), 1:4), "not a complex vector")
})
