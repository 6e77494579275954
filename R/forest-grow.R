# Growing the trees of a forest: blocks of trees handed to future.apply
# (or grown here when the plan is sequential), each tree on its own random
# stream; each block's out-of-bag sums formed in tree order, the blocks'
# summed in block order, so that the bits are the same on every backend.

# The grown blocks, in order, or a clear error naming the first tree that
# failed: nothing of the forest is returned then.
forest_run <- function(job, seeds, fn) {
    work <- forest_work(seeds)
    progress <- progressr::progressor(steps = ncol(seeds))
    plan <- future::plan()
    res <- if (inherits(plan, "sequential")) {
        lapply(work, forest_block, job = job, progress = progress)
    } else if (inherits(plan, "multisession")) {
        forest_by_files(work, job, progress, fn)
    } else {
        forest_future(work, job, progress, fn)
    }
    for (r in res)
        if (inherits(r, "linsplit_forest_failure"))
            tree_stop(fn, "tree ", r$tree, " failed: ", sub("^grow_forest: ", "", r$message))
    res
}

# The forest's blocks of trees, each with its trees' seeds.
forest_work <- function(seeds) {
    lapply(forest_blocks(ncol(seeds)),
           function(b) list(trees = b, seeds = seeds[, b, drop = FALSE]))
}

# The blocks in k shares of consecutive blocks, as even as they go.
forest_shares <- function(work, k) split(work, ceiling(seq_along(work) * k / length(work)))

forest_future <- function(work, job, progress, fn) {
    tryCatch(future.apply::future_lapply(work, forest_block, job = job, progress = progress,
                                         future.seed = FALSE, future.packages = "linsplit"),
             error = function(e) tree_stop(fn, "a worker failed: ", conditionMessage(e)))
}

# Multisession workers run on this machine, so the job and the trees go
# through files in this session's temporary directory instead of the
# workers' connections.  Through a connection, sending the job to each
# worker and reading each worker's trees back are this process's work,
# one worker after another, and R reads a socket a few kB at a time:
# about 25 ms a worker for a job of 10 MB and 100 ms for 35 MB of trees
# (128 trees at n = 10^5 on 8 workers), so the last worker started 0.2 s
# late and its trees were read 0.3 to 0.7 s after it had finished.  Here
# the job is written once, every worker reads it at the same time, and
# each worker's trees are read back whole (R's native format, the same
# bits).  The directory goes on every exit, an error or an interrupt
# included; nothing of a failed forest is left in it.
forest_by_files <- function(work, job, progress, fn) {
    dir <- tempfile("linsplit-forest-")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    path <- write_native(job, file.path(dir, "job"))
    k <- min(length(work), future::nbrOfWorkers())
    shares <- forest_shares(work, k)
    share <- forest_share # the worker's function, handed over as a global
    outs <- file.path(dir, paste0("share-", seq_along(shares)))
    # Any failure of a worker, from its launch to the reading of its share,
    # is named; the workers started are waited for first, so that none is
    # left writing into the directory that goes on exit.
    fs <- list()
    failed <- function(e) {
        try(future::resolve(fs), silent = TRUE)
        tree_stop(fn, "a worker failed: ", conditionMessage(e))
    }
    for (i in seq_along(shares)) {
        item <- list(blocks = shares[[i]], out = outs[i])
        f <- tryCatch(future::future(share(item, path, progress), seed = FALSE,
                                     packages = "linsplit",
                                     globals = list(share = share, item = item, path = path,
                                                    progress = progress)),
                      error = function(e) e)
        if (inherits(f, "error")) failed(f)
        fs[[i]] <- f
    }
    # Each share is read as soon as its worker is done, while the others
    # still work (reading them all after the last would add their reading
    # to the forest's time); polling every future relays their progress.
    grown <- vector("list", length(fs))
    pending <- seq_along(fs)
    while (length(pending)) {
        done <- tryCatch(pending[vapply(fs[pending], future::resolved, NA)],
                         error = function(e) e)
        if (inherits(done, "error")) failed(done)
        for (i in done) {
            # A share file cut short (a full disk) fails here too, named.
            got <- tryCatch({ future::value(fs[[i]]); read_native(outs[i]) },
                            error = function(e) e)
            if (inherits(got, "error")) failed(got)
            grown[[i]] <- got
            unlink(outs[i])  # read: its disk is free again
        }
        pending <- setdiff(pending, done)
        if (length(pending) && !length(done)) Sys.sleep(0.005)
    }
    stats::setNames(unlist(grown, recursive = FALSE), names(work))
}

# A worker's share of the blocks, grown and written where item$out says.
forest_share <- function(item, job, progress) {
    job <- read_native(job)
    write_native(lapply(item$blocks, forest_block, job = job, progress = progress), item$out)
}

write_native <- function(x, path) {
    con <- file(path, "wb")
    on.exit(close(con))
    serialize(x, con, xdr = FALSE)
    path
}

read_native <- function(path) {
    con <- file(path, "rb")
    on.exit(close(con))
    unserialize(con)
}

# One block of trees: each tree's compact table and importance, and the
# block's sums of the out-of-bag predictions (in tree order) with the
# number of trees each case was out of the bag of.  A tree that fails
# ends the block with what failed.
forest_block <- function(work, job, progress) {
    sums <- NULL
    counts <- integer(job$n)
    trees <- vector("list", length(work$trees))
    for (k in seq_along(work$trees)) {
        r <- tryCatch(forest_tree(work$seeds[, k], job), error = function(e) e)
        if (inherits(r, "error"))
            return(structure(list(tree = work$trees[k], message = conditionMessage(r)),
                             class = "linsplit_forest_failure"))
        v <- r$tree$values[r$leaves, , drop = FALSE]
        if (is.null(sums)) sums <- matrix(0, job$n, ncol(v), dimnames = list(NULL, colnames(v)))
        sums[r$oob, ] <- sums[r$oob, , drop = FALSE] + v
        counts[r$oob] <- counts[r$oob] + 1L
        trees[[k]] <- r[c("tree", "importance")]
        progress()
    }
    list(trees = trees, sums = sums, counts = counts)
}

# One tree: its sample, the engine's tree grown on the sample's cases
# (those drawn, weighted by their draws times their weights), the values
# of its nodes, its out-of-bag cases with their leaves, and the importance
# of each variable on them (from the tree's second stream).  The engine is
# handed the drawn cases only: a third of the cases fewer to carry
# through every node than with zero weights.
forest_tree <- function(seed, job) {
    fn <- "grow_forest"
    grown <- with_stream(seed, {
        drawn <- job$pool[sample.int(length(job$pool), job$size, replace = job$replace)]
        counts <- tabulate(drawn, job$n)
        inbag <- which(counts > 0L)
        w <- if (is.null(job$w)) counts[inbag] else counts[inbag] * job$w[inbag]
        resp <- tree_response(response_rows(job$y, inbag), w, job$scores_fn, fn)
        raw <- engine_tree(lapply(job$x, `[`, inbag), job$K, resp$scores, w, job$codes, job$pv,
                           fn)
        list(raw = raw, w = w, counts = counts, resp = resp)
    })
    raw <- grown$raw
    resp <- grown$resp
    resp$grid <- job$resp$grid
    nodes <- raw$nodes
    tree <- list(nodes = nodes[names(nodes) != "rows"], sides = raw$sides,
                 surrogates = raw$surrogates, competitors = raw$competitors,
                 values = forest_values(raw, grown$w, resp))
    oob <- job$pool[grown$counts[job$pool] == 0L]
    leaves <- .Call(R_predict_tree, tree$nodes, tree$sides, tree$surrogates, job$x, job$K)[oob]
    imp <- if (job$importance && length(oob))
        with_stream(parallel::nextRNGSubStream(seed), tree_importance(tree, oob, leaves, job))
    list(tree = tree, oob = oob, leaves = leaves, importance = imp)
}

# The prediction of every node: the means of the response's columns (class
# shares), or for a survival response its Kaplan-Meier curve on the grid
# of the training data's event times.
forest_values <- function(raw, w, resp) {
    fake <- list(nodes = as_table(raw$nodes), weights = w, where = raw$where, response_name = "y")
    fit <- node_fits(fake, resp)
    if (resp$kind != "survival") return(fit$means)
    grid <- resp$grid
    v <- matrix(1, length(fit$curves), length(grid), dimnames = list(NULL, format(grid)))
    for (i in seq_along(fit$curves)) {
        km <- fit$curves[[i]]
        at <- findInterval(grid, km$time)
        v[i, at > 0] <- km$surv[at]
    }
    v
}

# Each variable's permutation importance in one tree: the increase of the
# tree's error on its out-of-bag cases when the variable's values are
# permuted among them.
tree_importance <- function(tree, oob, leaves, job) {
    x <- lapply(job$x, `[`, oob)
    base <- forest_error(tree$values[leaves, , drop = FALSE], job$resp, job$w, oob)
    imp <- double(length(x))
    for (j in seq_along(x)) {
        xj <- x
        xj[[j]] <- x[[j]][sample.int(length(oob))]
        lj <- .Call(R_predict_tree, tree$nodes, tree$sides, tree$surrogates, xj, job$K)
        imp[j] <- forest_error(tree$values[lj, , drop = FALSE], job$resp, job$w, oob) - base
    }
    imp
}

# The error of predictions pred (one row per case of `cases`, in the
# values' columns) against the response: the mean squared error (averaged
# over a matrix's columns), the misclassification rate, or one minus the
# concordance of a survival response; weighted by the case weights.
forest_error <- function(pred, resp, w, cases) {
    wc <- if (is.null(w)) rep(1, length(cases)) else as.double(w[cases])
    switch(resp$kind,
        numeric = , matrix = {
            y <- as.matrix(resp$y)[cases, , drop = FALSE]
            sum(wc * rowMeans((y - pred)^2)) / sum(wc)
        },
        class = , ordinal = {
            wrong <- max.col(pred, ties.method = "first") != resp$codes[cases]
            sum(wc * wrong) / sum(wc)
        },
        survival = 1 - concordance_index(resp$time[cases], resp$status[cases],
                                         survival_score(pred, resp$grid), wc))
}

# A survival curve's restricted mean over the grid (the area under it up
# to the last event time): larger for longer predicted survival.
survival_score <- function(curves, grid) {
    if (length(grid) < 2L) return(rep(0, nrow(curves)))
    drop(curves[, -ncol(curves), drop = FALSE] %*% diff(grid))
}

# Harrell's concordance of score with survival (weighted), through the
# survival package's concordancefit.
concordance_index <- function(time, status, score, w) {
    if (length(time) < 2L || all(status == 0)) return(NA_real_)
    fit <- survival::concordancefit(survival::Surv(time, status), score, weights = w)
    unname(fit$concordance)
}
