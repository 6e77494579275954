# The structured p-value's cost at a small node for K = 3..10: per
# variable, the maximum statistic's asymptotic test of an unordered factor
# of K levels against one response column (R_LinstatTest_subset, m = 50
# cases of n = 10^5, one variable per call), two-sided and one-sided
# ("greater"), beyond the same call on a numeric variable; and the same
# for a numeric variable against the K indicator columns of a class
# response.  Each round times the numeric call too, beside the case, and
# "beyond" is the median of the rounds' differences, so that the machine's
# drift between cases does not enter it.  "Before" is the library at a given commit (default c5dabb7),
# built as the package linsplitbefore (bench/before.R) and timed
# alternately with today's in one process: rounds of bench::mark, medians,
# with the spread of the rounds' medians as the noise.  20 nodes are drawn
# and cycled through, so that the statistics (and so the quadrature's
# work) are those of varied nodes.
#
#   R_LIBS=$PWD/.rlib Rscript bench/node_pvalues_levels.R [commit] [rounds]
library(linsplit)
options(width = 150)

bench_dir <- local({
    file <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file)) dirname(normalizePath(sub("^--file=", "", file[1]))) else "bench"
})
source(file.path(bench_dir, "before.R"))
rounds <- before_from_args(normalizePath(file.path(bench_dir, "..")), "c5dabb7", 3L)$rounds
entry <- list(
    before = getNativeSymbolInfo("R_LinstatTest_subset", "linsplitbefore"),
    after = getNativeSymbolInfo("R_LinstatTest_subset", "linsplit"))

set.seed(20270102)
n <- 1e5
m <- 50
x_num <- rnorm(n)
y_one <- matrix(0.3 * x_num + rnorm(n))
nodes <- replicate(20, sort(sample.int(n, m)), simplify = FALSE)

median_us <- function(f) median_us_over(f, nodes, 0.2)
test_call <- function(which, x, y, alternative) function(node)
    .Call(entry[[which]], list(x), TRUE, y, integer(0), node, "maximum", alternative,
          "asymptotic", 1L, 0.001, 25000L)
timed <- function(x, y, alternative) {
    t <- replicate(rounds, {
        b0 <- median_us(test_call("before", x_num, y_one, alternative))
        b <- median_us(test_call("before", x, y, alternative))
        a0 <- median_us(test_call("after", x_num, y_one, alternative))
        a <- median_us(test_call("after", x, y, alternative))
        c(before = b, after = a, before_beyond = b - b0, after_beyond = a - a0,
          before_base = b0, after_base = a0)
    })
    list(med = apply(t, 1, median),
         spread = apply(t[1:2, , drop = FALSE], 1, function(v) (max(v) - min(v)) / median(v)))
}

rows <- list()
for (alternative in c("two.sided", "greater")) {
    # The numeric call itself, as every case's rounds timed it.
    base <- list()
    for (K in 3:10) {
        # Levels of unequal frequency, so that the level weights at a node
        # are unequal counts.
        x_fac <- factor(sample(seq_len(K), n, TRUE, prob = seq_len(K) + 2))
        cls <- cut(y_one[, 1], quantile(y_one[, 1], seq(0, 1, length.out = K + 1)),
                   include.lowest = TRUE)
        y_cls <- sapply(levels(cls), function(l) as.double(cls == l))
        for (case in c("factor, one column", "numeric, class columns")) {
            t <- if (case == "factor, one column") timed(x_fac, y_one, alternative)
                 else timed(x_num, y_cls, alternative)
            base[[length(base) + 1]] <- t$med[c("before_base", "after_base")]
            rows[[length(rows) + 1]] <- data.frame(
                alternative = alternative, K = K, case = case,
                before_us = round(t$med[["before"]], 1), after_us = round(t$med[["after"]], 1),
                before_beyond = round(t$med[["before_beyond"]], 2),
                after_beyond = round(t$med[["after_beyond"]], 2),
                noise = sprintf("%.0f%% / %.0f%%", 100 * t$spread[["before"]],
                                100 * t$spread[["after"]]))
        }
    }
    base <- apply(do.call(rbind, base), 2, median)
    cat(sprintf("%s: numeric x, one column: before %.1f us, after %.1f us\n", alternative,
                base[["before_base"]], base[["after_base"]]))
}
print(do.call(rbind, rows), row.names = FALSE)
cat("beyond: minus the numeric variable's call against one column, same alternative, timed",
    "in the same round (median of the rounds);",
    "noise: (max - min) / median of the rounds' medians, before / after\n")
