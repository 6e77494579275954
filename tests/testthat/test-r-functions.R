# The R functions: what they hand to the entry points, how they label what
# comes back, and what they refuse.

aq <- airquality[!is.na(airquality$Ozone), ]
size <- cut(iris$Sepal.Length, 3, labels = c("small", "medium", "large"))
species <- sapply(levels(iris$Species), function(s) as.double(iris$Species == s))

test_that("records are the entry point's, labelled, with rows by level and columns by y", {
    # A factor against indicator columns: T is the contingency table and
    # E(T) the table of its margins' products, independent truths that pin
    # the orientation of the p x q matrices.
    rec <- linstat_expcov(list(Size = size), iris$Species)$Size
    tab <- unclass(table(size, iris$Species))
    expect_equal(rec$statistic, tab, ignore_attr = TRUE)
    expect_equal(dimnames(rec$statistic), list(levels(size), levels(iris$Species)))
    expect_equal(rec$expectation, outer(rowSums(tab), colSums(tab)) / sum(tab),
                 ignore_attr = TRUE)
    expect_identical(rownames(rec$covariance)[c(1, 2, 4)],
                     c("small:setosa", "medium:setosa", "small:versicolor"))
    expect_identical(c(rec$p, rec$q, rec$kind), c(3L, 3L, "factor"))

    raw <- .Call("R_LinstatExpCov", list(size), TRUE, species, rep(1L, 150),
                 PACKAGE = "linsplit")[[1]]
    expect_identical(as.vector(rec$statistic), raw[[2]])
    expect_identical(as.vector(rec$expectation), raw[[3]])
    expect_identical(as.vector(rec$covariance), raw[[4]])
})

test_that("equivalent inputs give identical records", {
    ref <- linstat_expcov(aq[c("Wind", "Temp")], as.double(aq$Ozone))
    same <- list(
        integer_y = linstat_expcov(aq[c("Wind", "Temp")], aq$Ozone),
        data_frame_y = linstat_expcov(aq[c("Wind", "Temp")], data.frame(y = aq$Ozone)),
        double_weights = linstat_expcov(aq[c("Wind", "Temp")], aq$Ozone,
                                        weights = rep(1, nrow(aq))),
        list_x = linstat_expcov(list(Wind = aq$Wind, Temp = aq$Temp), aq$Ozone),
        selected = linstat_expcov(aq, aq$Ozone, select = c("Wind", "Temp")))
    for (s in names(same)) expect_identical(same[[s]], ref, label = s)

    # A factor y is its indicator columns; a logical x is 0/1.
    expect_identical(linstat_expcov(iris[1:2], iris$Species),
                     linstat_expcov(iris[1:2], species))
    big <- iris$Sepal.Length > 6
    expect_identical(linstat_expcov(list(big = big), species)$big$statistic,
                     linstat_expcov(list(big = as.integer(big)), species)$big$statistic)
})

test_that("missing x and zero weights leave the case out entirely", {
    # Masking: the record of a variable with missing values, and with zero
    # weights at cases whose y is missing, is the record of the subset.
    y <- cbind(Ozone = aq$Ozone, Wind = aq$Wind)
    y[3, ] <- NA
    w <- rep(1L, nrow(aq))
    w[3] <- 0L
    w[5] <- 2L
    rec <- linstat_expcov(aq["Solar.R"], y, weights = w)$Solar.R
    keep <- !is.na(aq$Solar.R) & w > 0
    dup <- rep(which(keep), w[keep])
    sub <- linstat_expcov(aq["Solar.R"][dup, , drop = FALSE], y[dup, ])$Solar.R
    expect_equal(rec, sub)
})

test_that("bad arguments are refused with a message that names them", {
    scored <- structure(factor(1:3, ordered = TRUE), scores = c(1, 5))
    cases <- list(
        list(quote(linstat_expcov(aq, letters)), "^y must be a numeric"),
        list(quote(linstat_expcov(list(a = complex(3)), 1:3)),
             "variable 'a' of x must be numeric, logical or a factor, not a complex vector"),
        list(quote(linstat_expcov(list(a = 1:4), 1:3)), "variable 'a' of x has 4 values, but y has 3 cases"),
        list(quote(linstat_expcov(list(a = 1:3), c(1, NA, 3))), "^y has a non-finite value \\(NA\\) at case 2"),
        list(quote(linstat_expcov(list(a = 1:3), cbind(u = 1:3, v = c(1, NA, 3)))),
             "^column 'v' of y has a non-finite value \\(NA\\) at case 2"),
        list(quote(linstat_expcov(list(a = 1:3), data.frame(u = c(1, 2, Inf)))),
             "^column 'u' of y has a non-finite value \\(Inf\\) at case 3"),
        list(quote(linstat_expcov(list(a = 1:3), factor(c("p", NA, "q")))), "^y is missing at case 2"),
        list(quote(split_profile(1:3, 1:3, weights = c(1, 1.5, 1))), "weights must be whole numbers for split_profile\\(\\), but case 2"),
        list(quote(linstat_test(1:3, 1:3, weights = c(1, 1.5, 1), distribution = "permutation")), "weights must be whole numbers for permutation p-values"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(1, -1, 1))), "weights must not be negative"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(1, NA, 1))), "weights has a missing value at case 2"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = 1:2)), "weights has 2 elements, but y has 3 cases"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(TRUE, TRUE, TRUE))), "weights must be a numeric vector"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(2e9, 2e9, 1))),
             "weights sum to 4000000001 over the cases where variable 'a' of x is present"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, select = "b")), "select names 'b'"),
        list(quote(linstat_expcov(sum, 1:3)), "^x must be a data frame"),
        list(quote(linstat_expcov(NULL, 1:3)), "^x must be a data frame, a list of variables or a single vector, not NULL"),
        list(quote(linstat_expcov(list(o = scored), 1:3)), "variable 'o' of x has 2 scores, but level 3 is taken"),
        list(quote(linstat_expcov(list(a = c(1, Inf, 3)), 1:3)), "variable 'a' of x has an infinite value at case 2"),
        list(quote(best_split(aq$Temp, aq$Ozone, minweight = 7.5)), "minweight must be one whole number"),
        list(quote(best_split(aq$Temp, aq$Ozone, minweight = c(1, 2))), "minweight must be one whole number"),
        list(quote(best_split(aq[c("Temp", "Wind")], aq$Ozone, select = character())),
             "select must choose a variable to split, but it chooses none"),
        list(quote(best_split(list(f = factor(1:40)), 1:40)), "variable 'f' of x is an unordered factor with 40 levels"),
        list(quote(best_split(list(a = c(NA, NA, 1)), 1:3)),
             "variable 'a' of x is present only at cases whose weights sum to 1"),
        # Shapes of y that ended in errors of R's own about dimnames,
        # subscripts or malformed objects.
        list(quote(best_split(numeric(0), numeric(0))), "is present only at cases whose weights sum to 0"),
        list(quote(best_split(1:3, matrix(numeric(0), 3, 0))), "^y has no columns"),
        list(quote(linstat_expcov(1:3, matrix(numeric(0), 3, 0))), "^y has no columns"),
        list(quote(linstat_expcov(1:3, data.frame(a = 1:3)[0])), "^y is a data frame without columns"),
        list(quote(linstat_expcov(1:3, factor(character(3), levels = character()))), "^y is a factor without levels"),
        list(quote(linstat_expcov(1:3, data.frame(a = 1:3, b = letters[1:3]))),
             "^column 'b' of y must be numeric or logical"),
        list(quote(linstat_expcov(1:3, structure(c(1L, 4L, 2L), levels = c("p", "q"), class = "factor"))),
             "^y has level code 4 at case 2"),
        list(quote(linstat_expcov(list(f = structure(1:2, levels = c("a", "a"), class = "factor")), 1:2)),
             "variable 'f' of x has the level 'a' twice"),
        list(quote(linstat_expcov(1:3, as.Date("2020-01-01") + 1:3)), "^y must be a numeric"))
    # Each error names the function called, as R's errors do.
    for (case in cases) {
        e <- expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
        expect_identical(conditionCall(e), case[[1]], label = deparse(case[[1]]))
    }
})

test_that("a y of any accepted shape gives the records of its double matrix", {
    # A matrix column of a data frame stands for its columns, a zero-row y
    # gives records of zeros.
    m <- cbind(a = c(1, 2, 3, 4), b = c(5, 4, 7, 7))
    x <- c(2, 1, 4, 3)
    ref <- linstat_expcov(list(x = x), m)
    expect_identical(unname(linstat_expcov(list(x = x), data.frame(m = I(m)))$x$statistic),
                     unname(ref$x$statistic))
    expect_identical(colnames(linstat_expcov(list(x = x), data.frame(m = I(m)))$x$statistic),
                     c("m.a", "m.b"))
    expect_identical(best_split(list(x = x), data.frame(m = I(m))), best_split(list(x = x), m))
    empty <- linstat_expcov(list(x = numeric(0)), matrix(numeric(0), 0, 2))$x
    expect_identical(c(empty$statistic, empty$covariance), numeric(6))
})

test_that("weights are totalled over the cases where the variable is present", {
    # The entry points sum the weights where x is present; so must the checks.
    x <- c(NA, 1, 2, 3, 4)
    y <- c(1, 2, 5, 6, 9)
    w <- c(2147483000, 300, 100, 200, 300)
    s <- best_split(list(x = x), y, weights = w)
    expect_identical(s$cutpoint, .Call("R_split", x, y, as.integer(w), 1L, PACKAGE = "linsplit"))
    rec <- linstat_expcov(list(x = x), y, weights = w)$x
    expect_identical(as.vector(rec$covariance),
                     .Call("R_LinstatExpCov", list(x), TRUE, y, as.integer(w),
                           PACKAGE = "linsplit")[[1]][[4]])
    # Per variable: one that is present at the heavy case is refused.
    expect_error(linstat_expcov(list(x = x, full = 1:5), y, weights = w),
                 "weights sum to 2147483900 over the cases where variable 'full' of x is present")
})

test_that("y at a scale whose moments overflow is refused, naming y", {
    set.seed(3)
    y <- rnorm(10)
    x <- c(3, 8, 1, 5, 2, 9, 4, 10, 6, 7)
    expect_true(best_split(list(x = x), y)$found)
    msg <- "^y is too large in magnitude"
    expect_error(best_split(list(x = x), y * 1e154), msg)
    expect_error(linstat_expcov(list(x = x), y * 1e160), msg)
    # A constant y of no variance whose sum overflows.
    expect_error(linstat_expcov(list(x = x), rep(1e306, 10), weights = rep(1000, 10)), msg)
    expect_error(linstat_expcov(list(x = x), cbind(u = y, v = y * 1e160)), "^column 'v' of y is too large")
    # Large but in range: the entry point's result, untouched.
    expect_identical(best_split(list(x = x), y * 1e150)$cutpoint,
                     .Call("R_split", x, y * 1e150, rep(1L, 10), 1L, PACKAGE = "linsplit"))
    # Only the cases that count: a huge response where x is missing, or of
    # weight 0, is no obstacle.
    far <- replace(y, 10, 1e300)
    expect_true(best_split(list(x = replace(x, 10, NA)), far)$found)
    expect_true(best_split(list(x = x), far, weights = c(rep(1, 9), 0))$found)
    # Values of x that overflow the statistics are refused for the records
    # (a search only orders them).
    expect_error(linstat_expcov(list(a = x, big = x * 1e200), y), "^variable 'big' of x is too large")
    expect_identical(best_split(list(x = x * 1e200), y)$cutpoint,
                     best_split(list(x = x), y)$cutpoint * 1e200)
})

test_that("options(linsplit.threads) is a whole number of at least 1 or unset", {
    x <- c(1, 4, 2, 3)
    y <- c(1, 9, 2, 8)
    ref <- best_split(list(x = x), y)
    with_threads <- function(value, expr) {
        old <- options(linsplit.threads = value)
        on.exit(options(old))
        expr
    }
    for (ok in list(NULL, 1L, 1, 2, 3L, 1e6))
        expect_identical(with_threads(ok, best_split(list(x = x), y)), ref,
                         label = deparse(ok))
    for (bad in list(FALSE, "1", NA, list(1), NA_real_, 0, 1.9, c(1, 2), Inf, -1L))
        expect_error(with_threads(bad, best_split(list(x = x), y)),
                     "^options\\(linsplit.threads\\) must be unset or a single whole number of at least 1, not ",
                     label = deparse(bad))
})

# The score of putting the cases `left` on one side, from the statistics
# record of the side's indicator: the two-sample statistic that a search
# maximises.
side_score <- function(left, y) {
    r <- linstat_expcov(list(side = as.double(left)), y)$side
    v <- diag(r$covariance)
    z <- abs(as.vector(r$statistic) - as.vector(r$expectation)) / sqrt(v)
    max(c(0, z[v > 0]))
}

test_that("a cut-point split is the best admissible cut, and split_left follows x <= cut", {
    d <- aq[1:30, ]
    s <- best_split(d["Wind"], d$Ozone, minweight = 5)
    cuts <- sort(unique(d$Wind))
    ok <- vapply(cuts, function(cc) min(sum(d$Wind <= cc), sum(d$Wind > cc)) >= 5, NA)
    scores <- vapply(cuts[ok], function(cc) side_score(d$Wind <= cc, d$Ozone), 0)
    expect_equal(side_score(d$Wind <= s$cutpoint, d$Ozone), max(scores))
    expect_true(s$found)
    expect_identical(split_left(s, d$Wind), d$Wind <= s$cutpoint)
    expect_identical(split_left(s, c(NA, s$cutpoint, s$cutpoint + 1)), c(NA, TRUE, FALSE))
    expect_output(print(s), sprintf("left:  Wind <= %s", format(s$cutpoint)), fixed = TRUE)
})

test_that("a level split names each side's levels and is the best division", {
    month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    s <- best_split(list(Month = month), aq$Ozone, minweight = 7)
    expect_identical(sort(c(s$left, s$right)), sort(levels(month)))
    expect_true("May" %in% s$left)   # the left side holds the first level
    divisions <- lapply(1:15, function(i) levels(month)[c(TRUE, bitwAnd(i, 2^(0:3)) > 0)])
    scores <- vapply(divisions, function(lev) side_score(month %in% lev, aq$Ozone), 0)
    expect_equal(side_score(month %in% s$left, aq$Ozone), max(scores))
    expect_identical(split_left(s, month), month %in% s$left)

    # An ordered factor is cut at a level code: the left levels are a prefix.
    o <- best_split(list(Month = as.ordered(month)), aq$Ozone, minweight = 7)
    expect_identical(o$left, levels(month)[seq_len(o$cutpoint)])
    expect_identical(split_left(o, as.ordered(month)), as.integer(month) <= o$cutpoint)
})

test_that("no admissible split is reported as such", {
    s <- best_split(list(x = c(1, 1, 1, 2)), c(1, 2, 3, 4), minweight = 2)
    expect_false(s$found)
    expect_identical(s$cutpoint, NA_real_)
    expect_identical(split_left(s, 1:2), c(NA, NA))
    expect_output(print(s), "no admissible split")
    f <- best_split(list(f = factor(c("a", "b", "c", "c"))), c(1, 1, 1, 1))
    expect_false(f$found)
    expect_identical(f$left, character())
})

test_that("split_left matches factor values by label, for both kinds of factor", {
    lo_hi <- c("lo", "mid", "hi")
    o <- ordered(c("lo", "mid", "hi", "lo", "mid", "hi"), levels = lo_hi)
    os <- best_split(list(o = o), c(1, 2, 10, 1, 2, 10))
    u <- factor(c("a", "b", "c", "a", "b", "c"))
    us <- best_split(list(u = u), c(1, 10, 1, 1, 10, 1))
    expect_identical(list(os$left, us$left), list(c("lo", "mid"), c("a", "c")))
    # Levels in another order, unused levels, a character vector, NA.
    cases <- list(
        list(os, ordered(c("hi", "lo", NA), levels = c("hi", "lo", "mid")), c(FALSE, TRUE, NA)),
        list(os, factor(c("mid", "hi"), levels = c("x", "hi", "mid")), c(TRUE, FALSE)),
        list(os, c("hi", NA, "lo"), c(FALSE, NA, TRUE)),
        list(us, factor(c("c", "b", NA), levels = c("c", "b", "a")), c(TRUE, FALSE, NA)),
        list(us, structure(2:1, levels = c("a", "b"), class = c("ordered", "factor")), c(FALSE, TRUE)),
        list(us, c("b", "a"), c(FALSE, TRUE)))
    for (case in cases)
        expect_identical(split_left(case[[1]], case[[2]]), case[[3]], label = deparse(case[[2]]))
    # A factor whose levels are numbers is matched by their text.
    num <- structure(c(1L, 2L, 1L, 2L), levels = c(10, 20), class = "factor")
    ns <- best_split(list(num = num), c(1, 5, 1, 5))
    expect_identical(ns$left, "10")
    expect_identical(split_left(ns, num), c(TRUE, FALSE, TRUE, FALSE))
    expect_error(split_left(os, ordered(c("lo", "top"))), "^x has the level 'top', which the split does not know")
    expect_error(split_left(us, 1:3), "^x must be a factor")
})

test_that("split_left takes the variable of the split's name from a data frame, split or not", {
    d <- data.frame(a = c(1, 2, 3, 4), b = c(4, 3, 2, 1))
    s <- best_split(d["a"], c(1, 2, 5, 6))
    none <- best_split(d["a"], c(1, 1, 1, 1))
    expect_identical(split_left(s, d), d$a <= s$cutpoint)
    expect_identical(split_left(s, as.list(d)), d$a <= s$cutpoint)
    expect_identical(split_left(none, d), rep(NA, 4))
    for (sp in list(s, none))
        expect_error(split_left(sp, d["b"]),
                     "^x is a data frame without a variable named 'a', the variable that was split")
    expect_error(split_left(s, list(a = letters)), "^x must be numeric or logical")
    expect_error(split_left(unclass(s), d$a), "^split must be a result of best_split\\(\\)")
})

test_that("Date, POSIXct and difftime variables are split on their numbers, cut in their class", {
    y <- c(1, 2, 9, 10, 2, 9)
    t0 <- as.POSIXct("2024-03-01 12:00:00", tz = "UTC")
    cases <- list(
        date = list(as.Date("2024-03-01") + c(0, 1, 5, 6, 2, 7), "2024-03-03"),
        time = list(t0 + c(0, 1.5, 60, 61, 2, 90), "2024-03-01 12:00:02 UTC"),
        hours = list(as.difftime(c(1, 2, 5, 6, 3, 8), units = "hours"), "3 hours"))
    for (nm in names(cases)) {
        x <- cases[[nm]][[1]]
        s <- best_split(list(v = x), y)
        raw <- .Call("R_split", as.double(unclass(x)), y, rep(1L, 6), 1L, PACKAGE = "linsplit")
        expect_identical(unclass(s$cutpoint)[1], raw, label = nm)
        expect_identical(class(s$cutpoint), class(x), label = nm)
        expect_output(print(s), paste("left:  v <=", cases[[nm]][[2]]), fixed = TRUE)
        expect_identical(split_left(s, x), as.double(unclass(x)) <= raw, label = nm)
        expect_error(split_left(s, as.double(unclass(x))), "^x must be of class", label = nm)
        expect_identical(linstat_expcov(list(v = x), y)$v$statistic,
                         linstat_expcov(list(v = as.double(unclass(x))), y)$v$statistic)
    }
    # A duration is compared in the split's units.
    s <- best_split(list(v = cases$hours[[1]]), y)
    expect_identical(split_left(s, as.difftime(c(179, 180, 181), units = "mins")),
                     c(TRUE, TRUE, FALSE))
    expect_identical(attr(s$cutpoint, "units"), "hours")
    expect_identical(attr(best_split(list(v = cases$time[[1]]), y)$cutpoint, "tzone"), "UTC")
    # Numbers of a class that is not understood are refused: an integer64
    # holds int64 bits in doubles.
    i64 <- structure(c(1, 2, 3, 4, 5, 6), class = "integer64")
    expect_error(best_split(list(i = i64), y), "^variable 'i' of x is an object of class 'integer64'")
    expect_error(linstat_expcov(list(i = i64), y), "^variable 'i' of x is an object of class 'integer64'")
    expect_error(best_split(list(i = 1:6), y, minweight = structure(1, class = "integer64")),
                 "^minweight must be")
})

test_that("print shows every variable and no rounding noise of a zero variance", {
    # Repeated names, from x or from select.
    st <- linstat_expcov(list(a = 1:3, a = c(2, 1, 3)), c(1, 2, 4))
    out <- capture.output(print(st))
    expect_length(grep("^ +a ", out), 2L)
    out <- capture.output(print(linstat_expcov(list(a = 1:3, b = 3:1), c(1, 2, 4), select = c(1, 1))))
    expect_length(grep("^ +a ", out), 2L)
    # A constant variable and a level that holds all of the weight: their
    # variances come out negative, by rounding; no standardised value, and
    # no warning.
    flat <- linstat_expcov(list(one = rep(1, 6)), c(-0.6, 0.2, -0.8, 1.6, 0.3, -0.8))
    heavy <- linstat_expcov(list(f = factor(c("a", "a", "a", "b"))), c(-0.6, -1.7, -0.9, -0.6),
                            weights = c(1, 2, 3, 0))
    for (st in list(flat, heavy)) {
        expect_lt(st[[1]]$covariance[1], 0)
        expect_no_warning(out <- capture.output(print(st), print(st[[1]])))
        expect_true(any(grepl("^ +(one|f) +(numeric|factor) +[12] +NA$", out)))
    }
})

test_that("a variance counts as positive only above 2^-26 times the record's largest", {
    pv <- linsplit:::positive_variance
    expect_identical(linsplit:::variance_tol, 2^-26)
    expect_identical(pv(c(1, 2^-26, 2^-26 * (1 + 2^-40), 0, -1e-300)),
                     c(TRUE, FALSE, TRUE, FALSE, FALSE))
    expect_identical(pv(c(4, 2^-24, 2^-24 * (1 + 2^-40))), c(TRUE, FALSE, TRUE))
    expect_identical(pv(c(0, 0)), c(FALSE, FALSE))
    expect_identical(pv(c(-1e-13, -2e-13)), c(FALSE, FALSE))
    expect_identical(pv(numeric(0)), logical(0))
})

test_that("a factor of two levels is split by the side weights alone, and says so", {
    s <- best_split(list(f = factor(c("a", "b", "a", "b"))), rep(5, 4))
    expect_true(s$found)
    expect_output(print(s), "the only division of two levels: admissible by the side weights, with no score")
    expect_false(best_split(list(f = factor(c("a", "b", "a", "a"))), rep(5, 4), minweight = 2)$found)
})
