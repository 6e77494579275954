# Growing forests: grow_forest() against ranger (one thread) and
# randomForest, side by side in one process, medians.
#
#   R_LIBS=$PWD/.rlib Rscript bench/forest.R [parts] [rounds] [seeds]
#
# parts: comma-separated of speed, defaults, workers, memory, accuracy
# (default all); rounds: runs of each timing, the growers alternating
# (default 3); seeds: of the accuracy part (default 5).
#
#   speed     n = 10^5 of the bench data (bench/common.R: 12 predictors,
#             numeric, ties, two 6-level factors), mtry 4, 100 trees, nodes
#             of weight below 20 not split, alpha = 1 (every admissible
#             split made, so that the three grow about as many nodes):
#             total time, target at most 0.5 x ranger's;
#   defaults  the same data with the forest's defaults (and, for the
#             record, with the maximum statistic at alpha = 0.05 and
#             minsplit 20 of the issue's R loop): time per node beside
#             ranger's;
#   workers   1, 2, 4 and 8 multisession workers (up to the machine's
#             cores), started before the timing, each with linsplit
#             loaded (the start-up reported apart), on a forest of about
#             20 s on one: speedup, target at least 0.75 x the workers;
#             the counts alternate within every round (each round's
#             speedups against its own one-worker time), and the machine's
#             load average is printed after every round;
#   anatomy   where the time of the forest on 8 workers goes: the bytes
#             sent to and received from each worker, when each worker
#             starts and stops, and when the main process has read each
#             result, through the connections and through files (its
#             internals timed by hand; not in the default parts);
#   memory    bytes per node of the stored forest, and the peak memory while
#             growing (the process's peak resident size, reset before), each
#             grower in a process of its own, beside ranger's;
#   accuracy  out-of-bag error (mean squared error, misclassification rate)
#             over `seeds` seeds on mlbench's BostonHousing, Ozone and
#             PimaIndiansDiabetes2, iris and airquality, every grower with
#             its defaults: ranger and randomForest on the complete cases,
#             this forest on every case with the response and on the
#             complete cases.
library(linsplit)
options(width = 160, linsplit.threads = 1)

args <- commandArgs(trailingOnly = TRUE)
parts <- if (length(args) >= 1 && nzchar(args[1])) strsplit(args[1], ",")[[1]] else
    c("speed", "defaults", "workers", "memory", "accuracy")
rounds <- if (length(args) >= 2) as.integer(args[2]) else 3L
nseeds <- if (length(args) >= 3) as.integer(args[3]) else 5L

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
source(file.path(here(), "common.R"))

predictors <- y ~ n1 + n2 + n3 + n4 + u1 + u2 + u3 + u4 + u5 + ties + f1 + f2

# Nodes of each grower's forest.
nodes_of <- function(f) {
    if (inherits(f, "linsplit_forest")) sum(vapply(f$trees, function(t) length(t$nodes$left), 0L))
    else if (inherits(f, "ranger")) sum(lengths(lapply(f$forest$child.nodeIDs, `[[`, 1L)))
    else sum(f$forest$ndbigtree)
}

show <- function(title, res) {
    nodes <- vapply(res$fits, nodes_of, 0)
    tab <- data.frame(grower = names(res$seconds), seconds = round(res$seconds, 2), nodes = nodes,
                      us_per_node = round(1e6 * res$seconds / nodes, 2),
                      time_vs_ranger = round(res$seconds / res$seconds[["ranger"]], 3),
                      per_node_vs_ranger = round((res$seconds / nodes) /
                                                 (res$seconds[["ranger"]] / nodes[["ranger"]]), 3))
    cat("\n", title, "\n", sep = "")
    print(tab, row.names = FALSE)
}

speed_data <- function(n = 1e5) {
    set.seed(20270101)
    d <- make_data(n)
    d$cls <- NULL
    d
}

ranger_fit <- function(d, trees = 100, mtry = 4, size = 20)
    ranger::ranger(predictors, data = d, num.trees = trees, mtry = mtry, min.node.size = size,
                   num.threads = 1, write.forest = TRUE)

if ("speed" %in% parts) {
    d <- speed_data()
    res <- side_by_side(list(
        grow_forest = function() grow_forest(predictors, data = d, ntree = 100, mtry = 4,
                                             control = forest_control(alpha = 1, minsplit = 20,
                                                                      minbucket = 1)),
        ranger = function() ranger_fit(d),
        randomForest = function() randomForest::randomForest(predictors, data = d, ntree = 100,
                                                             mtry = 4, nodesize = 20)), rounds, show = TRUE)
    show("speed: n = 1e5, 100 trees, mtry 4, nodes below 20 not split, alpha = 1 (target: time at most 0.5 x ranger's)", res)
}

if ("defaults" %in% parts) {
    d <- speed_data()
    res <- side_by_side(list(
        grow_forest = function() grow_forest(predictors, data = d, ntree = 100),
        maximum_0.05 = function() grow_forest(predictors, data = d, ntree = 100, mtry = 4,
                                              control = forest_control(statistic = "maximum",
                                                                       alpha = 0.05,
                                                                       minsplit = 20,
                                                                       minbucket = 7)),
        ranger = function() ranger_fit(d, size = 5)), rounds, show = TRUE)
    show("defaults: n = 1e5, 100 trees, every grower's defaults but the number of trees (ranger: min.node.size 5, mtry 4); maximum_0.05: the issue's R loop's settings", res)
}

# k multisession workers (this session alone for 1), each with linsplit
# loaded: one element per worker goes to each of them, so that no forest
# timed afterwards pays a worker's package loading.
start_workers <- function(k) {
    if (k == 1) future::plan("sequential") else future::plan("multisession", workers = k)
    invisible(future.apply::future_lapply(seq_len(future::nbrOfWorkers()),
                                          function(i) loadNamespace("linsplit")))
}

if ("workers" %in% parts) {
    d <- speed_data()
    grow <- function() grow_forest(predictors, data = d, ntree = 128, mtry = 4,
                                   control = forest_control(alpha = 1, minsplit = 20, minbucket = 1))
    counts <- c(1, 2, 4, 8)
    counts <- counts[counts <= parallel::detectCores()]
    # Every round times every count, its workers started afresh (outside
    # the timing), so that a change of the machine's load falls on all the
    # counts of a round alike; each round's speedups are against its own
    # one-worker time.
    secs <- starts <- matrix(NA_real_, rounds, length(counts))
    for (r in seq_len(rounds)) {
        for (i in seq_along(counts)) {
            starts[r, i] <- timed(start_workers(counts[i]))$seconds
            secs[r, i] <- timed(grow())$seconds
            future::plan("sequential")
        }
        cat(sprintf("  round %d: %s s (workers %s; load average after: %s)\n", r,
                    paste(format(secs[r, ], digits = 4), collapse = ", "),
                    paste(counts, collapse = ", "), readLines("/proc/loadavg")))
    }
    speedups <- secs[, 1] / secs
    out <- data.frame(workers = counts, start_up_s = round(apply(starts, 2, stats::median), 2),
                      seconds = round(apply(secs, 2, stats::median), 2),
                      speedup = round(apply(speedups, 2, stats::median), 2),
                      speedup_range = apply(round(speedups, 2), 2, function(x)
                          paste(range(x), collapse = "-")))
    out$target <- 0.75 * out$workers
    out$met <- ifelse(out$speedup >= out$target, "yes", "NO")
    cat("\nworkers: 128 trees, n = 1e5, multisession (1: this session), medians over the rounds (speedup: of each round's ratio)\n")
    print(out, row.names = FALSE)
}

if ("anatomy" %in% parts) {
    # The forest of the workers part, its blocks handed out as grow_forest()
    # hands them (one share of consecutive blocks per worker), with time
    # stamps taken in each worker and in this process; each round passes
    # the job and the trees both ways, alternating: "direct", as R objects
    # through the workers' connections (grow_forest() before it used
    # files), and "files", as grow_forest() does on multisession workers.
    d <- speed_data()
    ns <- asNamespace("linsplit")
    control <- forest_control(alpha = 1, minsplit = 20, minbucket = 1, mtry = 4)
    inp <- ns$order_factors(ns$tree_inputs(predictors, d, NULL, NULL, stats::na.pass,
                                           control$scores, globalenv(), "grow_forest",
                                           control$distribution), "auto")
    job <- ns$forest_job(inp, control, TRUE, 1, FALSE, "grow_forest")
    seeds <- ns$forest_seeds(128)
    work <- ns$forest_work(seeds)
    k <- min(8, parallel::detectCores())
    start_workers(k)
    shares <- ns$forest_shares(work, k)
    grow_share <- function(item, job) {
        t0 <- Sys.time()
        r <- if (is.character(job)) linsplit:::forest_share(item, job, function() NULL)
             else lapply(item$blocks, linsplit:::forest_block, job = job, progress = function() NULL)
        list(r = r, t = as.numeric(c(t0, Sys.time())))
    }
    environment(grow_share) <- globalenv()
    cat(sprintf("\nanatomy: %d workers, 128 trees; the job %.1f MB to each worker; load average %s\n",
                k, length(serialize(job, NULL)) / 2^20, readLines("/proc/loadavg")))
    for (r in seq_len(rounds)) for (route in c("direct", "files")) {
        t0 <- Sys.time()
        dir <- tempfile("bench-forest-")
        dir.create(dir)
        sent <- if (route == "files") ns$write_native(job, file.path(dir, "job")) else job
        fs <- lapply(seq_along(shares), function(i) {
            item <- list(blocks = shares[[i]], out = file.path(dir, i))
            f <- future::future(grow_share(item, sent), packages = "linsplit",
                                globals = list(grow_share = grow_share, item = item, sent = sent))
            list(f = f, launched = as.numeric(Sys.time() - t0))
        })
        got <- lapply(fs, function(x) {
            v <- future::value(x$f)
            if (route == "files") v$r <- ns$read_native(v$r)
            list(v = v, read = as.numeric(Sys.time() - t0))
        })
        unlink(dir, recursive = TRUE)
        tab <- round(t(vapply(seq_along(fs), function(i) {
            v <- got[[i]]$v
            c(launched = fs[[i]]$launched, start = v$t[1] - as.numeric(t0),
              end = v$t[2] - as.numeric(t0), read = got[[i]]$read,
              MB_back = length(serialize(v$r, NULL)) / 2^20)
        }, double(5))), 3)
        cat(sprintf("round %d, %-6s: total %.2f s; last worker started %.2f s, busy %.2f-%.2f s; last read %.2f s after the last worker ended\n",
                    r, route, max(tab[, "read"]), max(tab[, "start"]),
                    min(tab[, "end"] - tab[, "start"]), max(tab[, "end"] - tab[, "start"]),
                    max(tab[, "read"]) - max(tab[, "end"])))
        if (r == 1) print(tab)
    }
    future::plan("sequential")
}

if ("memory" %in% parts) {
    if (length(parts) > 1L || length(args) < 4) {
        # Each grower in a process of its own, so that the peak is its own.
        for (g in c("grow_forest", "ranger", "randomForest"))
            system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(file.path(here(), "forest.R")), "memory", "1", "1", g))
    } else {
        g <- args[4]
        d <- speed_data()
        data_bytes <- as.numeric(object.size(d))
        m <- peak_beyond(switch(g,
            grow_forest = grow_forest(predictors, data = d, ntree = 100, mtry = 4,
                                      control = forest_control(alpha = 1, minsplit = 20,
                                                               minbucket = 1)),
            ranger = ranger_fit(d),
            randomForest = randomForest::randomForest(predictors, data = d, ntree = 100, mtry = 4,
                                                      nodesize = 20)))
        stored <- switch(g, grow_forest = object.size(m$value$trees),
                         ranger = object.size(m$value$forest),
                         randomForest = object.size(m$value$forest))
        cat(sprintf("memory, %s: data %.1f MB; peak while growing %.1f MB beyond (%.2f x the data); stored forest %.1f MB, %.1f bytes per node (%d nodes); whole object %.1f MB\n",
                    g, data_bytes / 2^20, m$peak / 2^20, m$peak / data_bytes,
                    as.numeric(stored) / 2^20, as.numeric(stored) / nodes_of(m$value),
                    nodes_of(m$value), as.numeric(object.size(m$value)) / 2^20))
    }
}

if ("accuracy" %in% parts) {
    data("BostonHousing", "Ozone", "PimaIndiansDiabetes2", package = "mlbench",
         envir = environment())
    sets <- list(BostonHousing = list(f = medv ~ ., d = BostonHousing),
                 Ozone = list(f = V4 ~ ., d = Ozone),
                 PimaIndiansDiabetes2 = list(f = diabetes ~ ., d = PimaIndiansDiabetes2),
                 iris = list(f = Species ~ ., d = iris),
                 airquality = list(f = Ozone ~ ., d = airquality))
    oob <- function(fit, y) {
        if (inherits(fit, "linsplit_forest")) return(oob_error(fit)[[1L]])
        if (inherits(fit, "ranger")) return(fit$prediction.error)
        if (is.factor(y)) mean(fit$predicted != y) else mean((fit$predicted - y)^2)
    }
    out <- NULL
    for (s in names(sets)) {
        f <- sets[[s]]$f
        d <- sets[[s]]$d
        yname <- all.vars(f)[1]
        all <- d[!is.na(d[[yname]]), ]
        cc <- d[stats::complete.cases(d), ]
        errs <- list()
        secs <- list()
        for (seed in seq_len(nseeds)) {
            run <- function(k, expr) {
                set.seed(seed)
                t <- timed(expr)
                errs[[k]] <<- c(errs[[k]], oob(t$value, cc[[yname]]))
                secs[[k]] <<- c(secs[[k]], t$seconds)
            }
            run("grow_forest", grow_forest(f, data = all))
            run("grow_forest_complete", grow_forest(f, data = cc))
            run("ranger", ranger::ranger(f, data = cc, num.threads = 1))
            run("randomForest", randomForest::randomForest(f, data = cc))
        }
        e <- vapply(errs, mean, 0)
        out <- rbind(out, data.frame(
            set = s, cases = nrow(all), complete = nrow(cc),
            measure = if (is.factor(cc[[yname]])) "misclassification" else "mse",
            grow_forest = signif(e[["grow_forest"]], 4),
            grow_forest_complete = signif(e[["grow_forest_complete"]], 4),
            ranger = signif(e[["ranger"]], 4), randomForest = signif(e[["randomForest"]], 4),
            vs_ranger = round(e[["grow_forest"]] / e[["ranger"]] - 1, 3),
            complete_vs_ranger = round(e[["grow_forest_complete"]] / e[["ranger"]] - 1, 3),
            sd_grow_forest = signif(stats::sd(errs$grow_forest), 2),
            sd_ranger = signif(stats::sd(errs$ranger), 2),
            s_grow_forest = round(mean(secs$grow_forest), 2), s_ranger = round(mean(secs$ranger), 2)))
    }
    cat(sprintf("\naccuracy: out-of-bag error, mean over %d seeds, every grower's defaults (500 trees); vs_ranger: relative difference (target within 0.05 on sets of more than 300 cases)\n",
                nseeds))
    print(out, row.names = FALSE)
}
