# Growing trees: grow_tree() against rpart and the example grower, on the
# same data, side by side in one process.
#
#   R_LIBS=$PWD/.rlib Rscript bench/tree.R [sizes] [rounds] [parts]
#
# sizes: comma-separated numbers of cases (default 1e5,1e6); rounds: runs of
# each timing, the growers alternating (default 3; medians are reported;
# the trees without a depth limit are grown once each at 10^6, where rpart
# takes minutes); parts: comma-separated of depth6, unlimited, alpha,
# class, memory, weights (default all but weights).
#
# Data: 10 numeric predictors (four normal, five uniform, one with many
# ties) and two factors of 6 levels; the response has steps, an interaction
# (of a normal and a uniform predictor, which keeps the unlimited tree
# growing while its nodes can still tell it from noise) and factor effects,
# plus noise; the class response cuts it at its terciles.  Everything runs
# on one thread (options(linsplit.threads = 1)).
#
# The figures (targets of the tree-engine issue, ratios to rpart):
#   depth6     to depth 6 (127 nodes), from the data frame to the tree:
#              at most 0.15 x rpart's time (each also with the quadratic
#              statistic, the engine's cost without mvtnorm's integration);
#   unlimited  alpha = 1, minsplit 20, minbucket 7, as rpart with cp = 0:
#              total time at most 0.5 x rpart's at 10^5, 0.3 x at 10^6;
#   alpha      alpha = 0.05: the time per node, beside rpart's and the
#              example grower's (inst/examples/tree-grow.R);
#   class      the unlimited and alpha = 0.05 trees of the three-class
#              response against rpart(method = "class"), with the quadratic
#              statistic, and with the maximum at alpha = 0.05 and 10^5
#              (its factors' p-values take mvtnorm's integration);
#   memory     peak memory beyond the data's own (the process's peak
#              resident size, reset before the tree, in a process of its
#              own), against the data's size (target at most 1.5), and the
#              tree's bytes per node.
#   weights    the depth-6 tree (maximum statistic) without weights, with
#              integer weights (0..3) and with fractional ones (the same
#              plus a uniform share), alternating; and, when a build of an
#              earlier commit is installed under the package name
#              `linsplitbase` (its DESCRIPTION's Package, NAMESPACE's
#              useDynLib and src/init.cpp's R_init_ renamed), its trees of
#              the first two beside them: the integer path before and after
#              a change, in one process.
library(linsplit)
library(rpart)
options(width = 150, linsplit.threads = 1)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e5, 1e6)
rounds <- if (length(args) >= 2) as.integer(args[2]) else 3L
parts <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else
    c("depth6", "unlimited", "alpha", "class", "memory")
base <- if ("weights" %in% parts && requireNamespace("linsplitbase", quietly = TRUE))
    getExportedValue("linsplitbase", "grow_tree")

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
grow_file <- file.path(here(), "..", "inst", "examples", "tree-grow.R")
if (!file.exists(grow_file)) grow_file <- system.file("examples", "tree-grow.R", package = "linsplit")
example <- new.env()
sys.source(grow_file, envir = example)
sys.source(sub("tree-grow.R", "tree-calls.R", grow_file, fixed = TRUE), envir = example)
source(file.path(here(), "common.R"))


nodes_of <- function(t) {
    if (inherits(t, "rpart")) nrow(t$frame)
    else if (inherits(t, "linsplit_tree")) nrow(t$nodes)
    else example$count_nodes(t)
}

rows <- list()
report <- function(n, part, what, s, trees, ratio, of, target) {
    nodes <- vapply(trees, nodes_of, 0)
    rows[[length(rows) + 1L]] <<- data.frame(
        n = format(n, scientific = TRUE), part = part, tree = what,
        grow_tree_s = round(s[["grow_tree"]], 3), grow_tree_nodes = nodes[["grow_tree"]],
        rpart_s = round(s[["rpart"]], 3), rpart_nodes = nodes[["rpart"]],
        grow_tree_us_node = round(1e6 * s[["grow_tree"]] / nodes[["grow_tree"]], 1),
        rpart_us_node = round(1e6 * s[["rpart"]] / nodes[["rpart"]], 1),
        ratio = round(ratio, 3), of = of, target = target,
        met = if (is.na(target)) "" else if (ratio <= target) "yes" else "NO")
    cat(sprintf("n = %g, %s, %s: grow_tree %.3f s (%d nodes), rpart %.3f s (%d nodes), ratio %.3f\n",
                n, part, what, s[["grow_tree"]], nodes[["grow_tree"]], s[["rpart"]],
                nodes[["rpart"]], ratio))
}

rp <- function(f, d, depth, method = "anova")
    function() rpart(f, data = d, maxdepth = depth, cp = 0, xval = 0, minsplit = 20,
                     minbucket = 7, maxsurrogate = 0, maxcompete = 0, method = method)
gt <- function(f, d, depth, alpha, statistic = "maximum", w = NULL, grower = grow_tree)
    function() grower(f, data = d, weights = w, maxdepth = depth, alpha = alpha, minsplit = 20,
                      minbucket = 7, maxcompete = 0, statistic = statistic)


predictors <- y ~ n1 + n2 + n3 + n4 + u1 + u2 + u3 + u4 + u5 + ties + f1 + f2
classes <- cls ~ n1 + n2 + n3 + n4 + u1 + u2 + u3 + u4 + u5 + ties + f1 + f2
for (n in sizes) {
    set.seed(20261221)
    d <- make_data(n)
    once <- if (n >= 1e6) 1L else rounds
    if ("depth6" %in% parts) {
        r <- side_by_side(list(grow_tree = gt(predictors, d, 6, 0.05), rpart = rp(predictors, d, 6),
                               quadratic = gt(predictors, d, 6, 0.05, "quadratic")), rounds)
        report(n, "depth6", "regression, maximum", r$seconds, r$fits,
               r$seconds[["grow_tree"]] / r$seconds[["rpart"]], "time", 0.15)
        r$seconds[["grow_tree"]] <- r$seconds[["quadratic"]]
        r$fits$grow_tree <- r$fits$quadratic
        report(n, "depth6", "regression, quadratic", r$seconds, r$fits,
               r$seconds[["grow_tree"]] / r$seconds[["rpart"]], "time", 0.15)
    }
    if ("unlimited" %in% parts) {
        # rpart once, grow_tree with each statistic: the quadratic one
        # shows the engine's own cost, without the integration of the
        # maximum statistic's p-values for the factors.
        r <- side_by_side(list(grow_tree = gt(predictors, d, Inf, 1), rpart = rp(predictors, d, 30),
                               quadratic = gt(predictors, d, Inf, 1, "quadratic")), once)
        report(n, "unlimited, alpha 1", "regression, maximum", r$seconds, r$fits,
               r$seconds[["grow_tree"]] / r$seconds[["rpart"]], "time",
               if (n >= 1e6) 0.3 else 0.5)
        r$seconds[["grow_tree"]] <- r$seconds[["quadratic"]]
        r$fits$grow_tree <- r$fits$quadratic
        report(n, "unlimited, alpha 1", "regression, quadratic", r$seconds, r$fits,
               r$seconds[["grow_tree"]] / r$seconds[["rpart"]], "time",
               if (n >= 1e6) 0.3 else 0.5)
    }
    if ("alpha" %in% parts) {
        vars <- d[c("n1", "n2", "n3", "n4", "u1", "u2", "u3", "u4", "u5", "ties", "f1", "f2")]
        # The example grower on node data, by the R functions and by the
        # bare entry points (inst/examples/tree-calls.R): the same tree
        # under the same seed; node_data() counted in both.
        example_tree <- function(...) {
            set.seed(1)
            example$grow(node_data(vars, d$y), ...)
        }
        r <- side_by_side(list(grow_tree = gt(predictors, d, Inf, 0.05), rpart = rp(predictors, d, 30),
                               example = function() example_tree(),
                               calls = function() example_tree(test = example$call_test,
                                                               split = example$call_split)),
                          once)
        per <- r$seconds / vapply(r$fits, nodes_of, 0)
        report(n, "unlimited, alpha 0.05", "regression", r$seconds, r$fits,
               per[["grow_tree"]] / per[["rpart"]], "time per node", NA)
        cat(sprintf("  example grower: %.3f s, %d nodes, %.1f us per node (%.2f x grow_tree's)\n",
                    r$seconds[["example"]], nodes_of(r$fits$example), 1e6 * per[["example"]],
                    per[["example"]] / per[["grow_tree"]]))
        cat(sprintf(paste("  the example grower by the R functions takes %.2f x its time by .Call",
                          "(%.3f s, %d nodes; target at most 1.2)\n"),
                    r$seconds[["example"]] / r$seconds[["calls"]], r$seconds[["calls"]],
                    nodes_of(r$fits$calls)))
    }
    if ("class" %in% parts) for (stat in c("quadratic", "maximum")) {
        # The maximum statistic of a factor against the class indicators
        # takes mvtnorm's integration, some 24 ms a variable and node, until
        # the node tests evaluate it otherwise: the tree of alpha = 1 would
        # take a quarter of an hour at 10^5, so it is grown at alpha = 0.05
        # alone, and at 10^5 alone.
        if (stat == "maximum" && n > 1e5) next
        if (stat == "quadratic") {
            r <- side_by_side(list(grow_tree = gt(classes, d, Inf, 1, stat),
                                   rpart = rp(classes, d, 30, "class")), once)
            report(n, "unlimited, alpha 1", paste("class,", stat), r$seconds, r$fits,
                   r$seconds[["grow_tree"]] / r$seconds[["rpart"]], "time",
                   if (n >= 1e6) 0.3 else 0.5)
        }
        r <- side_by_side(list(grow_tree = gt(classes, d, Inf, 0.05, stat),
                               rpart = rp(classes, d, 30, "class")), 1L)
        per <- r$seconds / vapply(r$fits, nodes_of, 0)
        report(n, "unlimited, alpha 0.05", paste("class,", stat), r$seconds, r$fits,
               per[["grow_tree"]] / per[["rpart"]], "time per node", NA)
    }
    if ("weights" %in% parts) {
        wi <- sample(0:3, n, TRUE)
        wf <- wi + runif(n)
        growers <- list(none = gt(predictors, d, 6, 0.05), int = gt(predictors, d, 6, 0.05, w = wi),
                        fractional = gt(predictors, d, 6, 0.05, w = wf))
        if (!is.null(base))
            growers <- c(growers, list(
                base_none = gt(predictors, d, 6, 0.05, grower = base),
                base_int = gt(predictors, d, 6, 0.05, w = wi, grower = base)))
        r <- side_by_side(growers, rounds)
        for (k in names(r$seconds))
            cat(sprintf("n = %g, depth 6, weights %s: %.3f s (%d nodes)\n", n, k, r$seconds[[k]],
                        nodes_of(r$trees[[k]])))
        if (!is.null(base)) {
            cat(sprintf("  after / before: no weights %.3f, integer weights %.3f\n",
                        r$seconds[["none"]] / r$seconds[["base_none"]],
                        r$seconds[["int"]] / r$seconds[["base_int"]]))
            cat("  the same trees before and after:",
                identical(r$trees$none$nodes, r$trees$base_none$nodes),
                identical(r$trees$int$nodes, r$trees$base_int$nodes), "\n")
        }
        cat(sprintf("  fractional / integer weights: %.3f\n",
                    r$seconds[["fractional"]] / r$seconds[["int"]]))
    }
    if ("memory" %in% parts && length(parts) > 1L) {
        # Measured in a process of its own: one that has grown larger trees
        # already serves the tree from memory it holds.
        system2(file.path(R.home("bin"), "Rscript"),
                c(shQuote(file.path(here(), "tree.R")), format(n, scientific = FALSE), "1", "memory"))
    } else if ("memory" %in% parts) {
        data_bytes <- as.numeric(object.size(d[setdiff(names(d), "cls")]))
        m <- peak_beyond(grow_tree(predictors, data = d, alpha = 1, minsplit = 20, minbucket = 7))
        t <- m$value
        tree_bytes <- as.numeric(object.size(t[c("nodes", "sides", "surrogates", "competitors")]))
        cat(sprintf(paste0("n = %g, memory: data %.1f MB, peak beyond it %.1f MB (%.2f x the data; ",
                           "target 1.5); the tree's table %.0f bytes per node (%d nodes; with its ",
                           "fits and the leaf of each case %.0f)\n"),
                    n, data_bytes / 2^20, m$peak / 2^20, m$peak / data_bytes,
                    tree_bytes / nrow(t$nodes), nrow(t$nodes),
                    as.numeric(object.size(t)) / nrow(t$nodes)))
    }
}
cat("\n")
if (length(rows)) print(do.call(rbind, rows), row.names = FALSE)
