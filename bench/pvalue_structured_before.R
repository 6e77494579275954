# The structured p-value kernel (through the hidden probe
# R_projected_pvalue_probe) at an earlier commit beside today's, in one
# process: first that the two give the same bits over a table of weights
# (random, equal, node-like counts, a dominant share), statistics and both
# alternatives, then the median time per call of each, K = 4, 6, 8, 10,
# alternating in rounds of bench::mark, with the spread of the rounds'
# medians as the noise.  "Before" is built as the package linsplitbefore
# (bench/before.R).
#
#   R_LIBS=$PWD/.rlib Rscript bench/pvalue_structured_before.R [commit] [rounds]
library(linsplit)
options(width = 150)

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
root <- normalizePath(file.path(here(), ".."))
source(file.path(here(), "before.R"))
rounds <- before_from_args(root, "504409e", 3L)$rounds
after <- getNativeSymbolInfo("R_projected_pvalue_probe", "linsplit")
before <- getNativeSymbolInfo("R_projected_pvalue_probe", "linsplitbefore")

set.seed(7)
table_w <- c(lapply(4:12, function(K) runif(K, 0.05, 1)), lapply(4:10, function(K) rep(1, K)),
             lapply(4:10, function(K) sample(c(3, 5, 8), K, TRUE)),
             list(c(0.9, 0.05, 0.05, 0.02), rexp(15), runif(31), c(1000, rep(0.01, 6))))
same <- 0
cases <- 0
for (w in table_w) for (c in c(0.05, 0.3, 0.6, 1, 1.5, 2.2, 3, 4.5, 6, 10))
    for (alternative in c("two.sided", "greater")) {
        cases <- cases + 1
        # The first six entries: p, its error, log p, its error, method, status.
        same <- same + identical(.Call(after, c, w, alternative)[1:6],
                                 .Call(before, c, w, alternative)[1:6])
    }
cat(sprintf("%d of %d cases give the same bits before and after\n", same, cases))

set.seed(20270101)
rows <- list()
for (K in c(4, 6, 8, 10)) for (kind in c("equal", "random", "counts")) {
    # "counts": the level counts of 50 cases, as at a small node.
    w <- switch(kind, equal = rep(1, K), random = runif(K, 0.1, 1),
                counts = as.double(tabulate(sample.int(K, 50, TRUE), K)))
    for (alternative in c("two.sided", "greater")) for (c in c(0.5, 1, 2, 3)) {
        t <- replicate(rounds, {
            b <- bench::mark(.Call(before, c, w, alternative), .Call(after, c, w, alternative),
                             min_iterations = 200, check = FALSE, filter_gc = FALSE)
            as.numeric(b$median) * 1e6
        })
        med <- apply(t, 1, median)
        spread <- apply(t, 1, function(v) 100 * (max(v) - min(v)) / median(v))
        rows[[length(rows) + 1]] <- data.frame(
            K = K, weights = kind, alternative = alternative, c = c,
            nodes = .Call(after, c, w, alternative)[8], before_us = round(med[1], 1),
            after_us = round(med[2], 1), ratio = round(med[1] / med[2], 2),
            noise = sprintf("%.0f%% / %.0f%%", spread[1], spread[2]))
    }
}
print(do.call(rbind, rows), row.names = FALSE)
cat("times include the probe's R overhead (about 1 us); noise: (max - min) / median",
    "of the rounds' medians, before / after\n")
