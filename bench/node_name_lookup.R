# The native paths of best_split() and split_left() on node data of many
# variables, for the first and the last variable by name, beside the R code
# that they stand for (search_node() on node_call(), split_sides()): the
# native paths find the variable in node data's hashed table of positions,
# so their time should not grow with the position of the name.
#
#   R_LIBS=$PWD/.rlib Rscript bench/node_name_lookup.R [rounds] [p] [m]
#
# p = 20000 variables (the default) of n = 200 cases, a node of m = 50.
# The two sides of each row run in alternating blocks of calls; each side's
# time is the median over its blocks, the noise the ratio of the upper to
# the lower quartile of its blocks.
library(linsplit)
options(width = 150)
ns <- asNamespace("linsplit")

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 25L
p <- if (length(args) >= 2) as.integer(args[2]) else 20000L
m <- if (length(args) >= 3) as.integer(args[3]) else 50L
n <- 200L

side_by_side <- function(f, g) {
    f(); g()
    t0 <- bench::hires_time(); f(); once <- bench::hires_time() - t0
    calls <- max(1L, min(5000L, as.integer(3e-3 / max(once, 1e-7))))
    block <- function(h) {
        t0 <- bench::hires_time()
        for (i in seq_len(calls)) h()
        (bench::hires_time() - t0) / calls * 1e6
    }
    times <- matrix(0, rounds, 2)
    for (r in seq_len(rounds)) {
        times[r, 1] <- block(f)
        times[r, 2] <- block(g)
    }
    list(median = apply(times, 2, median),
         spread = apply(times, 2, function(t) unname(quantile(t, 0.75) / quantile(t, 0.25))))
}

set.seed(20270102)
vars <- as.data.frame(matrix(round(rnorm(n * p), 2), n, p))
names(vars) <- paste0("x", seq_len(p))
d <- node_data(vars, rnorm(n))
node <- sort(sample.int(n, m))
rows <- list()
for (name in c("x1", paste0("x", p))) {
    s <- best_split(d, subset = node, select = name)
    split_t <- side_by_side(function() best_split(d, subset = node, select = name),
                            function() ns$search_node(ns$node_call(d, node, name), 1L))
    left_t <- side_by_side(function() split_left(s, d, subset = node),
                           function() ns$split_sides(s, d, node)$left)
    for (t in list(list("best_split", split_t), list("split_left", left_t)))
        rows[[length(rows) + 1]] <- data.frame(
            call = t[[1]], variable = name, native_us = signif(t[[2]]$median[1], 3),
            r_code_us = signif(t[[2]]$median[2], 3),
            ratio = round(t[[2]]$median[1] / t[[2]]$median[2], 3),
            noise = paste(round(t[[2]]$spread, 2), collapse = " / "))
}
cat(sprintf("p = %d variables of n = %d cases, a node of %d cases\n\n", p, n, m))
print(do.call(rbind, rows), row.names = FALSE)
