# Faults of the R functions found when they were tried as a new user would
# try them: each test fails on the code before the mend.

aq <- airquality[!is.na(airquality$Ozone), ]

test_that("a column subset of tests prints as a data frame, and footers follow the rows", {
    s <- linstat_test(aq[c("Temp", "Wind")], aq$Ozone)
    cols <- s[, c("variable", "p.value")]
    expect_identical(class(cols), "data.frame")
    expect_output(print(cols), "variable")
    # A row of two tests: adjusted over the two, and said so.
    expect_output(print(s[2, ]), "Bonferroni over the 2 variables tested \\(1 row shown\\)")
    expect_s3_class(s[2:1, ], "linstat_test")
    # Rows of other tests no longer carry one footer.
    t1 <- linstat_test(aq["Temp"], aq$Ozone)
    t2 <- linstat_test(aq["Wind"], aq$Ozone)
    both <- rbind(t1, t2)
    expect_identical(class(both), "data.frame")
    expect_false(any(grepl("Bonferroni", capture.output(print(both)))))
    # A changed column: the rows print as the data frame they are.
    s$p.adjusted <- 0
    expect_false(any(grepl("Bonferroni", capture.output(print(s)))))
})

test_that("tiny responses and variables are tested and split as at an ordinary scale", {
    y <- aq$Ozone
    for (k in c(-1000, -600, -300)) {
        expect_identical(best_split(aq$Temp, y * 2^k), best_split(aq$Temp, y), info = k)
        expect_identical(best_split(aq["Month"], y * 2^k, minweight = 5),
                         best_split(aq["Month"], y, minweight = 5), info = k)
        set.seed(1)
        ref <- linstat_test(aq[c("Temp", "Wind")], y)
        set.seed(1)
        expect_identical(linstat_test(aq[c("Temp", "Wind")], y * 2^k), ref, info = k)
        set.seed(1)
        expect_identical(linstat_test(aq[c("Temp", "Wind")] * 2^k, y), ref, info = k)
    }
    # Not powers of two: the same splits, statistics to rounding.
    expect_identical(best_split(aq$Temp, y * 1e-300)$cutpoint, best_split(aq$Temp, y)$cutpoint)
    expect_equal(linstat_test(aq$Temp, y * 1e-160)$statistic,
                 linstat_test(aq$Temp, y)$statistic, tolerance = 1e-12)
    # Records are in the data's own scale: back by the same power of two,
    # or refused where they cannot be represented.
    rec <- linstat_expcov(aq["Temp"], y * 2^-300)$Temp
    ref <- linstat_expcov(aq["Temp"], y)$Temp
    expect_identical(rec$statistic, ref$statistic * 2^-300)
    expect_identical(rec$covariance, ref$covariance * 2^-600)
    expect_error(linstat_expcov(aq["Temp"], y * 1e-300),
                 "^variable 'Temp' of x and y are too small in magnitude")
})

test_that("a level absent from the node is on neither side of the split", {
    warm <- which(aq$Temp > 85)
    month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    s <- best_split(list(month = month), aq$Ozone, subset = warm, minweight = 3)
    expect_identical(s$absent, setdiff(month.abb[5:9], unique(as.character(month[warm]))))
    expect_length(intersect(s$absent, c(s$left, s$right)), 0)
    sides <- split_left(s, list(month = month))
    expect_true(all(is.na(sides[month %in% s$absent])))
    expect_false(anyNA(sides[!month %in% s$absent]))
    expect_output(print(s), "neither: May")
})

test_that("a logical variable's split reads as FALSE and TRUE", {
    warm <- aq$Temp > 80
    s <- best_split(warm, aq$Ozone)
    expect_identical(s$kind, "logical")
    expect_identical(s$cutpoint, FALSE)
    out <- capture.output(print(s))
    expect_match(out[2], "left:  warm is FALSE")
    expect_match(out[3], "right: warm is TRUE")
    expect_identical(split_left(s, warm), !warm)
})

test_that("the errors of the R functions name the function called", {
    e <- expect_error(best_split(aq$Temp, aq$Ozone, subset = c(1, 1)), "more than once")
    expect_identical(conditionCall(e)[[1]], quote(best_split))
    grower <- function(cases) linstat_test(aq["Temp"], aq$Ozone, subset = cases)
    e <- expect_error(grower(0), "^subset must hold case numbers")
    expect_identical(conditionCall(e)[[1]], quote(linstat_test))
    d <- node_data(aq["Temp"], aq$Ozone)
    e <- expect_error(split_profile(d, subset = c(2L, 2L)), "more than once")
    expect_identical(conditionCall(e)[[1]], quote(split_profile))
})
