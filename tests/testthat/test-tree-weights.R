# Double case weights in grow_tree(): whole numbers take the integer path and
# give its trees; the double path itself gives the integer path's bits on
# whole numbers; fractional weights are the data's weights in every sum (the
# node for node agreement with the example grower is in
# test-tree-identity.R): weight 0 is no case, scaling by a power of two
# keeps the splits, the leaves predict weighted means, class shares and the
# weighted Kaplan-Meier curve.

# A small data set with every kind of predictor, missing values and a
# numeric response.
weights_data <- function(n = 300, seed = 7) {
    set.seed(seed)
    d <- data.frame(x = rnorm(n), u = runif(n), i = sample(12L, n, TRUE),
                    f = factor(sample(letters[1:5], n, TRUE)),
                    o = factor(sample(c("lo", "mid", "hi"), n, TRUE), levels = c("lo", "mid", "hi"),
                               ordered = TRUE),
                    l = runif(n) > 0.4)
    d$y <- 2 * (d$x > 0) + 1.5 * (d$f %in% c("b", "d")) + d$u * (d$i > 6) + rnorm(n)
    d$x[sample(n, 25)] <- NA
    d$f[sample(n, 15)] <- NA
    d
}

# The tree without what names its call.
tree_parts <- function(t) t[setdiff(names(t), "call")]

test_that("whole-number weights as doubles grow the tree of the same integers", {
    d <- weights_data()
    w <- sample(0:4, nrow(d), TRUE)
    for (ctl in list(tree_control(alpha = 0.5, minsplit = 10L, minbucket = 3L),
                     tree_control(alpha = 0.5, maxsurrogate = 2L, statistic = "quadratic"))) {
        # The same seed: the integration of a maximum test's p-value draws.
        set.seed(2)
        a <- grow_tree(y ~ ., d, weights = w, control = ctl)
        set.seed(2)
        b <- grow_tree(y ~ ., d, weights = as.double(w), control = ctl)
        expect_identical(tree_parts(a), tree_parts(b))
        expect_true(is.integer(b$weights))
    }
})

test_that("the engine's double path gives the integer path's bits on whole numbers", {
    # R_grow_tree takes double weights as doubles, whatever their values:
    # every record, test, split, surrogate and total of the double forms
    # must give the int forms' bits.
    d <- weights_data(400, seed = 11)
    x <- list(d$x, d$u, d$i, as.integer(d$f), as.integer(d$o), d$l)
    K <- c(0L, 0L, 0L, 5L, 0L, 0L)
    w <- sample(0:3, nrow(d), TRUE)
    y <- cbind(d$y, d$u * d$y)
    # statistic, permute, B, abseps, maxpts, bonferroni, alpha, minsplit,
    # minbucket, maxdepth, mtry, maxsurrogate, maxcompete
    ctl <- function(statistic) c(statistic, 0, 1, 1e-3, 25000, 1, 0.9, 8, 3, 1e9, 0, 3, 3)
    for (stat in 0:1) for (yy in list(y[, 1], y)) {
        set.seed(1)
        a <- .Call("R_grow_tree", x, K, yy, w, ctl(stat), PACKAGE = "linsplit")
        set.seed(1)
        b <- .Call("R_grow_tree", x, K, yy, as.double(w), ctl(stat), PACKAGE = "linsplit")
        expect_identical(a, b)
        expect_gt(length(a$nodes$parent), 15L)
        expect_gt(length(a$surrogates$node), 0L)
    }
})

test_that("a case of weight 0 takes no part in a tree of fractional weights", {
    d <- weights_data(400, seed = 3)
    w <- round(runif(nrow(d), 0.2, 3), 3)
    w[sample(nrow(d), 80)] <- 0
    ctl <- tree_control(alpha = 0.5, minsplit = 10L, minbucket = 3L, maxsurrogate = 2L)
    set.seed(2)
    a <- grow_tree(y ~ ., d, weights = w, control = ctl)
    kept <- w > 0
    set.seed(2)
    b <- grow_tree(y ~ ., d[kept, ], weights = w[kept], control = ctl)
    expect_gt(nrow(a$nodes), 7L)
    same <- setdiff(names(a$nodes), "cases")
    expect_identical(a$nodes[same], b$nodes[same])
    expect_identical(a$sides, b$sides)
    expect_identical(a$surrogates, b$surrogates)
    expect_identical(a$competitors, b$competitors)
    expect_identical(a$where[kept], b$where)
    expect_identical(a$fit, b$fit)
})

test_that("weights scaled by a power of two keep every split", {
    # With weights c w the covariance of T is c^2 (W - 1) / (c W - 1) times
    # that of w at every node (it divides by the total less 1), and every
    # side's variance of a split search alike: so each node's best split is
    # the same, and its statistics all grow by sqrt((c W - 1) / (W - 1)).
    # Where the p-values compare tests of one degree of freedom (numeric
    # predictors, one response column) and alpha = 1, the choices are the
    # statistics' own and the tree is the same; elsewhere the p-values of
    # tests of other sizes move differently and a close choice may change.
    # (A variable's masked total stands for W where it misses values: here
    # none do.)
    d <- weights_data(500, seed = 5)
    d$x[is.na(d$x)] <- 0
    w <- runif(nrow(d), 0.5, 2)
    f <- y ~ x + u + i + o + l
    a <- grow_tree(f, d, weights = w, alpha = 1, minsplit = 16L, minbucket = 4L)
    for (c in c(2, 4, 64)) {
        b <- grow_tree(f, d, weights = c * w, alpha = 1, minsplit = c * 16, minbucket = c * 4)
        expect_gt(nrow(a$nodes), 15L)
        for (col in c("parent", "left", "right", "cases", "variable", "cut", "majority"))
            expect_identical(a$nodes[[col]], b$nodes[[col]], info = col)
        expect_identical(c * a$nodes$weight, b$nodes$weight)
        expect_identical(a$where, b$where)
        expect_equal(a$fit$means, b$fit$means, tolerance = 1e-14)
        tested <- !is.na(a$nodes$statistic)
        W <- a$nodes$weight[tested]
        expect_equal(b$nodes$statistic[tested] / a$nodes$statistic[tested],
                     sqrt((c * W - 1) / (W - 1)), tolerance = 1e-12)
    }
})

test_that("leaves of fractional weights predict weighted means, class shares, Kaplan-Meier", {
    d <- weights_data(300, seed = 9)
    w <- runif(nrow(d), 0, 2)
    t <- grow_tree(y ~ ., d, weights = w, alpha = 0.5, minsplit = 10L, minbucket = 3L)
    leaf <- t$where
    expect_gt(length(unique(leaf)), 3L)
    for (k in unique(leaf))
        expect_equal(fitted(t)[leaf == k][1L], weighted.mean(d$y[leaf == k], w[leaf == k]),
                     tolerance = 1e-14)
    expect_equal(t$nodes$weight[1L], sum(w), tolerance = 1e-14)

    d$cls <- factor(ifelse(d$y > 1.5, "hi", ifelse(d$y > 0, "mid", "lo")))
    tc <- grow_tree(cls ~ x + u + i + f + o + l, d, weights = w, alpha = 0.5, minsplit = 10L,
                    minbucket = 3L)
    prob <- predict(tc, d, type = "prob")
    for (k in unique(tc$where)) {
        at <- tc$where == k
        share <- vapply(levels(d$cls), function(l) sum(w[at & d$cls == l]) / sum(w[at]), 0)
        expect_equal(prob[which(at)[1L], ], share, tolerance = 1e-14)
    }

    skip_if_not_installed("survival")
    lung <- survival::lung
    lw <- runif(nrow(lung), 0.2, 2)
    ts <- grow_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog, lung, weights = lw,
                    alpha = 0.5, minsplit = 30L)
    keep <- !is.na(lung$time) & !is.na(lung$status)
    for (k in unique(ts$where)) {
        at <- which(keep)[ts$where == k]
        km <- survival::survfit(survival::Surv(time, status == 2) ~ 1, data = lung[at, ],
                                weights = lw[at])
        ev <- km$n.event > 0
        curve <- ts$fit$curves[[k]]
        expect_equal(curve$time, km$time[ev])
        expect_equal(curve$surv, km$surv[ev], tolerance = 1e-12)
    }
})

test_that("fractional weights refuse permutations and bad values with grow_tree's errors", {
    d <- weights_data(60)
    w <- runif(60)
    expect_error(grow_tree(y ~ ., d, weights = w, distribution = "permutation"),
                 "^grow_tree: permutation p-values need whole-number case weights")
    expect_s3_class(grow_tree(y ~ ., d, weights = round(4 * w), distribution = "permutation",
                              B = 99L), "linsplit_tree")
    bad <- list(list(replace(w, 3, NA), "must not be missing \\(case 3\\)"),
                list(replace(w, 4, NaN), "must not be missing \\(case 4\\)"),
                list(replace(w, 5, -0.5), "must not be negative \\(case 5\\)"),
                list(replace(w, 6, Inf), "must be finite \\(case 6\\)"),
                list(rep(.Machine$double.xmax, 60), "sum beyond the range of doubles"),
                list(rep(0, 60), "every case weight is zero"))
    for (b in bad)
        expect_error(grow_tree(y ~ ., d, weights = b[[1]]), paste0("^grow_tree: .*", b[[2]]))
    # Past an int's range, whole numbers are grown as doubles.
    t <- grow_tree(y ~ ., d, weights = rep(2^31, 60))
    expect_identical(t$nodes$weight[1L], 60 * 2^31)
})

test_that("the weights' type is that of the cases kept: dropped ones do not make them doubles", {
    d <- weights_data(60)
    w <- round(4 * runif(60))
    # Cases missing the response, whose weights alone pass an int's range
    # or are not whole.
    d$y[1:2] <- NA
    w[1:2] <- c(2^31, 0.5)
    for (dist in c("permutation", "asymptotic")) {
        set.seed(5)
        t <- grow_tree(y ~ ., d, weights = w, distribution = dist, B = 99L)
        set.seed(5)
        kept <- grow_tree(y ~ ., d[-(1:2), ], weights = w[-(1:2)], distribution = dist, B = 99L)
        expect_identical(t$nodes, kept$nodes, info = dist)
        expect_identical(t$fit, kept$fit, info = dist)
    }
})
