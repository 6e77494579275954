# grow_tree(): responses, predictors, missing values, the settings and the
# methods.  (The identity of its trees with the example grower's is in
# test-tree-identity.R.)

aq <- airquality[!is.na(airquality$Ozone), ]

test_that("every response kind grows a tree and predicts in its own terms", {
    reg <- grow_tree(Ozone ~ Temp + Wind, data = airquality)
    expect_identical(reg$dropped, 37L)
    expect_type(predict(reg, aq), "double")
    # The prediction of a leaf is the weighted mean of its cases.
    leaf <- predict(reg, aq, type = "node")
    expect_equal(predict(reg, aq), ave(aq$Ozone, leaf))
    expect_identical(fitted(reg), predict(reg, aq))
    cls <- grow_tree(Species ~ ., data = iris)
    p <- predict(cls, iris, type = "prob")
    expect_equal(unname(rowSums(p)), rep(1, 150))
    expect_identical(levels(predict(cls, iris)), levels(iris$Species))
    expect_gt(mean(predict(cls, iris) == iris$Species), 0.9)
    ord <- grow_tree(factor(Temp > 80, labels = c("cool", "warm"), ordered = FALSE) ~ Wind + Solar.R,
                     data = aq)
    expect_s3_class(predict(ord, aq), "factor")
    lg <- grow_tree(I(Temp > 80) ~ Wind + Solar.R, data = aq)
    expect_type(predict(lg, aq), "logical")
    oo <- grow_tree(cut(Ozone, 3, ordered_result = TRUE) ~ Temp + Wind, data = aq)
    expect_true(is.ordered(predict(oo, aq)))
    mv <- grow_tree(cbind(Ozone, Temp) ~ Wind + Solar.R, data = aq)
    expect_identical(dim(predict(mv, aq)), c(nrow(aq), 2L))
    skip_if_not_installed("survival")
    sv <- grow_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog, data = survival::lung)
    curves <- predict(sv, survival::lung[1:3, ], type = "prob")
    expect_length(curves, 3L)
    expect_true(all(diff(curves[[1]]$surv) <= 0))
    # The leaf's curve is the Kaplan-Meier estimate of its cases.
    leaf <- which(is.na(sv$nodes$left))[1L]
    cases <- sv$where == leaf
    lung <- survival::lung[!is.na(survival::lung$time), ]
    km <- survival::survfit(survival::Surv(time, status == 2) ~ 1, data = lung[cases, ])
    expect_equal(sv$fit$curves[[leaf]]$surv, km$surv[km$n.event > 0])
})

test_that("the scores of the tests are the response's, or the user's function of it", {
    robust <- grow_tree(Ozone ~ ., data = airquality, control = tree_control(scores = rank))
    # The root test is that of the ranks.
    tests <- linstat_test(aq[c("Solar.R", "Wind", "Temp", "Month", "Day")], rank(aq$Ozone))
    best <- which.min(tests$p.adjusted)
    expect_identical(robust$nodes$variable[1L], tests$variable[best])
    expect_equal(robust$nodes$statistic[1L], tests$statistic[best])
    # Predictions are still of Ozone itself.
    expect_equal(unname(robust$fit$means[1L, 1L]), mean(aq$Ozone))
    expect_error(grow_tree(Ozone ~ ., data = airquality,
                           control = tree_control(scores = function(y) y[-1])),
                 "grow_tree: the response: scores\\(y\\) has 115 rows")
})

test_that("every predictor type is read, and dates split by their value", {
    d <- data.frame(y = aq$Ozone, t = aq$Temp, lg = aq$Temp > 80,
                    ch = ifelse(aq$Wind > 10, "windy", "calm"),
                    day = as.Date("2020-05-01") + seq_len(nrow(aq)),
                    at = as.POSIXct("2020-05-01", tz = "UTC") + 3600 * seq_len(nrow(aq)),
                    o = cut(aq$Wind, 4, ordered_result = TRUE), stringsAsFactors = FALSE)
    tr <- grow_tree(y ~ ., data = d, alpha = 0.5, minsplit = 10L)
    expect_identical(vapply(tr$variables, `[[`, "", "kind"),
                     c(t = "numeric", lg = "numeric", ch = "factor", day = "numeric",
                       at = "numeric", o = "ordered"))
    out <- capture.output(print(tr))
    expect_true(any(grepl("2020-", out)) || !any(tr$nodes$variable %in% c("day", "at")))
    expect_identical(predict(tr, d), fitted(tr))
    # A tree on the date alone splits where it does on its numbers.
    a <- grow_tree(y ~ day, data = d)
    b <- grow_tree(y ~ dn, data = transform(d, dn = as.numeric(day)))
    expect_identical(a$nodes$cut, b$nodes$cut)
})

test_that("cases missing the split's variable follow the heavier side, or the surrogates", {
    d <- aq
    d$Temp[c(3, 9, 40, 77)] <- NA
    plain <- grow_tree(Ozone ~ Temp + Wind + Solar.R, data = d, maxdepth = 1)
    left <- plain$nodes$left[1L]
    heavier <- if (plain$nodes$weight[left] >= plain$nodes$weight[plain$nodes$right[1L]]) left
    else plain$nodes$right[1L]
    expect_true(all(plain$where[is.na(d$Temp)] == heavier))
    sur <- grow_tree(Ozone ~ Temp + Wind + Solar.R, data = d, maxdepth = 1, maxsurrogate = 2)
    s <- sur$surrogates[sur$surrogates$node == 1L, ]
    expect_gt(nrow(s), 0L)
    expect_true(all(s$gain > 0) && !is.unsorted(-s$gain))
    # The first surrogate sends each case missing Temp (and having it).
    first <- s[1L, ]
    x <- d[[first$variable]][is.na(d$Temp)]
    goes_left <- xor(x <= first$cut, first$flipped == 1L)
    expect_identical(sur$where[is.na(d$Temp)][!is.na(x)],
                     ifelse(goes_left, sur$nodes$left[1L], sur$nodes$right[1L])[!is.na(x)])
    # New data route the same way.
    expect_identical(predict(sur, d, type = "node"), sur$where)
})

test_that("a level absent from a node, or unseen in training, is treated as missing", {
    d <- data.frame(y = c(rep(1, 30), rep(5, 30), rep(9, 30)),
                    f = factor(rep(c("a", "b", "c"), each = 30), levels = c("a", "b", "c", "d")))
    tr <- grow_tree(y ~ f, data = d)
    expect_gt(nrow(tr$nodes), 1L)
    nd <- data.frame(f = c("a", "d", "zz"))
    expect_warning(leaf <- predict(tr, nd, type = "node"), "zz")
    root_majority <- if (tr$nodes$majority[1L] == 1L) tr$nodes$left[1L] else tr$nodes$right[1L]
    # "d" (known, never seen) and "zz" (unknown) go where a missing value goes.
    expect_identical(leaf[2L], leaf[3L])
    expect_error(predict(tr, data.frame(f = 1.5)), "predict: predictor f must be a factor")
    # A variable missing from newdata is looked up where the formula was
    # written, as lm() and rpart() look it up: from a formula whose
    # environment holds no f (whatever the caller's workspace holds), it is
    # missing; an f put there is read.
    fo <- y ~ f
    environment(fo) <- new.env(parent = baseenv())
    alone <- grow_tree(fo, data = d)
    expect_error(predict(alone, data.frame(g = 1)), "predict: newdata has no column f")
    assign("f", factor("b", levels = levels(d$f)), envir = environment(fo))
    expect_identical(predict(alone, data.frame(g = 1)), predict(alone, data.frame(f = "b")))
})

test_that("the settings bound the tree: depth, node and side weights, alpha", {
    tr <- grow_tree(Ozone ~ ., data = airquality, alpha = 1, minsplit = 10, minbucket = 4)
    nd <- tr$nodes
    inner <- !is.na(nd$left)
    expect_true(all(nd$weight[inner] >= 10))
    expect_true(all(nd$weight[!is.na(nd$parent)] >= 4))
    expect_identical(depth(grow_tree(Ozone ~ ., data = airquality, alpha = 1, maxdepth = 2)), 2L)
    expect_identical(nrow(grow_tree(Ozone ~ ., data = airquality, maxdepth = 0)$nodes), 1L)
    expect_lt(nrow(grow_tree(Ozone ~ ., data = airquality, alpha = 1e-6)$nodes), nrow(nd))
    # Every inner node's test is below alpha.
    strict <- grow_tree(Ozone ~ ., data = airquality, alpha = 0.01)
    expect_true(all(strict$nodes$p.value[!is.na(strict$nodes$left)] < 0.01))
    # Weights count as replicates.
    w <- rep(2L, nrow(airquality))
    doubled <- grow_tree(Ozone ~ ., data = airquality, weights = w, maxdepth = 1)
    expect_identical(doubled$nodes$weight[1L], 2 * 116)
})

test_that("mtry draws and permutations follow set.seed()", {
    set.seed(3)
    a <- grow_tree(Species ~ ., data = iris, mtry = 2, distribution = "permutation", B = 99)
    set.seed(3)
    b <- grow_tree(Species ~ ., data = iris, mtry = 2, distribution = "permutation", B = 99)
    expect_identical(a$nodes, b$nodes)
    expect_true(all(a$nodes$tested[!is.na(a$nodes$variable)] == 2L))
    q1 <- grow_tree(Species ~ ., data = iris, statistic = "quadratic")
    q2 <- grow_tree(Species ~ ., data = iris, statistic = "quadratic")
    expect_identical(q1$nodes, q2$nodes)
})

test_that("the methods print, summarise, tabulate and plot", {
    tr <- grow_tree(Species ~ ., data = iris, maxsurrogate = 1)
    out <- capture.output(print(tr))
    expect_match(out[1L], "Tree of Species \\(classification\\), 150 cases; 7 nodes, 4 leaves")
    expect_true(any(grepl("p < 2.2e-16", out, fixed = TRUE)))
    expect_true(any(grepl("surrogate", capture.output(summary(tr)))))
    df <- as.data.frame(tr)
    expect_s3_class(df, "data.frame")
    expect_identical(nrow(df), nrow(tr$nodes))
    imp <- variable_importance(tr)
    expect_named(imp, c("Petal.Length", "Petal.Width", "Sepal.Length", "Sepal.Width"),
                 ignore.order = TRUE)
    expect_identical(unname(imp[c("Sepal.Length", "Sepal.Width")]), c(0, 0))
    f <- tempfile(fileext = ".png")
    grDevices::png(f)
    plot(tr)
    plot(grow_tree(Ozone ~ ., data = airquality))
    grDevices::dev.off()
    expect_gt(file.size(f), 0)
    expect_output(print(tree_control()), "maximum statistic")
})

test_that("bad arguments get clear errors naming the function", {
    expect_error(grow_tree(Ozone ~ ., data = list(1)), "grow_tree: data must be a data frame")
    expect_error(grow_tree(Ozone ~ 1, data = airquality), "grow_tree: the formula has no predictors")
    expect_error(grow_tree(Ozone ~ Temp:Wind, data = airquality), "grow_tree: interaction terms")
    expect_error(grow_tree(Ozone ~ nope, data = airquality), "grow_tree")
    expect_error(grow_tree(y ~ x, data = data.frame(y = NA_real_, x = 1)),
                 "grow_tree: every case misses the response")
    expect_error(grow_tree(Ozone ~ ., data = airquality, weights = rep(0, 153)),
                 "grow_tree: every case weight is zero")
    expect_error(grow_tree(Ozone ~ ., data = airquality, weights = rep(-1, 153)),
                 "grow_tree: weights must not be negative")
    expect_error(grow_tree(Ozone ~ ., data = airquality, weights = rep(Inf, 153)),
                 "grow_tree: weights must be finite")
    expect_error(grow_tree(y ~ x, data = data.frame(y = 1:3, x = c(1, Inf, 2))),
                 "grow_tree: predictor x has infinite values")
    expect_error(grow_tree(y ~ x, data = data.frame(y = 1:40, x = factor(1:40))),
                 "grow_tree: factor x has 40 levels")
    d <- data.frame(y = 1:3)
    d$x <- list(1, 2, 3)
    expect_error(grow_tree(y ~ x, data = d), "grow_tree: predictor x is")
    expect_error(tree_control(alpha = 0), "tree_control: alpha must be")
    expect_error(tree_control(minbucket = 0), "tree_control: minbucket must be")
    expect_error(tree_control(statistic = "mean"), "tree_control: statistic must be one of")
    expect_error(grow_tree(Ozone ~ ., data = airquality, control = list()),
                 "grow_tree: control must come from tree_control")
    # One row, and a constant response: the root alone.
    expect_identical(nrow(grow_tree(y ~ x, data = data.frame(y = 1, x = 2))$nodes), 1L)
    expect_identical(nrow(grow_tree(y ~ x, data = data.frame(y = rep(1, 50), x = 1:50))$nodes), 1L)
})

test_that("the leaves' sums of the fits are rowsum()'s, bit for bit, with every kind of weight", {
    set.seed(11)
    n <- 500
    # Magnitudes far apart, so that a sum in another order rounds otherwise.
    value <- cbind(a = rnorm(n) * 10^sample(-8:8, n, TRUE), b = c(-0, rnorm(n - 1)))
    leaf <- sample(c(2L, 4L, 5L, 7L), n, TRUE)
    for (w in list(NULL, sample(0:3, n, TRUE), runif(n) * 3)) {
        truth <- matrix(0, 7, 2)
        s <- rowsum(if (is.null(w)) value else value * w, leaf, reorder = TRUE)
        truth[as.integer(rownames(s)), ] <- s
        got <- .Call(linsplit:::R_leaf_sums, value, w, leaf, 7L)
        expect_identical(got, truth)
        # the sums in another case order differ somewhere: the order is what is checked
        o <- rev(seq_len(n))
        other <- .Call(linsplit:::R_leaf_sums, value[o, ], if (!is.null(w)) w[o], leaf[o], 7L)
        expect_false(identical(other, truth))
    }
    expect_error(.Call(linsplit:::R_leaf_sums, value, NULL, replace(leaf, 3, 8L), 7L),
                 "R_leaf_sums: leaf 3 is not a node of 1 to 7")
})
