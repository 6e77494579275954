# grow_tree() today against grow_tree() at an earlier commit (bench/before.R
# builds it as the package linsplitbefore), side by side in one process on
# bench/tree.R's data, one thread; the trees must be identical.
#
#   R_LIBS=$PWD/.rlib Rscript bench/tree_before.R [ref] [sizes] [rounds]
#
# ref: the earlier commit (default main); sizes: comma-separated numbers of
# cases (default 1e5); rounds: runs of each timing, alternating (default 7).
# Each size times the depth-6 tree and the tree without a depth limit
# (alpha = 1, as bench/tree.R grows them) and prints the medians, their
# ratio and every run, so that the machine's noise shows.
library(linsplit)
options(width = 150, linsplit.threads = 1)
args <- commandArgs(trailingOnly = TRUE)
ref <- if (length(args) >= 1) args[1] else "main"
sizes <- if (length(args) >= 2) as.numeric(strsplit(args[2], ",")[[1]]) else 1e5
rounds <- if (length(args) >= 3) as.integer(args[3]) else 7L

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
source(file.path(here(), "common.R"))
source(file.path(here(), "before.R"))
lib <- build_before(ref, file.path(here(), ".."))
before <- loadNamespace("linsplitbefore", lib.loc = lib)

f <- y ~ n1 + n2 + n3 + n4 + u1 + u2 + u3 + u4 + u5 + ties + f1 + f2
strip <- function(t) unclass(t)[c("nodes", "sides", "surrogates", "competitors", "where", "fit")]
for (n in sizes) {
    set.seed(20261221)
    d <- make_data(n)
    for (depth in c(6, Inf)) {
        alpha <- if (is.finite(depth)) 0.05 else 1
        grow <- function(g) function() g(f, data = d, maxdepth = depth, alpha = alpha,
                                          minsplit = 20, minbucket = 7, maxcompete = 0)
        r <- side_by_side(list(before = grow(before$grow_tree), today = grow(linsplit::grow_tree)),
                          rounds, show = TRUE)
        same <- identical(strip(r$fits$before), strip(r$fits$today))
        cat(sprintf("n = %g, maxdepth %g: before (%s) %.4f s, today %.4f s, ratio %.3f; %d nodes, trees %s\n",
                    n, depth, ref, r$seconds[["before"]], r$seconds[["today"]],
                    r$seconds[["today"]] / r$seconds[["before"]], nrow(r$fits$today$nodes),
                    if (same) "identical" else "DIFFER"))
    }
}
