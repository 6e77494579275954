# A split profile lists the score of every split the search compares; its
# first largest score must be the search's result, bit for bit, and its
# scores the independent side scores of the splits it lists.

test_that("the profile's best split is the search's, on random data", {
    set.seed(20261221)
    for (i in 1:300) {
        n <- sample(c(2:30, 200), 1)
        q <- sample(1:3, 1)
        kind <- sample(c("double", "ties", "missing", "ordered", "factor"), 1)
        x <- switch(kind,
                    double = rnorm(n),
                    ties = round(rnorm(n)),
                    missing = replace(rnorm(n), sample(n, 1), NA),
                    ordered = factor(sample(letters[1:4], n, TRUE), levels = letters[1:4],
                                     ordered = TRUE),
                    factor = factor(sample(letters[1:5], n, TRUE), levels = letters[1:5]))
        y <- matrix(rnorm(n * q), n)
        w <- sample(0:3, n, TRUE)
        mw <- sample(c(0, 1, 3), 1)
        s <- tryCatch(best_split(list(x = x), y, w, mw), error = function(e) NULL)
        if (is.null(s)) next
        p <- split_profile(list(x = x), y, w, mw)
        expect_identical(sum(p$best), as.integer(s$found), label = paste("case", i))
        if (!s$found) next
        top <- max(p$score, na.rm = TRUE)
        first <- which(!is.na(p$score) & p$score == top)[1]
        if (kind == "factor") {
            if (nlevels(x) > 2L && sum(table(x[w > 0]) > 0) > 2L)
                expect_identical(which(p$best), first, label = paste("case", i))
            b <- p[p$best, ]
            expect_identical(strsplit(b$left, ", ")[[1]], s$left, label = paste("case", i))
        } else {
            expect_identical(which(p$best), first, label = paste("case", i))
            expect_identical(p$cutpoint[p$best], s$cutpoint, label = paste("case", i))
        }
    }
})

test_that("scores are the side scores of the listed splits", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    p <- split_profile(aq["Temp"], aq$Ozone, minweight = 10)
    W <- nrow(aq)
    ymean <- mean(aq$Ozone)
    yvar <- mean((aq$Ozone - ymean)^2)
    for (r in which(!is.na(p$score))) {
        left <- aq$Temp <= p$cutpoint[r]
        expect_equal(p$left_weight[r], sum(left))
        expect_equal(p$score[r], side_score(sum(aq$Ozone[left]), sum(left), W, ymean, yvar),
                     tolerance = 1e-12)
    }
    # Every value but the largest is a cut point; minweight leaves the
    # scores of the outer ones out.
    expect_identical(p$cutpoint, as.double(sort(unique(aq$Temp)))[-length(unique(aq$Temp))])
    expect_true(all(is.na(p$score[p$left_weight < 10 | W - p$left_weight < 10])))
    expect_false(anyNA(p$score[p$left_weight >= 10 & W - p$left_weight >= 10]))
})

test_that("a factor's profile lists every division, and its limits", {
    f <- factor(c("a", "b", "c", "a", "b", "c", "c"))
    y <- c(1, 5, 2, 1, 6, 3, 2)
    p <- split_profile(list(f = f), y)
    expect_identical(nrow(p), 3L)
    expect_identical(p$right, c("b", "c", "b, c"))
    # Division by division, the side score from its indicator.
    for (r in seq_len(nrow(p))) {
        right <- f %in% strsplit(p$right[r], ", ")[[1]]
        expect_equal(p$score[r], side_score(sum(y[right]), sum(right), 7, mean(y),
                                            mean((y - mean(y))^2)), tolerance = 1e-12)
    }
    big <- factor(sample(letters[1:17], 40, TRUE), levels = letters[1:17])
    expect_error(split_profile(list(big = big), rnorm(40)),
                 "variable 'big' of x is an unordered factor with 17 levels; a profile lists every division of at most 16 levels",
                 fixed = TRUE)
    # Two levels: the one division, taken by the side weights alone.
    two <- split_profile(list(g = factor(c("u", "v", "u", "v"))), rep(5, 4))
    expect_identical(two$best, TRUE)
})

test_that("plots render", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    file <- tempfile(fileext = ".png")
    on.exit(unlink(file))
    png(file)
    plot(split_profile(aq["Temp"], aq$Ozone, minweight = 10))
    plot(split_profile(aq["Month"], aq$Ozone, minweight = 10), top = 5)
    aq$Date <- as.Date("1973-05-01") + seq_len(nrow(aq))
    plot(split_profile(aq["Date"], aq$Ozone, minweight = 10))
    dev.off()
    expect_gt(file.size(file), 1000)
    expect_error(plot(split_profile(aq["Temp"], aq$Ozone), top = 0), "top must be")
})

test_that("the legend names what is drawn and leaves the curve uncovered", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    # The texts and the top of the plot region of a drawn profile.
    drawn <- function(p) {
        grDevices::pdf(NULL)
        on.exit(grDevices::dev.off())
        grDevices::dev.control("enable")
        plot(p)
        shown <- unlist(lapply(grDevices::recordPlot()[[1]], function(op) {
            args <- op[[2]]
            unlist(Filter(is.character, args))
        }))
        list(text = shown, top = par("usr")[4])
    }
    p <- split_profile(aq["Temp"], aq$Ozone, minweight = 10)
    d <- drawn(p)
    expect_true(all(c("best cut point", "not admissible (minweight)") %in% d$text))
    # The curve stays below the legend's band at the top.
    expect_lt(max(p$score, na.rm = TRUE), 0.8 * d$top)
    # No best cut point when no split scores above 0; no shading without
    # inadmissible cuts.
    none <- drawn(split_profile(aq["Temp"], rep(1, nrow(aq)), minweight = 10))
    expect_false("best cut point" %in% none$text)
    free <- drawn(split_profile(aq["Temp"], aq$Ozone, minweight = 0))
    expect_false("not admissible (minweight)" %in% free$text)
})
