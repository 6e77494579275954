# The tree of bench/tree.R grown without a depth limit by the example
# grower (inst/examples/tree-grow.R), per node, three ways in one process:
#
#   before     the grower and the library at a given commit (default
#              b9d6942: every maximum-type p-value by mvtnorm's randomised
#              integration), built as the package linsplitbefore
#              (bench/before.R), under set.seed(1);
#   full       today's library with every p-value in full
#              (R_LinstatTest_subset), the grower choosing by log p;
#   decision   today's grower as it is: the decision mode on node data
#              (linstat_test(decide = TRUE));
#
# and rpart's time per node on the same data (its tree without a depth
# limit: cp = 0, minsplit 20, minbucket 7), for scale.  The node tests'
# share of each is shown by Rprof ("the .Call" of the tests); for what
# runs inside the tests, run the decision grower under perf:
#
#   perf record -g Rscript bench/tree_node_tests.R 1e5 decision
#
#   R_LIBS=$PWD/.rlib Rscript bench/tree_node_tests.R [sizes] [which] [commit]
#
# sizes: comma-separated (default 1e5,1e6); which: comma-separated among
# before, full, decision, rpart (default all).
library(linsplit)
options(width = 120)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e5, 1e6)
which_runs <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
    c("before", "full", "decision", "rpart")
before_ref <- if (length(args) >= 3) args[3] else "b9d6942"

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
root <- normalizePath(file.path(here(), ".."))
source(file.path(here(), "before.R"))

now <- new.env()
sys.source(file.path(root, "inst", "examples", "tree-grow.R"), envir = now)
# The full computation in the grower's place: every p-value, then the
# grower's rule (the smallest log p, the larger c among equal ones).
full_test <- function(data, cases, alpha) {
    vars <- data$x
    t <- .Call("R_LinstatTest_subset", vars, rep(TRUE, length(vars)), data$y,
               if (data$unit_weights) integer(0) else data$weights, cases, "maximum",
               "two.sided", "asymptotic", 1L, 0.001, 25000L, PACKAGE = "linsplit")
    best <- order(t[5L, ], -t[1L, ])[1L]
    p <- min(1, length(vars) * t[3L, best])
    list(best = best, split = p < alpha, variable = names(vars)[best],
         statistic = t[1L, best], p = p, bounds = c(p, p))
}
old <- NULL
if ("before" %in% which_runs) {
    suppressMessages(loadNamespace("linsplitbefore", lib.loc = build_before(before_ref, root)))
    old <- source_before_grower(before_ref, root, new.env())
}

# The data of bench/tree.R: its make_data(), taken from that file.
for (e in parse(file.path(here(), "tree.R")))
    if (is.call(e) && identical(e[[1]], as.name("<-")) && identical(e[[2]], as.name("make_data")))
        eval(e)

# Seconds and nodes of one tree, and the share of its time in .Call.
grown <- function(f) {
    gc(FALSE)
    prof <- tempfile()
    Rprof(prof, interval = 0.005)
    t0 <- bench::hires_time()
    tree <- f()
    seconds <- as.numeric(bench::hires_time() - t0)
    Rprof(NULL)
    self <- summaryRprof(prof)$by.self
    calls <- sum(self[rownames(self) == "\".Call\"", "self.pct"])
    list(seconds = seconds, nodes = if (inherits(tree, "rpart")) nrow(tree$frame)
                                    else now$count_nodes(tree), native = calls)
}

rows <- list()
for (n in sizes) {
    set.seed(20261221)
    d <- make_data(n)
    vars <- as.list(d[setdiff(names(d), "y")])
    y <- matrix(d$y, ncol = 1L)
    runs <- list(
        before = function() {
            set.seed(1)
            old$grow(vars, y, minbucket = 7L, minnode = 20L, alpha = 0.05)
        },
        # Today's grower on node data, prepared inside the timing as the
        # tree's own cost.
        full = function() now$grow(node_data(d[names(vars)], d$y), minbucket = 7L,
                                   minnode = 20L, alpha = 0.05, test = full_test),
        decision = function() now$grow(node_data(d[names(vars)], d$y), minbucket = 7L,
                                       minnode = 20L, alpha = 0.05),
        rpart = function() rpart::rpart(y ~ ., data = d, maxdepth = 30, cp = 0, xval = 0,
                                        minsplit = 20, minbucket = 7, maxsurrogate = 0,
                                        maxcompete = 0))
    res <- lapply(runs[intersect(names(runs), which_runs)], grown)
    for (nm in names(res)) {
        r <- res[[nm]]
        rows[[length(rows) + 1]] <- data.frame(
            n = format(n, scientific = TRUE), grower = nm, seconds = round(r$seconds, 2),
            nodes = r$nodes, ms_per_node = round(1e3 * r$seconds / r$nodes, 3),
            native_pct = round(r$native, 1))
        cat(sprintf("n = %g, %s: %.2f s, %d nodes\n", n, nm, r$seconds, r$nodes))
    }
}
res <- do.call(rbind, rows)
for (n in unique(res$n)) {
    part <- res$n == n
    if ("rpart" %in% res$grower[part])
        res$vs_rpart[part] <- round(res$ms_per_node[part] /
                                        res$ms_per_node[part & res$grower == "rpart"], 2)
}
cat("\n")
print(res, row.names = FALSE)
cat("native_pct: Rprof's share of the tree's time in .Call (the node tests and splits)\n")
