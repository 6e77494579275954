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
        list(quote(linstat_expcov(list(a = letters[1:3]), 1:3)), "variable 'a' of x is a character"),
        list(quote(linstat_expcov(list(a = 1:4), 1:3)), "variable 'a' of x has 4 values, but y has 3 rows"),
        list(quote(linstat_expcov(list(a = 1:3), c(1, NA, 3))), "y has a non-finite value \\(NA\\) at case 2"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(1, 1.5, 1))), "weights must be whole numbers, but case 2"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(1, -1, 1))), "weights must not be negative"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(1, NA, 1))), "weights has a missing value at case 2"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = 1:2)), "weights has 2 elements, but y has 3 rows"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(TRUE, TRUE, TRUE))), "weights must be a numeric vector"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, weights = c(2e9, 2e9, 1))), "weights sum to 4000000001"),
        list(quote(linstat_expcov(list(a = 1:3), 1:3, select = "b")), "select names 'b'"),
        list(quote(linstat_expcov(sum, 1:3)), "^x must be a data frame"),
        list(quote(linstat_expcov(list(o = scored), 1:3)), "variable 'o' of x has 2 scores, but level 3 is taken"),
        list(quote(best_split(aq$Temp, aq$Ozone, minweight = 7.5)), "minweight must be one whole number"),
        list(quote(best_split(aq$Temp, aq$Ozone, minweight = c(1, 2))), "minweight must be one whole number"),
        list(quote(best_split(aq[c("Temp", "Wind")], aq$Ozone)), "x must hold exactly one variable"),
        list(quote(best_split(list(f = factor(1:40)), 1:40)), "variable 'f' of x is an unordered factor with 40 levels"),
        list(quote(best_split(list(a = c(NA, NA, 1)), 1:3)), "variable 'a' of x is present weigh 1 in total"))
    for (case in cases)
        expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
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
