# node_data(): one preparation of variables, response and weights, which
# every R function takes in place of x, with the node's case numbers.

aq <- airquality[!is.na(airquality$Ozone), ]
aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
vars <- aq[c("Solar.R", "Wind", "Temp", "Month")]
set.seed(5)
w <- sample(0:3, nrow(aq), TRUE)
d <- node_data(vars, aq$Ozone, weights = w)
node <- which(aq$Temp > 80)

test_that("a call on node data is the call on the data, for every function", {
    for (s in list(NULL, node, sample(node), aq$Temp > 80)) {
        set.seed(1)
        plain <- linstat_test(vars, aq$Ozone, weights = w, subset = s)
        set.seed(1)
        expect_identical(linstat_test(d, subset = s), plain)
        expect_identical(linstat_expcov(d, subset = s, select = c("Month", "Wind")),
                         linstat_expcov(vars, aq$Ozone, weights = w, subset = s,
                                        select = c("Month", "Wind")))
        for (v in names(vars)) {
            expect_identical(best_split(d, subset = s, select = v, minweight = 3),
                             best_split(vars[v], aq$Ozone, weights = w, subset = s,
                                        minweight = 3), info = v)
        }
        expect_identical(split_profile(d, subset = s, select = "Wind", minweight = 3),
                         split_profile(vars["Wind"], aq$Ozone, weights = w, subset = s,
                                       minweight = 3))
    }
    # The entry points on the node's cases, bit for bit.
    raw <- .Call("R_split_subset", aq$Wind, matrix(as.double(aq$Ozone)), w, 3L, node,
                 PACKAGE = "linsplit")
    expect_identical(best_split(d, subset = node, select = "Wind", minweight = 3)$cutpoint, raw)
})

test_that("several variables at once: one split each, printed as one row each", {
    all <- best_split(d, subset = node, minweight = 3)
    expect_s3_class(all, "linsplit_splits")
    expect_identical(names(all), names(vars))
    for (v in names(vars))
        expect_identical(all[[v]], best_split(d, subset = node, select = v, minweight = 3))
    tab <- as.data.frame(all)
    expect_identical(tab$variable, names(vars))
    expect_identical(tab$cutpoint[1:3], vapply(all[1:3], function(s) s$cutpoint, 0),
                     ignore_attr = TRUE)
    expect_output(print(all), "Best splits of 4 variables")
})

test_that("split_cases() gives the node's sides in the order of subset", {
    s <- best_split(d, subset = node, select = "Month", minweight = 3)
    shuffled <- sample(node)
    sides <- split_cases(s, d, subset = shuffled)
    left <- split_left(s, aq, subset = shuffled)
    expect_identical(sides$left, shuffled[left %in% TRUE])
    expect_identical(sides$right, shuffled[left %in% FALSE])
    expect_identical(sort(c(sides$left, sides$right, sides$neither)), node)
    # The same from the data frame, and from node data.
    expect_identical(split_cases(s, aq, subset = shuffled), sides)
    expect_identical(split_left(s, d, subset = shuffled), left)
    # Every case, without a subset.
    t <- best_split(d, select = "Temp")
    expect_identical(split_cases(t, d)$left, which(aq$Temp <= t$cutpoint))
})

# k cases of a variable of every kind that is split, missing values and a
# factor of two levels among them.
every_kind <- function(k) {
    list(num = replace(rnorm(k), c(4, 40), NA), int = sample(c(1:9, NA), k, TRUE),
         lgl = sample(c(TRUE, FALSE, NA), k, TRUE),
         fac = factor(sample(c(letters[1:6], NA), k, TRUE)),
         two = factor(sample(c("p", "q"), k, TRUE)),
         ord = factor(sample(letters[1:5], k, TRUE), ordered = TRUE),
         day = as.Date("2020-01-01") + sample.int(50, k, TRUE))
}

test_that("split_left() on node data answers as on the data, for every kind of split", {
    set.seed(11)
    k <- 90
    v <- every_kind(k)
    nd <- node_data(v, rnorm(k))
    # A node without one of fac's levels, which is absent from its split.
    searched <- head(which(is.na(v$fac) | v$fac != "f"), 30)
    nodes <- list(every = NULL, shuffled = sample.int(k, 60), increasing = 5:70,
                  none = integer(0), doubles = c(3, 8, 1))
    for (name in names(v)) {
        s <- best_split(nd, subset = searched, select = name, minweight = 2)
        lost <- best_split(nd, subset = 1:6, select = name, minweight = 5)
        expect_false(lost$found)
        for (node in names(nodes)) {
            at <- nodes[[node]]
            truth <- split_left(s, v, subset = at)
            expect_identical(split_left(s, nd, subset = at), truth, info = paste(name, node))
            expect_identical(split_cases(s, nd, subset = at), split_cases(s, v, subset = at),
                             info = paste(name, node))
            expect_identical(split_left(lost, nd, subset = at), split_left(lost, v, subset = at))
        }
        # The native path reads every split that best_split() makes of a
        # variable without a class, found or not: a field or a kind known to
        # the split's maker alone would send it to the R code unseen.
        if (name != "day")
            for (split in list(s, lost))
                expect_false(is.null(.Call("R_node_sides", split, nd, NULL, PACKAGE = "linsplit")),
                             info = name)
    }
    # Brute force: a cut point sends x <= cut left, a factor's levels go
    # where the split lists them, absent ones to neither side.
    s <- best_split(nd, subset = searched, select = "num", minweight = 2)
    expect_identical(split_left(s, nd), v$num <= s$cutpoint)
    f <- best_split(nd, subset = searched, select = "fac", minweight = 2)
    expect_true(length(f$absent) > 0)
    lab <- as.character(v$fac)
    expect_identical(split_left(f, nd),
                     ifelse(lab %in% f$left, TRUE, ifelse(lab %in% f$right, FALSE, NA)))
    # A changed split is refused in the same words as on the data, naming
    # the function called; one that is still a split is answered.
    both <- structure(modifyList(unclass(f), list(right = c(f$right, f$left[1]))),
                      class = "linsplit_split")
    e <- expect_error(split_left(both, nd), "^split must be a result of best_split\\(\\)")
    expect_identical(conditionCall(e)[[1]], quote(split_left))
    expect_identical(split_left(structure(rev(unclass(f)), class = "linsplit_split"), nd),
                     split_left(f, nd))
    e <- expect_error(split_cases(s, nd, subset = c(2L, 9L, 2L)),
                      "^subset holds case 2 more than once")
    expect_identical(conditionCall(e)[[1]], quote(split_cases))
})

test_that("best_split() of one variable of node data is the split of the data, for every kind", {
    set.seed(12)
    k <- 120
    v <- every_kind(k)
    y <- cbind(a = rnorm(k), b = rnorm(k))
    wk <- sample(0:3, k, TRUE)
    nodes <- list(every = NULL, shuffled = sample.int(k, 50), without_f = which(v$fac != "f"),
                  few = 1:12)
    for (weights in list(NULL, wk)) {
        nd <- node_data(v, y, weights = weights)
        for (name in names(v)) for (node in names(nodes)) for (mw in list(1, 4L)) {
            at <- nodes[[node]]
            expect_identical(best_split(nd, subset = at, select = name, minweight = mw),
                             best_split(v[name], y, weights = weights, subset = at,
                                        minweight = mw),
                             info = paste(name, node, is.null(weights)))
        }
    }
    # Its errors name it, in the words of the call on the data.
    nd <- node_data(v, y)
    e <- expect_error(best_split(nd, subset = 1L, select = "num"),
                      "^variable 'num' of x is present only")
    expect_identical(conditionCall(e)[[1]], quote(best_split))
    expect_error(best_split(nd, subset = c(3L, 3L), select = "num"),
                 "^subset holds case 3 more than once")
    expect_error(best_split(nd, subset = 0L, select = "num"),
                 "^subset must hold case numbers from 1 to 120")
    expect_error(best_split(nd, select = "num", minweight = -1),
                 "^minweight must be one whole number")
    old <- options(linsplit.threads = 0)
    on.exit(options(old))
    expect_error(best_split(nd, select = "num"),
                 "^options\\(linsplit.threads\\) must be unset or a single whole number of at least 1, not 0")
})

test_that("linstat_test() of node data is the test of the data, for every kind of test", {
    set.seed(13)
    k <- 90
    v <- list(num = replace(rnorm(k), 7, NA), int = sample(c(1:9, NA), k, TRUE),
              fac = factor(sample(c(letters[1:4], NA), k, TRUE)),
              ord = factor(sample(letters[1:5], k, TRUE), ordered = TRUE))
    tests <- list(list(), list(statistic = "quadratic"), list(alternative = "greater"),
                  list(distribution = "permutation", B = 99L), list(decide = TRUE),
                  list(decide = TRUE, alpha = 1, adjust = "none"),
                  list(abseps = 1e-4, maxpts = 5000L))
    for (y in list(rnorm(k) + (v$int %in% 1:3), factor(sample(c("u", "v", "w"), k, TRUE)))) {
        for (weights in list(NULL, sample(0:3, k, TRUE))) {
            nd <- node_data(v, y, weights = weights)
            for (at in list(NULL, sample.int(k, 40), 10:80)) for (a in tests) {
                set.seed(2)
                on_data <- do.call(linstat_test, c(list(v, y, weights = weights, subset = at), a))
                set.seed(2)
                expect_identical(do.call(linstat_test, c(list(nd, subset = at), a)), on_data,
                                 info = deparse(a))
            }
        }
    }
    e <- expect_error(linstat_test(nd, subset = c(5L, 5L)), "^subset holds case 5 more than once")
    expect_identical(conditionCall(e)[[1]], quote(linstat_test))
    expect_error(linstat_test(nd, subset = 0L), "^subset must hold case numbers from 1 to 90")
})

test_that("node data are immutable, and refused with a second y or weights", {
    expect_error(d$y <- 1, "^node data cannot be modified")
    expect_error(d[["weights"]] <- 1, "^node data cannot be modified")
    expect_error(d["x"] <- list(1), "^node data cannot be modified")
    expect_error(assign("y", 1, envir = d), "locked binding")
    expect_error(d$nothing, "^node data has no part 'nothing'")
    e <- expect_error(linstat_test(d, aq$Ozone), "^y must not be given with node data")
    expect_identical(conditionCall(e)[[1]], quote(linstat_test))
    expect_error(best_split(d, weights = w), "^weights must not be given with node data")
    expect_error(node_data(d, aq$Ozone), "^x is already node data")
    expect_error(linstat_expcov(vars), "^y is missing")
    # Parts changed behind the locks are seen.
    bad <- node_data(vars, aq$Ozone)
    unlockBinding("y_search", bad)
    assign("y_search", matrix(0, 3, 1), envir = bad)
    expect_error(linstat_test(bad), "^x is node data whose parts were changed")
    bad <- node_data(vars, aq$Ozone)
    unlockBinding("x", bad)
    assign("x", list(Solar.R = "a"), envir = bad)
    expect_error(best_split(bad, select = 1), "^x is node data whose parts were changed")
    # A node or a choice of variables that does not fit the data.
    expect_error(linstat_test(d, subset = nrow(aq) + 1), "^subset must hold case numbers from 1 to 116")
    expect_error(linstat_test(d, select = "Ozone"), "^select names 'Ozone'")
    expect_error(split_profile(d), "^x must hold exactly one variable, but it has 4; select one")
})

test_that("node data print briefly and keep what a tree maps back", {
    out <- capture.output(print(d))
    expect_lte(length(out), 5)
    expect_match(out[1], "^Node data: 116 cases of total weight")
    t <- data.frame(day = as.Date("1973-05-01") + seq_len(nrow(aq)), warm = aq$Temp > 80,
                    text = as.character(aq$Month), stringsAsFactors = FALSE)
    td <- node_data(t, aq$Ozone)
    expect_identical(unname(td$kinds), c("numeric", "logical", "factor"))
    expect_identical(td$levels$text, sort(unique(as.character(aq$Month))))
    expect_identical(td$classes$day, list(class = "Date"))
    expect_identical(td$x$warm, as.integer(t$warm))
    expect_identical(td$x$day, as.double(t$day))
    expect_identical(best_split(td, select = "day")$cutpoint,
                     best_split(t["day"], aq$Ozone)$cutpoint)
    expect_error(node_data(list(a = complex(3)), 1:3),
                 "^variable 'a' of x must be numeric, logical or a factor")
    expect_error(node_data(list(a = list(1, 2, 3)), 1:3), "^variable 'a' of x must be")
})

test_that("each kind of response gives its score matrix", {
    x <- aq["Temp"]
    yscores <- function(y, ...) node_data(x, y, ...)$y
    expect_identical(yscores(aq$Ozone), matrix(as.double(aq$Ozone), dimnames = list(NULL, "y")))
    m <- cbind(a = aq$Ozone, b = aq$Wind)
    expect_identical(yscores(m), m)
    ind <- yscores(aq$Month)
    expect_identical(colnames(ind), month.abb[5:9])
    expect_identical(unname(ind[cbind(seq_len(nrow(aq)), as.integer(aq$Month))]),
                     rep(1, nrow(aq)))
    # A logical response is a two-class factor.
    expect_identical(yscores(aq$Wind > 10), yscores(factor(aq$Wind > 10, c(FALSE, TRUE))))
    # An ordered factor: its scores, else its level codes.
    o <- factor(aq$Month, ordered = TRUE)
    expect_identical(yscores(o)[, 1], as.double(unclass(o)))
    attr(o, "scores") <- c(1, 2, 4, 8, 16)
    expect_identical(yscores(o)[, 1], c(1, 2, 4, 8, 16)[unclass(o)])
    # A function of the response.
    expect_identical(yscores(aq$Ozone, scores = rank)[, 1], rank(aq$Ozone))
    expect_error(node_data(x, aq$Ozone, scores = 1), "^scores must be NULL or a function")
    expect_error(node_data(x, aq$Ozone, scores = function(y) y[-1]),
                 "^scores\\(y\\) has 115 rows, but y has 116 cases")
    expect_error(node_data(x, aq$Ozone, scores = function(y) letters),
                 "^scores\\(y\\) must return a numeric vector or matrix")
    expect_identical(node_data(x, aq$Ozone, scores = rank)$response_kind, "scores")
})

test_that("a survival response has its log-rank scores", {
    skip_if_not_installed("survival")
    lung <- survival::lung
    y <- survival::Surv(lung$time, lung$status == 2)
    ld <- node_data(lung[c("age", "sex")], y)
    expect_identical(ld$y[, 1], logrank_scores(lung$time, lung$status == 2))
    expect_identical(ld$response_kind, "Surv")
    expect_error(node_data(lung["age"], survival::Surv(lung$time, lung$time + 1, lung$status)),
                 "only right-censored")
    # The log-rank statistic: a group's sum of scores is its observed
    # minus its expected number of events, as survdiff() counts them.
    sex <- factor(lung$sex)
    rec <- linstat_expcov(list(sex = sex), y)$sex
    sd <- survival::survdiff(y ~ sex)
    expect_equal(as.vector(rec$statistic), sd$obs - sd$exp)
})

test_that("log-rank scores are the event minus the Nelson-Aalen hazard, ties sharing a step", {
    time <- c(3, 5, 5, 8, 10, 10, 12, NA)
    status <- c(1, 1, 0, 1, 0, 1, 0, 1)
    # At risk: 7, 6, 6, 4, 3, 3, 1; steps 1/7 at 3, 1/6 at 5, 1/4 at 8, 1/3 at 10.
    H <- cumsum(c(1/7, 1/6, 1/4, 1/3))
    want <- status - c(H[1], H[2], H[2], H[3], H[4], H[4], H[4], NA)
    expect_equal(logrank_scores(time, status), want)
    expect_equal(sum(logrank_scores(time, status), na.rm = TRUE), 0)
    # Weights are replications.
    wt <- c(2L, 0L, 1L, 3L, 1L, 1L, 2L, 1L)
    expanded <- logrank_scores(rep(time, wt), rep(status, wt))
    first <- match(which(wt > 0), rep(seq_along(time), wt))
    expect_equal(logrank_scores(time, status, wt)[wt > 0], expanded[first])
    skip_if_not_installed("survival")
    set.seed(2)
    tt <- round(rexp(60) * 10)
    ss <- rbinom(60, 1, 0.7)
    ww <- sample(1:3, 60, TRUE)
    fit <- survival::survfit(survival::Surv(tt, ss) ~ 1, weights = ww, ctype = 1)
    na_hazard <- stats::stepfun(fit$time, c(0, fit$cumhaz))(tt)
    expect_equal(logrank_scores(tt, ss, ww), ss - na_hazard, tolerance = 1e-14)
    expect_error(logrank_scores(1:3, c(0, 2, 1)), "^status must be 0 or 1")
    expect_error(logrank_scores("a", 1), "^time must be a numeric vector")
    expect_error(logrank_scores(1:3, 1:2), "^status has 2 elements, but time has 3 cases")
})

test_that("a variable of node data is found by its name wherever it lies, the first of a name", {
    set.seed(31)
    k <- 40
    x <- as.data.frame(matrix(round(rnorm(k * 300), 1), k, 300))
    names(x) <- paste0("v", 1:300)
    # A repeated name is the first variable of that name, as match() finds it.
    x <- c(x, list(v150 = -x$v150))
    y <- x$v150 + x$v300 + rnorm(k)
    nd <- node_data(x, y)
    ns <- asNamespace("linsplit")
    node <- sample.int(k, 30)
    for (name in c("v1", "v150", "v300")) {
        s <- best_split(nd, subset = sort(node), select = name)
        expect_identical(s, best_split(x[match(name, names(x))], y, subset = sort(node)),
                         info = name)
        expect_identical(split_left(s, nd, subset = node),
                         ns$split_sides(s, nd, node)$left, info = name)
    }
    # Names that are no symbol, or not ASCII, are the R code's to look up:
    # the same answer as its own, error or none.
    for (name in c("", strrep("v", 10000), strrep("v", 10001), "v\u00e9")) {
        answer <- function(f) tryCatch(f(), error = conditionMessage)
        expect_identical(answer(function() best_split(nd, select = name)),
                         answer(function() ns$search_node(ns$node_call(nd, NULL, name), 1L)),
                         info = nchar(name))
    }
    # and that answer is the usual refusal of a name of no variable, not
    # R's own about a symbol that cannot be.
    for (name in c("", strrep("v", 10001))) {
        expect_error(best_split(nd, select = name), "which is no variable of x$")
        expect_error(linstat_test(nd, select = name), "which is no variable of x$")
    }
})
