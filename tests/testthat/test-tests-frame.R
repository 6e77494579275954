# linstat_test()'s data frame, made natively (R_label_tests), against the
# same frame built by R's own operators from the same raw matrix.

# The frame as R forms it: each column and attribute by R's operators.
frame_by_r <- function(raw, decision, nm, statistic, alternative, distribution, B, abseps,
                       maxpts, adjust, blocks, alpha) {
    decide <- !is.null(decision)
    p <- raw[3L, ]
    k <- length(p)
    adjusted <- k * p
    adjusted[adjusted > 1] <- 1
    out <- list(variable = nm, statistic = raw[1L, ], df = as.integer(raw[2L, ]), p.value = p,
                p.adjusted = if (adjust == "none") p else adjusted)
    if (distribution == "permutation" || statistic == "maximum") out$p.error <- raw[4L, ]
    out$log.p <- raw[5L, ]
    if (decide) {
        formed <- raw[8L, ] == 0
        formed[is.na(formed)] <- TRUE
        out <- c(out, list(p.lower = exp(raw[6L, ]), p.upper = exp(raw[7L, ]), formed = formed))
    }
    d <- decision
    attributes(out) <- list(
        names = names(out), row.names = c(NA_integer_, -k),
        class = c("linstat_test", "data.frame"), statistic = statistic,
        alternative = alternative, distribution = distribution,
        B = if (distribution == "permutation") B, abseps = abseps, maxpts = maxpts,
        adjusted_over = k, adjust = adjust, blocks = blocks,
        decision = if (decide)
            list(variable = if (is.na(d[1L])) NA_character_ else nm[d[1L]], split = d[2L] == 1,
                 alpha = alpha, adjust = adjust, p.adjusted = d[4L],
                 p.adjusted.lower = exp(d[6L]), p.adjusted.upper = exp(d[7L]),
                 formed = as.integer(d[8L]), integrated = as.integer(d[9L])))
    out
}

# linstat_test(...) with the frame that R would have built from the node's
# raw matrix beside it, read from tests_node()'s frame on its way out.
both_frames <- function(...) {
    seen <- new.env()
    keep <- function(env) {
        raw <- env$raw
        seen$r <- frame_by_r(if (env$decide) raw[[1L]] else raw,
                             if (env$decide) raw[[2L]], env$nm, env$statistic, env$alternative,
                             env$distribution, env$B, env$abseps, env$maxpts, env$adjust,
                             if (!is.null(env$blk)) nlevels(env$blk), env$alpha)
    }
    suppressMessages(trace("tests_node", exit = bquote(.(keep)(environment())), print = FALSE,
                           where = asNamespace("linsplit")))
    on.exit(suppressMessages(untrace("tests_node", where = asNamespace("linsplit"))))
    native <- linstat_test(...)
    list(native = native, r = seen$r)
}

test_that("the native frame is identical() to R's for every kind of test", {
    set.seed(11)
    n <- 60L
    vars <- data.frame(a = rnorm(n), i = replace(sample.int(9, n, TRUE), 4, NA),
                       f = factor(sample(letters[1:3], n, TRUE)),
                       o = factor(sample(1:4, n, TRUE), ordered = TRUE), flat = rep(2, n))
    y <- rnorm(n) + vars$a
    cls <- factor(sample(c("u", "v", "w"), n, TRUE))
    blk <- factor(rep(1:3, each = n / 3))
    nd <- node_data(vars, cls)
    cases <- list(
        "maximum" = list(vars, y),
        "quadratic" = list(vars, y, statistic = "quadratic"),
        "greater, adjust none" = list(vars, y, alternative = "greater", adjust = "none"),
        "permutation maximum" = list(vars, y, distribution = "permutation", B = 49L),
        "permutation quadratic" = list(vars, y, statistic = "quadratic",
                                       distribution = "permutation", B = 49),
        "blocks" = list(vars, y, block = blk),
        "blocks, permutation" = list(vars, y, block = blk, distribution = "permutation",
                                     B = 19L),
        "fractional weights" = list(vars, y, weights = runif(n)),
        "decide" = list(vars, y, decide = TRUE),
        "decide, adjust none, alpha 1" = list(vars, y, decide = TRUE, adjust = "none",
                                              alpha = 1),
        # A choice of variables takes linstat_test()'s R code on node data
        # (all of them its native path, compared with it in test-node-data.R).
        "decide on node data, classes" = list(nd, subset = 1:40, decide = TRUE,
                                              select = names(vars)),
        "decide, quadratic" = list(vars, cls, statistic = "quadratic", decide = TRUE),
        "node data, subset" = list(nd, subset = seq(2, n, 2), abseps = 1e-4, maxpts = 5000,
                                   select = names(vars)),
        "one variable" = list(vars["a"], y, select = "a"))
    bounded <- FALSE
    for (label in names(cases)) {
        set.seed(3)
        got <- do.call(both_frames, cases[[label]])
        expect_true(identical(got$native, got$r), label = label)
        if (!is.null(got$native$formed)) bounded <- bounded || !all(got$native$formed)
    }
    # The decision mode's bounds were used somewhere: the frames compared
    # had p-values not formed.
    expect_true(bounded)
})

test_that("a statistic that leaves the range of doubles is named", {
    x <- list(small = 1:4, huge = c(1e200, 2e200, 1, 3))
    y <- c(1, 2, 3, 4)
    expect_error(linstat_test(x, y), "^variable 'huge' of x is too large in magnitude for y")
    # On node data, from its one native run of the tests: the same error,
    # and R's random stream as one run of them leaves it (small's
    # permutations drawn once).
    d <- node_data(x, y)
    for (dist in c("asymptotic", "permutation")) for (decide in c(FALSE, TRUE)) {
        set.seed(3)
        once <- tryCatch(linstat_test(x, y, distribution = dist, B = 99L, decide = decide),
                         error = identity)
        after_once <- .Random.seed
        set.seed(3)
        e <- tryCatch(linstat_test(d, distribution = dist, B = 99L, decide = decide),
                      error = identity)
        info <- paste(dist, decide)
        expect_s3_class(e, "linsplit_error")
        expect_identical(conditionMessage(e), conditionMessage(once), info = info)
        expect_identical(conditionCall(e)[[1]], quote(linstat_test), info = info)
        expect_identical(.Random.seed, after_once, info = info)
    }
})

test_that("R_label_tests refuses what does not fit, naming itself", {
    raw <- matrix(c(1, 1, 0.5, 0, log(0.5)), 5, 1)
    args <- list(raw, NULL, "a", "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L,
                 "bonferroni", NULL, 0.05)
    call <- function(a) do.call(.Call, c(list("R_label_tests"), a, PACKAGE = "linsplit"))
    expect_s3_class(call(args), "linstat_test")
    bad <- list(list(1, "raw must be a 5 x 1 double matrix"),
                list(matrix(0, 8, 1), "raw must be a 5 x 1"),
                list(c(1, 1), "decision must be NULL or a double vector of 9"),
                list(c("a", "b"), "raw must be a 5 x 2"),
                list("max", "statistic, alternative, distribution and adjust"),
                list(NA_character_, "statistic, alternative"),
                list(1.5, "B, maxpts and blocks"))
    at <- c(1, 1, 2, 3, 4, 6, 7)
    for (j in seq_along(bad)) {
        a <- args
        a[at[j]] <- list(bad[[j]][[1]])
        expect_error(call(a), paste0("^R_label_tests: ", bad[[j]][[2]]))
    }
    a <- args
    a[[1]] <- matrix(c(1, 1, 0.5, 0, 0, 0, 1, 0), 8, 1)
    a[[2]] <- c(2, 1, 1, 0.5, 0, 0, 0, 1, 0)
    expect_error(call(a), "^R_label_tests: the decision's variable is not a position")
})
