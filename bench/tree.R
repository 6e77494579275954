# Growing a tree by node subsets, against rpart on the same data.
#
#   R_LIBS=$PWD/.rlib Rscript bench/tree.R [sizes] [rounds]
#
# sizes: comma-separated numbers of cases (default 1e5,1e6); rounds: runs
# of each depth-6 tree per size, the grower's and rpart's alternating
# (default 3; medians are reported).  The trees without a depth limit are
# grown once each: rpart takes minutes for its 10^5 and more nodes.
#
# Data: 10 numeric predictors (four normal, five uniform, one with many
# ties) and two factors of 6 levels; the response has steps, an interaction
# (of a normal and a uniform predictor, which keeps the unlimited tree
# growing while its nodes can still tell it from noise) and factor effects,
# plus noise.  The grower of inst/examples/tree.R
# (sourced from tree-grow.R, so the same functions are timed) grows its
# tree to depth 6 with a minimum node weight of 20, a minimum side weight
# of 7 and alpha = 0.05; rpart grows the same depth with
#
#   rpart(y ~ ., maxdepth = 6, cp = 0, xval = 0, minsplit = 20, minbucket = 7,
#         maxsurrogate = 0, maxcompete = 0)
#
# Both then grow without a depth limit: the grower stops by its test,
# rpart by its minimum node size, so the trees differ in size and the
# comparison is of the time per node.  Targets at n = 10^6: to depth 6 (the
# same 127 nodes) at most 0.3 times rpart's time; without a limit, a time
# per node at most 0.5 times rpart's.
#
# The grower's time includes node_data() on the data frame; rpart's
# includes its model frame.  The grower runs twice in each round: on the
# R functions (its form in inst/examples/tree-grow.R) and on the bare
# entry points (inst/examples/tree-calls.R), whose trees are the same:
# the target for the first is at most 1.2 times the second's time.
library(linsplit)
library(rpart)
options(width = 120)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e5, 1e6)
rounds <- if (length(args) >= 2) as.integer(args[2]) else 3L

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
for (f in c("tree-grow.R", "tree-calls.R")) {
    grow_file <- file.path(here(), "..", "inst", "examples", f)
    if (!file.exists(grow_file)) grow_file <- system.file("examples", f, package = "linsplit")
    sys.source(grow_file, envir = environment())
}

make_data <- function(n) {
    d <- data.frame(
        n1 = rnorm(n), n2 = rnorm(n), n3 = rnorm(n), n4 = rnorm(n),
        u1 = runif(n), u2 = runif(n), u3 = runif(n), u4 = runif(n), u5 = runif(n),
        ties = round(rnorm(n), 1),
        f1 = factor(sample(letters[1:6], n, TRUE)),
        f2 = factor(sample(LETTERS[1:6], n, TRUE)))
    effect_f1 <- c(a = 0, b = 0.8, c = -0.6, d = 0.3, e = 0, f = -1)
    d$y <- 2 * (d$n1 > 0) + 1.5 * (d$u1 > 0.6) - 1.2 * (d$n2 > 1) + (d$ties > 0.5) +
        1.5 * d$n3 * d$u2 + effect_f1[as.character(d$f1)] +
        0.7 * (d$f2 %in% c("A", "D")) + rnorm(n)
    d
}

# The grower on a data frame, prepared by node_data(); by the R functions,
# or (calls = TRUE) by the bare entry points on the same node data.
grow_frame <- function(d, maxdepth, calls = FALSE) {
    set.seed(1) # the same draws of the integration, and so the same tree
    data <- node_data(d[setdiff(names(d), "y")], d$y)
    if (calls)
        grow(data, minbucket = 7L, minnode = 20L, alpha = 0.05, maxdepth = maxdepth,
             test = call_test, split = call_split)
    else grow(data, minbucket = 7L, minnode = 20L, alpha = 0.05, maxdepth = maxdepth)
}

rpart_frame <- function(d, maxdepth) {
    rpart(y ~ ., data = d, maxdepth = maxdepth, cp = 0, xval = 0, minsplit = 20,
          minbucket = 7, maxsurrogate = 0, maxcompete = 0)
}

timed <- function(expr) {
    gc(FALSE)
    t0 <- bench::hires_time()
    value <- expr
    list(value = value, seconds = as.numeric(bench::hires_time() - t0))
}

rows <- list()
for (n in sizes) {
    set.seed(20261221)
    d <- make_data(n)
    # rpart's maxdepth is at most 30.
    for (depth in c(6, Inf)) {
        client <- rp <- calls <- numeric(0)
        for (r in seq_len(if (is.finite(depth)) rounds else 1L)) {
            a <- timed(grow_frame(d, depth))
            k <- timed(grow_frame(d, depth, calls = TRUE))
            b <- timed(rpart_frame(d, if (is.finite(depth)) depth else 30))
            client <- c(client, a$seconds)
            calls <- c(calls, k$seconds)
            rp <- c(rp, b$seconds)
        }
        nodes_client <- count_nodes(a$value)
        nodes_rpart <- nrow(b$value$frame)
        tc <- median(client)
        tr <- median(rp)
        per_c <- tc / nodes_client
        per_r <- tr / nodes_rpart
        limited <- is.finite(depth)
        ratio <- if (limited) tc / tr else per_c / per_r
        target <- if (n == 1e6) (if (limited) 0.3 else 0.5) else NA
        rows[[length(rows) + 1]] <- data.frame(
            n = format(n, scientific = TRUE), depth = if (limited) "6" else "none",
            client_s = round(tc, 2), client_nodes = nodes_client,
            rpart_s = round(tr, 2), rpart_nodes = nodes_rpart,
            client_ms_per_node = round(per_c * 1e3, 3), rpart_ms_per_node = round(per_r * 1e3, 3),
            ratio = round(ratio, 3), of = if (limited) "time" else "time per node",
            target = target,
            met = if (is.na(target)) "" else if (ratio <= target) "yes" else "NO",
            calls_s = round(median(calls), 2),
            functions_over_calls = round(tc / median(calls), 3),
            met_1.2 = if (tc / median(calls) <= 1.2) "yes" else "NO")
        cat(sprintf("n = %g, depth %s: grower %.2f s (%d nodes), rpart %.2f s (%d nodes)\n",
                    n, if (limited) "6" else "unlimited", tc, nodes_client, tr, nodes_rpart))
    }
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
