# One tree, two growers: grow_tree() against the example grower of
# inst/examples/tree-grow.R, node for node and bit for bit (variables, cut
# points, level sides, statistics, p-values), on data sets shipped with R
# and on the bench's data.

grower <- local({
    env <- new.env()
    sys.source(system.file("examples", "tree-grow.R", package = "linsplit"), envir = env)
    env
})

# The example grower's tree in depth-first order, left child first: one row
# per node, with the cut point or the side of each level of the variables
# `vars` (0 for a level the node does not hold).
flatten <- function(node, vars, out = list()) {
    row <- list(n = node$n, variable = if (is.null(node$test)) NA_character_ else node$test$variable,
                statistic = if (is.null(node$test)) NA_real_ else node$test$statistic,
                p = if (is.null(node$test)) NA_real_ else node$test$p,
                leaf = is.null(node$kids))
    if (!is.null(node$kids)) {
        s <- node$kids[[1L]]$rule$split
        if (s$kind == "factor") {
            lev <- levels(vars[[s$variable]])
            row$cut <- NA_real_
            row$side <- ifelse(lev %in% s$left, 1L, ifelse(lev %in% s$right, 2L, 0L))
        } else {
            row$cut <- as.double(unclass(s$cutpoint))
        }
    }
    out[[length(out) + 1L]] <- row
    for (k in node$kids) out <- flatten(k, vars, out)
    out
}

# Both trees of the response and predictors of `data` (as grow_tree reads
# them, so the grower is given the same scores), with the same seed.
expect_same_tree <- function(formula, data, scores, w = NULL, ..., test = grower$node_test) {
    force(w)
    set.seed(3)
    tree <- grow_tree(formula, data = data, weights = w, ...)
    vars <- lapply(data[names(tree$variables)], function(v)
        if (is.character(v)) factor(v) else v)
    set.seed(3)
    ctl <- list(...)
    ref <- flatten(grower$grow(node_data(vars, scores, weights = w),
                               minbucket = ctl$minbucket %||% 7L,
                               minnode = ctl$minsplit %||% 20L, alpha = ctl$alpha %||% 0.05,
                               maxdepth = ctl$maxdepth %||% Inf, test = test), vars)
    nd <- tree$nodes
    expect_identical(nrow(nd), length(ref))
    for (i in seq_along(ref)) {
        r <- ref[[i]]
        info <- sprintf("node %d", i)
        # The grower's total is sum()'s, which may sum wider than doubles:
        # the same number to the last bits or so under fractional weights.
        if (is.null(w) || all(w == round(w)))
            expect_identical(nd$weight[i], as.double(r$n), info = info)
        else
            expect_equal(nd$weight[i], r$n, tolerance = 1e-14, info = info)
        expect_identical(is.na(nd$left[i]), r$leaf, info = info)
        expect_identical(nd$variable[i], r$variable, info = info)
        expect_identical(nd$statistic[i], r$statistic, info = info)
        expect_identical(nd$p.value[i], r$p, info = info)
        if (!r$leaf) {
            expect_identical(nd$cut[i], r$cut, info = info)
            if (!is.null(r$side)) {
                s <- tree$sides[nd$sides[i] - 1L + seq_along(r$side)]
                present <- s != 0L
                expect_identical(s[present], r$side[present], info = info)
            }
        }
    }
    invisible(tree)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

test_that("grow_tree() grows the example grower's tree on airquality, iris, mtcars, warpbreaks", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    expect_same_tree(Ozone ~ ., aq, matrix(as.double(aq$Ozone)))
    iris_y <- sapply(levels(iris$Species), function(s) as.double(iris$Species == s))
    t <- expect_same_tree(Species ~ ., iris, iris_y)
    expect_gt(nrow(t$nodes), 3L)
    expect_same_tree(Species ~ ., iris, iris_y, minsplit = 10L, minbucket = 3L, alpha = 0.5)
    expect_same_tree(mpg ~ ., mtcars, matrix(mtcars$mpg), minsplit = 8L, minbucket = 3L)
    expect_same_tree(cbind(mpg, hp) ~ ., mtcars[c("mpg", "hp", "wt", "cyl", "disp", "qsec")],
                     as.matrix(mtcars[c("mpg", "hp")]), minsplit = 8L, minbucket = 3L)
    expect_same_tree(breaks ~ ., warpbreaks, matrix(as.double(warpbreaks$breaks)),
                     minsplit = 10L, minbucket = 3L, alpha = 0.5)
    # Case weights, and a depth limit.
    w <- rep_len(c(1L, 3L, 0L, 2L), nrow(aq))
    expect_same_tree(Ozone ~ ., aq, matrix(as.double(aq$Ozone)), w = w, maxdepth = 2)
})

test_that("grow_tree() grows the example grower's survival tree on lung (log-rank scores)", {
    skip_if_not_installed("survival")
    lung <- survival::lung
    lung$sex <- factor(lung$sex)
    d <- lung[c("time", "status", "age", "sex", "ph.ecog", "ph.karno", "wt.loss")]
    scores <- matrix(logrank_scores(d$time, d$status == 2))
    t <- expect_same_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog + ph.karno +
                              wt.loss, d, scores, alpha = 0.5, minsplit = 30L)
    expect_gt(nrow(t$nodes), 3L)
})

test_that("grow_tree() grows the example grower's tree on the bench data, to any depth", {
    set.seed(5)
    n <- 4000
    d <- data.frame(n1 = rnorm(n), u1 = runif(n), ties = round(rnorm(n), 1),
                    f1 = factor(sample(letters[1:6], n, TRUE)), i1 = sample(20L, n, TRUE),
                    o1 = factor(sample(c("lo", "mid", "hi"), n, TRUE), levels = c("lo", "mid", "hi"),
                                ordered = TRUE))
    d$y <- 2 * (d$n1 > 0) + 1.5 * d$u1 * (d$ties > 0) + (d$f1 %in% c("b", "e")) +
        0.8 * (d$o1 == "hi") + rnorm(n)
    d$n1[sample(n, 200)] <- NA
    d$f1[sample(n, 100)] <- NA
    t <- expect_same_tree(y ~ ., d, matrix(d$y), alpha = 0.5)
    expect_gt(nrow(t$nodes), 20L)
    expect_same_tree(y ~ ., d, matrix(d$y), w = sample(0:3, n, TRUE), alpha = 0.5)
})

test_that("the inherited order gives the fresh sort's cut points on hostile values", {
    set.seed(11)
    n <- 3000
    d <- data.frame(
        near = 1 + sample(0:40, n, TRUE) * 2^-50,             # differ in the last bits only
        zeros = sample(c(-0, 0, 1, -1), n, TRUE),               # signed zeros tie
        tied = sample(c(-1e100, 1e-100, 3, 3, 3), n, TRUE),   # few values, wide range
        wide = c(rnorm(n - 10), 1e150, -1e150, rep(0, 8)))
    d$y <- (d$zeros > 0) + 0.5 * (d$tied > 0) + 0.3 * d$wide * (abs(d$wide) < 5) + rnorm(n)
    d$near[sample(n, 50)] <- NA
    d$tied[sample(n, 20)] <- NaN
    # The grower reads a NaN as R does (missing): give it NA where grow_tree does.
    ref <- d
    ref$tied[is.nan(ref$tied)] <- NA
    t <- expect_same_tree(y ~ ., ref, matrix(d$y), alpha = 0.9, minsplit = 40L)
    expect_gt(nrow(t$nodes), 10L)
    expect_identical(grow_tree(y ~ ., data = d, alpha = 0.9, minsplit = 40L)$nodes, t$nodes)
    # The surrogates sort every other variable: each root surrogate's cut is
    # the library's best split against the root's sides, on a fresh sort.
    s <- grow_tree(y ~ ., data = d, alpha = 0.9, minsplit = 40L, maxdepth = 1, maxsurrogate = 3)
    left <- s$where == s$nodes$left[1L]
    primary <- !is.na(ref[[s$nodes$variable[1L]]])
    for (k in seq_len(nrow(s$surrogates))) {
        v <- s$surrogates$variable[k]
        cut <- .Call("R_split_subset", ref[[v]], as.double(left), integer(0), 1L,
                     which(primary), PACKAGE = "linsplit")
        expect_identical(s$surrogates$cut[k], cut, info = v)
    }
})

# The node's decision by the full computation (every p-value formed) with
# the decision mode's rule, for the weights that linstat_test()'s decision
# mode refuses: the smallest log p (equal ones: the larger statistic, then
# the first), split when its adjusted p-value is below alpha.
full_test <- function(data, cases, alpha) {
    t <- linstat_test(data, subset = cases)
    ok <- which(!is.na(t$log.p))
    if (!length(ok)) return(list(best = NA))
    cand <- ok[t$log.p[ok] == min(t$log.p[ok])]
    best <- cand[which.max(t$statistic[cand])]
    list(best = best, split = t$p.adjusted[best] < alpha || alpha >= 1,
         variable = t$variable[best], statistic = t$statistic[best], p = t$p.adjusted[best])
}

test_that("grow_tree() grows the example grower's tree on fractional case weights", {
    # The grower on node data with double weights: linstat_test() (the
    # full computation: its decision mode refuses such weights) and
    # best_split() at every node (the _design entry points), against the
    # engine's double path, bit for bit; the node weights agree with the
    # engine's sum in case order (to the last bits: the grower's is
    # sum()'s).
    set.seed(2)
    aq <- airquality[!is.na(airquality$Ozone), ]
    aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    w <- sample(0:32, nrow(aq), TRUE) / 16
    expect_same_tree(Ozone ~ ., aq, matrix(as.double(aq$Ozone)), w = w, test = full_test)
    iris_y <- sapply(levels(iris$Species), function(s) as.double(iris$Species == s))
    t <- expect_same_tree(Species ~ ., iris, iris_y, w = runif(150, 0.1, 3), minsplit = 10L,
                          minbucket = 3L, alpha = 0.5, test = full_test)
    expect_gt(nrow(t$nodes), 5L)
    set.seed(5)
    n <- 4000
    d <- data.frame(n1 = rnorm(n), u1 = runif(n), ties = round(rnorm(n), 1),
                    f1 = factor(sample(letters[1:6], n, TRUE)), i1 = sample(20L, n, TRUE))
    d$y <- 2 * (d$n1 > 0) + 1.5 * d$u1 * (d$ties > 0) + (d$f1 %in% c("b", "e")) + rnorm(n)
    d$n1[sample(n, 200)] <- NA
    d$f1[sample(n, 100)] <- NA
    # Fractional weights with runs of whole ones: a node whose weights are
    # all whole takes the integer level search, as R_split_design does.
    w <- ifelse(d$u1 > 0.5, sample(0:3, n, TRUE), round(runif(n, 0, 3), 2))
    t <- expect_same_tree(y ~ ., d, matrix(d$y), w = w, alpha = 0.5, test = full_test)
    expect_gt(nrow(t$nodes), 40L)
    skip_if_not_installed("survival")
    lung <- survival::lung
    lung$sex <- factor(lung$sex)
    d <- lung[c("time", "status", "age", "sex", "ph.ecog", "ph.karno", "wt.loss")]
    w <- runif(nrow(d), 0.2, 2)
    scores <- matrix(logrank_scores(d$time, d$status == 2, weights = w))
    expect_same_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog + ph.karno +
                         wt.loss, d, scores, w = w, alpha = 0.5, minsplit = 30L, test = full_test)
})
