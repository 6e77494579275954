# grow_forest(): its trees against grow_tree() on their samples, its
# predictions against its trees', the out-of-bag predictions against a
# brute force over the trees, identity across backends, merge(), the
# settings and the bad inputs.  The forests are small: a few trees on a
# hundred or so cases.

set.seed(20)
fd <- data.frame(a = rnorm(90), b = sample(5, 90, TRUE), f = factor(sample(letters[1:4], 90, TRUE)),
                 o = factor(sample(3, 90, TRUE), ordered = TRUE))
fd$y <- fd$a + (fd$f %in% c("a", "c")) + rnorm(90, sd = 0.5)
fd$cls <- factor(ifelse(fd$y > 0.5, "hi", "lo"))
fd$a[c(3, 17, 40)] <- NA
fd$f[c(5, 60)] <- NA
fd$w <- sample(3, 90, TRUE)

# Tree i of f drawn again: the sample from its stream, then grow_tree() on
# the drawn cases with their draws times their weights, on the same
# stream (its mtry draws follow the sample's).
regrow <- function(f, i, formula, data, w = NULL, replace = TRUE, fraction = 1) {
    linsplit:::with_stream(f$seeds[, i], {
        pool <- if (is.null(w)) seq_len(nrow(data)) else which(w > 0)
        size <- round(fraction * length(pool))
        counts <- tabulate(pool[sample.int(length(pool), size, replace = replace)], nrow(data))
        inbag <- which(counts > 0)
        tw <- counts[inbag] * (if (is.null(w)) 1L else w[inbag])
        grow_tree(formula, data = data[inbag, ], weights = tw, control = f$control)
    })
}

test_that("each tree is grow_tree()'s on its sample, weights times draws", {
    set.seed(1)
    f <- grow_forest(y ~ a + b + f + o, data = fd, weights = w, ntree = 3, mtry = 2,
                     maxsurrogate = 1)
    for (i in 1:3) {
        tr <- regrow(f, i, y ~ a + b + f + o, fd, fd$w)
        expect_identical(as.data.frame(get_tree(f, i)), as.data.frame(tr))
        expect_identical(get_tree(f, i)$sides, tr$sides)
        expect_identical(get_tree(f, i)$surrogates, tr$surrogates)
        expect_identical(unname(get_tree(f, i)$fit$means), unname(tr$fit$means))
    }
    # Subsamples: each case at most once, the size the fraction's.
    set.seed(2)
    g <- grow_forest(cls ~ a + f, data = fd, ntree = 2, replace = FALSE, sample.fraction = 0.5)
    expect_identical(get_tree(g, 2)$nodes$weight[1], 45)
    expect_identical(as.data.frame(get_tree(g, 2)),
                     as.data.frame(regrow(g, 2, cls ~ a + f, fd, replace = FALSE, fraction = 0.5)))
})

test_that("fractional weights reach every tree as draws times weights", {
    # The trees' weights are doubles then, grown on the engine's double
    # path: each tree is grow_tree()'s on its sample with those weights.
    wf <- round(runif(90, 0.1, 2.5), 3)
    wf[c(7, 30)] <- 0
    set.seed(3)
    f <- grow_forest(y ~ a + b + f + o, data = fd, weights = wf, ntree = 3, mtry = 2,
                     maxsurrogate = 1)
    for (i in 1:3) {
        tr <- regrow(f, i, y ~ a + b + f + o, fd, wf)
        expect_identical(as.data.frame(get_tree(f, i)), as.data.frame(tr))
        expect_identical(get_tree(f, i)$surrogates, tr$surrogates)
        expect_identical(unname(get_tree(f, i)$fit$means), unname(tr$fit$means))
    }
    # Whole weights whose samples could pass an int's range grow as doubles.
    heavy <- c(2^30, rep(1L, 89))
    set.seed(4)
    g <- grow_forest(cls ~ a + f, data = fd, weights = heavy, ntree = 2)
    expect_true(is.double(g$weights))
    for (i in 1:2)
        expect_identical(as.data.frame(get_tree(g, i)),
                         as.data.frame(regrow(g, i, cls ~ a + f, fd, as.double(heavy))))
    expect_error(grow_forest(y ~ a + b, data = fd, weights = wf, ntree = 2,
                             control = forest_control(distribution = "permutation", B = 19L)),
                 "^grow_forest: permutation p-values need whole-number case weights")
    expect_error(grow_forest(y ~ a + b, data = fd, weights = heavy, ntree = 2,
                             control = forest_control(distribution = "permutation", B = 19L)),
                 "^grow_forest: the weights of a sample could sum to more than")
})

test_that("predictions are the means of the trees', out-of-bag ones the out-of-bag trees'", {
    set.seed(3)
    f <- grow_forest(cls ~ a + b + f + o, data = fd, ntree = 7)
    nd <- fd[c(1:20, 3), ]
    each <- lapply(1:7, function(i) predict(get_tree(f, i), nd, type = "prob"))
    expect_identical(predict(f, nd, type = "prob"), Reduce(`+`, each) / 7)
    expect_identical(predict(f, nd, type = "node"),
                     sapply(1:7, function(i) predict(get_tree(f, i), nd, type = "node")))
    all_trees <- predict(f, nd, aggregate = FALSE)
    expect_identical(all_trees$tree4, predict(get_tree(f, 4), nd))
    expect_identical(dim(predict(f, nd, type = "prob", aggregate = FALSE)), c(21L, 2L, 7L))
    # Out of bag: tree i predicts the cases its sample did not draw.
    sums <- matrix(0, 90, 2)
    counts <- integer(90)
    for (i in 1:7) {
        drawn <- linsplit:::with_stream(f$seeds[, i], sample.int(90, 90, replace = TRUE))
        out <- setdiff(1:90, drawn)
        sums[out, ] <- sums[out, ] + predict(get_tree(f, i), fd[out, ], type = "prob")
        counts[out] <- counts[out] + 1L
    }
    oob <- sums / counts
    oob[counts == 0, ] <- NA
    expect_equal(unname(predict(f, type = "prob")), oob)
    hit <- !is.na(oob[, 1])
    cls <- levels(fd$cls)[max.col(oob[hit, ], ties.method = "first")]
    expect_equal(oob_error(f)[["misclassification"]], mean(cls != fd$cls[hit]))
    onehot <- cbind(fd$cls == "hi", fd$cls == "lo")[hit, ]
    expect_equal(oob_error(f)[["brier"]], mean(rowSums((oob[hit, ] - onehot)^2)))
})

test_that("set.seed() fixes the forest; the user's generator keeps its kind", {
    RNGkind("Mersenne-Twister")
    set.seed(4)
    a <- grow_forest(y ~ a + f, data = fd, ntree = 3, importance = TRUE)
    expect_identical(RNGkind()[1], "Mersenne-Twister")
    after <- runif(1)
    set.seed(4)
    b <- grow_forest(y ~ a + f, data = fd, ntree = 3, importance = TRUE)
    expect_identical(runif(1), after)
    expect_identical(a$trees, b$trees)
    expect_identical(a$importance, b$importance)
    set.seed(5)
    c5 <- grow_forest(y ~ a + f, data = fd, ntree = 3)
    expect_false(identical(a$trees, c5$trees))
})

test_that("the forest is the same sequentially and on 2 workers of two backends", {
    on.exit(future::plan("sequential"), add = TRUE)
    grow <- function() {
        set.seed(6)
        grow_forest(cls ~ a + b + f + o, data = fd, ntree = 40, importance = TRUE,
                    maxsurrogate = 1)
    }
    future::plan("sequential")
    seq1 <- grow()
    plans <- list(multisession = function() future::plan("multisession", workers = 2))
    if (future::supportsMulticore()) plans$multicore <- function() future::plan("multicore", workers = 2)
    expect_gte(length(plans), 1L)
    for (p in names(plans)) {
        plans[[p]]()
        par <- grow()
        expect_identical(par$trees, seq1$trees, label = p)
        expect_identical(par$oob, seq1$oob, label = p)
        expect_identical(par$importance, seq1$importance, label = p)
        expect_identical(predict(par, fd, type = "prob"), predict(seq1, fd, type = "prob"))
    }
    # A tree that fails stops the forest with its number; nothing returned.
    future::plan("multisession", workers = 2)
    master <- Sys.getpid()
    bad <- function(y) if (Sys.getpid() != master) stop("no scores here") else y
    expect_error(grow_forest(y ~ a, data = fd, ntree = 4, control = forest_control(scores = bad)),
                 "^grow_forest: tree 1 failed: .*no scores here")
    # A worker that dies is named as well (the poll of its future fails,
    # not a tree).
    die <- local({
        at <- Sys.getpid()
        function(y) if (Sys.getpid() != at) quit(save = "no") else y
    })
    expect_error(grow_forest(y ~ a, data = fd, ntree = 4, control = forest_control(scores = die)),
                 "^grow_forest: a worker failed: ")
    # Multisession workers pass the job and the trees through files: none
    # is left, after a forest or after a failure.
    expect_identical(list.files(tempdir(), "^linsplit-forest-"), character(0))
})

test_that("merge() and c() join forests; their trees predict as one forest", {
    set.seed(7)
    a <- grow_forest(y ~ a + f, data = fd, ntree = 3, importance = TRUE)
    b <- grow_forest(y ~ a + f, data = fd, ntree = 2, importance = TRUE)
    ab <- merge(a, b)
    expect_length(ab$trees, 5L)
    expect_identical(c(a, b)$trees, ab$trees)
    each <- lapply(1:5, function(i) predict(get_tree(ab, i), fd))
    expect_identical(predict(ab, fd), Reduce(`+`, each) / 5)
    expect_identical(ab$oob$counts, a$oob$counts + b$oob$counts)
    expect_identical(ab$importance$trees, 5)
    expect_identical(ab$seeds, cbind(a$seeds, b$seeds))
    # Forests of other data join without out-of-bag predictions.
    other <- grow_forest(y ~ a + f, data = fd[1:60, ], ntree = 2)
    expect_null(merge(a, other)$oob)
    expect_error(oob_error(merge(a, other)), "^oob_error: the forest has no out-of-bag")
    expect_error(merge(a, grow_forest(y ~ a + b, data = fd, ntree = 2)),
                 "^merge: the forests have different formulas")
    relevel <- transform(fd, f = factor(f, levels = c(letters[1:4], "z")))
    expect_error(merge(a, grow_forest(y ~ a + f, data = relevel, ntree = 2)),
                 "^merge: the forests read predictor f differently")
    expect_error(merge(a, grow_forest(cls ~ a + f, data = fd, ntree = 2)), "^merge: the forests")
    expect_error(merge(a, 1), "^merge: every argument must be a forest")
})

test_that("every response kind grows a forest and predicts in its own terms", {
    set.seed(8)
    aq <- airquality[!is.na(airquality$Ozone), ]
    mv <- grow_forest(cbind(Ozone, Temp) ~ Wind + Solar.R, data = aq, ntree = 4)
    expect_identical(dim(predict(mv, aq)), c(nrow(aq), 2L))
    expect_named(oob_error(mv), c("mse.Ozone", "mse.Temp"))
    lg <- grow_forest(I(Temp > 80) ~ Wind + Solar.R, data = aq, ntree = 4)
    expect_type(predict(lg, aq), "logical")
    oo <- grow_forest(cut(Ozone, 3, ordered_result = TRUE) ~ Temp + Wind, data = aq, ntree = 4)
    expect_true(is.ordered(predict(oo, aq)))
    rk <- grow_forest(Ozone ~ ., data = aq, ntree = 4, scores = function(y) rank(y))
    expect_type(predict(rk, aq), "double")
    skip_if_not_installed("survival")
    lung <- survival::lung
    sv <- grow_forest(survival::Surv(time, status == 2) ~ age + sex + ph.ecog + wt.loss,
                      data = lung, ntree = 5, importance = TRUE)
    curves <- predict(sv, lung[1:3, ], type = "prob")
    expect_identical(dim(curves), c(3L, length(unique(lung$time[lung$status == 2]))))
    expect_true(all(diff(curves[1, ]) <= 0))
    # The forest's curve is the mean of its trees' leaf curves.
    t2 <- get_tree(sv, 2)
    km <- predict(t2, lung[1, ], type = "prob")[[1]]
    grid <- sv$response$grid
    at <- findInterval(grid, km$time)
    expect_equal(sv$trees[[2]]$values[predict(t2, lung[1, ], type = "node"), ],
                 ifelse(at > 0, km$surv[pmax(at, 1)], 1), ignore_attr = TRUE)
    med <- predict(sv, lung[1:3, ])
    expect_identical(med, grid[apply(curves <= 0.5, 1, function(r) which(r)[1])])
    expect_named(oob_error(sv), "1 - concordance")
    expect_length(variable_importance(sv), 4L)
})

test_that("importance finds the variables the response depends on", {
    set.seed(9)
    n <- 200
    d <- data.frame(x1 = rnorm(n), x2 = rnorm(n), noise = rnorm(n), f = factor(sample(3, n, TRUE)))
    d$y <- 2 * d$x1 + (d$f == "2") + rnorm(n, sd = 0.3)
    f <- grow_forest(y ~ ., data = d, ntree = 20, importance = TRUE, mtry = 2)
    imp <- variable_importance(f)
    expect_identical(names(imp)[1], "x1")
    expect_lt(abs(imp[["noise"]]), imp[["f"]])
    expect_error(variable_importance(grow_forest(y ~ ., data = d, ntree = 2)),
                 "grown without importance")
})

test_that("print, summary and get_tree show the forest; progress is silent unless asked", {
    set.seed(10)
    expect_silent(f <- grow_forest(cls ~ a + f, data = fd, ntree = 5, importance = TRUE))
    out <- capture.output(print(f))
    expect_match(out[1], "^Forest of 5 trees of cls \\(classification\\), 90 cases")
    expect_match(out, "out-of-bag misclassification rate", all = FALSE)
    expect_match(capture.output(summary(f)), "Permutation importance", all = FALSE)
    tr <- get_tree(f, 2)
    expect_s3_class(tr, "linsplit_tree")
    expect_output(print(tr), "^Tree of cls")
    expect_error(fitted(tr), "^fitted: this tree of a forest keeps no training cases")
    expect_error(get_tree(f, 6), "^get_tree: i must be a tree's number, from 1 to 5")
    steps <- 0L
    old <- options(progressr.enable = TRUE)
    on.exit(options(old))
    withCallingHandlers(grow_forest(cls ~ a, data = fd, ntree = 4),
                        progression = function(p) steps <<- steps + 1L)
    expect_gte(steps, 4L)
})

test_that("bad arguments end in errors naming the function", {
    g <- function(...) grow_forest(y ~ a + f, data = fd, ...)
    cases <- list(
        list(list(ntree = 0), "^grow_forest: ntree must be a whole number of at least 1"),
        list(list(ntree = NA), "^grow_forest: ntree must be"),
        list(list(ntree = -3), "^grow_forest: ntree must be"),
        list(list(ntree = 1e7), "^grow_forest: ntree must be at most 10\\^6"),
        list(list(mtry = 0), "^grow_forest: mtry must be a whole number from 1 to the number of predictors \\(2\\)"),
        list(list(mtry = 3), "^grow_forest: mtry must be"),
        list(list(sample.fraction = 0), "^grow_forest: sample.fraction must be a single number in \\(0, 1\\]"),
        list(list(sample.fraction = 1.5), "^grow_forest: sample.fraction must be"),
        list(list(sample.fraction = 0.001), "^grow_forest: sample.fraction = 0.001 leaves no case"),
        list(list(sample.fraction = 0.03, minsplit = 20), "^grow_forest: a sample of 3 cases .* is too small"),
        list(list(weights = rep(0, 90)), "^grow_forest: every case weight is zero"),
        list(list(replace = NA), "^grow_forest: replace must be TRUE or FALSE"),
        list(list(control = list()), "^grow_forest: control must come from forest_control"))
    for (k in cases) expect_error(do.call(g, k[[1]]), k[[2]])
    expect_error(grow_forest(y ~ a, data = transform(fd, a = Inf)),
                 "^grow_forest: predictor a has infinite values \\(case 1\\)")
    set.seed(11)
    f <- g(ntree = 2)
    expect_error(predict(f, fd["f"]), "^predict: newdata has no column a")
    expect_error(predict(f, fd, type = "link"), "^predict: type must be one of")
    expect_error(predict(f, fd, aggregate = NA), "^predict: aggregate must be TRUE or FALSE")
    expect_error(predict(f, type = "node"), "^predict: type = \"node\" needs newdata")
    broken <- f
    broken$trees[[2]]$nodes$left[1] <- 1L
    expect_error(predict(broken, fd), "^predict: object is not a forest as grow_forest\\(\\) made it")
    expect_identical(predict(f, fd[0, ]), double(0))
})

test_that("factors of many levels are split in the order of their mean response", {
    set.seed(12)
    d <- data.frame(g = factor(sample(letters[1:12], 240, TRUE)), x = rnorm(240))
    d$y <- match(d$g, c("k", "b", "e", "a", "l", "c", "j", "d", "i", "f", "h", "g")) + rnorm(240, sd = 0.1)
    auto <- grow_forest(y ~ g + x, data = d, ntree = 3)
    expect_identical(auto$variables$g$kind, "ordered")
    expect_identical(auto$variables$g$levels, names(sort(tapply(d$y, d$g, mean))))
    expect_identical(grow_forest(y ~ g + x, data = d, ntree = 2, unordered = "search")$variables$g$kind,
                     "factor")
    expect_identical(grow_forest(y ~ g + x, data = d[d$g %in% letters[1:5], ], ntree = 2,
                                 unordered = "order")$variables$g$kind, "ordered")
    # New data are read by the level names, whatever order the forest keeps.
    nd <- data.frame(g = factor(c("k", "g"), levels = letters[1:12]), x = 0)
    p <- predict(auto, nd)
    expect_lt(p[1], 3)
    expect_gt(p[2], 10)
    expect_error(grow_forest(y ~ g, data = d, unordered = "sort"), "^grow_forest: unordered must be one of")
})
