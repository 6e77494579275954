# best_split()'s split, made natively (R_label_split), against the same
# split built by R's own operators from the same bare result.

# The split as R forms it from the search's result.
split_by_r <- function(raw, d, j, kind, xs, ws, minweight) {
    name <- .subset2(.subset2(d, "names"), j)
    present <- !is.na(xs)
    if (kind == "factor") {
        lev <- .subset2(.subset2(d, "levels"), j)
        found <- length(raw) > 0L && !anyNA(raw)
        left <- right <- absent <- character()
        if (found) {
            seen <- logical(length(lev))
            seen[.subset(xs, if (is.null(ws)) present else present & ws > 0)] <- TRUE
            on_right <- raw == 2L
            left <- lev[!on_right & seen]
            right <- lev[on_right & seen]
            if (!all(seen)) absent <- lev[!seen]
        }
        out <- list(variable = name, kind = kind, found = found, cutpoint = NULL, left = left,
                    right = right, absent = absent, minweight = minweight)
    } else {
        found <- !is.na(raw)
        left <- right <- NULL
        if (kind == "logical") {
            raw <- as.logical(raw)
        } else if (kind == "ordered") {
            lev <- .subset2(.subset2(d, "levels"), j)
            left <- if (found) lev[seq_len(raw)] else character()
            right <- if (found) lev[-seq_len(raw)] else character()
        } else {
            cl <- .subset2(.subset2(d, "classes"), j)
            if (!is.null(cl)) attributes(raw) <- cl
        }
        out <- list(variable = name, kind = kind, found = found, cutpoint = raw, left = left,
                    right = right, absent = NULL, minweight = minweight)
    }
    class(out) <- "linsplit_split"
    out
}

# best_split(...) with, for each split it made, the split R would have
# built from the same search result.
both_splits <- function(...) {
    seen <- new.env()
    seen$pairs <- list()
    keep <- function(env) {
        r <- split_by_r(env$raw, env$d, env$j, env$kind, env$xs, env$ws, env$minweight)
        seen$pairs[[length(seen$pairs) + 1L]] <- list(native = returnValue(), r = r)
    }
    suppressMessages(trace("new_split", exit = bquote(.(keep)(environment())), print = FALSE,
                           where = asNamespace("linsplit")))
    on.exit(suppressMessages(untrace("new_split", where = asNamespace("linsplit"))))
    best_split(...)
    seen$pairs
}

test_that("the native split is identical() to R's for every kind of variable", {
    set.seed(5)
    n <- 80L
    vars <- data.frame(
        a = replace(rnorm(n), 3, NA), i = sample.int(9, n, TRUE),
        l = sample(c(TRUE, FALSE, NA), n, TRUE),
        o = factor(sample(1:5, n, TRUE), ordered = TRUE),
        f = factor(sample(c(letters[1:5], NA), n, TRUE), levels = letters[1:7]),
        dt = as.Date("2020-01-01") + sample(100, n, TRUE),
        ct = as.POSIXct("2021-03-01", tz = "UTC") + sample(1e5, n, TRUE),
        dd = as.difftime(sample(50, n, TRUE), units = "mins"))
    y <- rnorm(n) + vars$i
    w <- sample(0:3, n, TRUE)
    nd <- node_data(vars, y)
    ndw <- node_data(vars, y, weights = w)
    cases <- list(
        "all cases" = list(vars, y, minweight = 5),
        "node data, subset" = list(nd, subset = sort(sample.int(n, 30)), minweight = 3),
        "integer weights, zero weights hide levels" = list(ndw, subset = 1:25, minweight = 2),
        "fractional weights" = list(vars, y, weights = runif(n), minweight = 2),
        "blocks" = list(vars, y, block = factor(rep(1:4, each = n / 4)), minweight = 4),
        "nothing admissible" = list(vars, y, minweight = n))
    missed <- absent <- FALSE
    for (label in names(cases)) {
        pairs <- do.call(both_splits, cases[[label]])
        expect_length(pairs, ncol(vars))
        for (p in pairs) {
            expect_true(identical(p$native, p$r), label = paste(label, p$r$variable))
            missed <- missed || !p$r$found
            absent <- absent || length(p$r$absent) > 0L
        }
    }
    # The comparisons met splits not found and levels absent from a node.
    expect_true(missed && absent)
})

test_that("R_label_split refuses what does not fit, naming itself", {
    call <- function(...) .Call("R_label_split", ..., PACKAGE = "linsplit")
    lev <- c("a", "b", "c")
    expect_s3_class(call(c(1L, 2L, 1L), "f", "factor", lev, NULL, c(1L, 2L, NA), NULL, 2L),
                    "linsplit_split")
    bad <- list(
        list(list(c(1L, 2L), "f", "factor", lev, NULL, 1L, NULL, 2L), "raw must be an integer"),
        list(list(c(1L, 2L, 1L), "f", "factor", lev, NULL, c(1L, 4L), NULL, 2L),
             "xs holds the code 4"),
        list(list(c(1L, 2L, 1L), "f", "factor", lev, NULL, 1:2, 1, 2L), "ws must be NULL"),
        list(list(1.5, "x", "numbers", NULL, NULL, NULL, NULL, 2L), "kind must be"),
        list(list(c(1, 2), "x", "numeric", NULL, NULL, NULL, NULL, 2L), "raw must be a single"),
        list(list(4, "o", "ordered", lev, NULL, NULL, NULL, 2L), "the cut point of an ordered"),
        list(list(1, "x", "numeric", NULL, list(1), NULL, NULL, 2L), "classes must be"),
        list(list(1, "x", "numeric", NULL, NULL, NULL, NULL, 2), "minweight must be"),
        list(list(1, NA, "numeric", NULL, NULL, NULL, NULL, 2L), "name must be"))
    for (b in bad)
        expect_error(do.call(call, b[[1]]), paste0("^R_label_split: ", b[[2]]))
})
