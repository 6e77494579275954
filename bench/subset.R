# The entry points on node subsets against the originals on the node's data.
#
#   R_LIBS=$PWD/.rlib Rscript bench/subset.R [rounds]
#
# Data of n = 10^6 cases; nodes of m = 100 and m = 10^4 cases drawn at
# random (increasing case numbers, as a tree passes them).  Each subset
# entry point, given the full data and the node's case numbers, is timed
# beside the original entry point given the node's data, subset beforehand
# (x[s], y[s, , drop = FALSE], w[s]): the target is a ratio of at most 2,
# for q = 1 and q = 5 and a numeric and a factor x.  A shuffled subset is
# timed too, for what sorting it costs.
#
# Then, at n = 10, each of the four entry points with q = 2 against itself
# with q = 1: the target is a ratio of at most 2.
#
# The machine may be shared: the two sides of a ratio run in alternating
# blocks of calls, each block long enough to be timed well, and each side's
# time is the median over its blocks.
library(linsplit)
options(width = 150)

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 25L

entry <- function(name) getNativeSymbolInfo(name, "linsplit")
R_split <- entry("R_split")
R_split_subset <- entry("R_split_subset")
R_LinstatExpCov <- entry("R_LinstatExpCov")
R_LinstatExpCov_subset <- entry("R_LinstatExpCov_subset")

# Median time per call of f and g, in microseconds, from alternating blocks
# of calls; each block takes a few milliseconds.
side_by_side <- function(f, g) {
    f(); g()
    t0 <- bench::hires_time(); f(); once <- bench::hires_time() - t0
    calls <- max(1L, min(2000L, as.integer(3e-3 / max(once, 1e-7))))
    block <- function(h) {
        t0 <- bench::hires_time()
        for (i in seq_len(calls)) h()
        (bench::hires_time() - t0) / calls * 1e6
    }
    tf <- tg <- numeric(rounds)
    for (r in seq_len(rounds)) {
        tf[r] <- block(f)
        tg[r] <- block(g)
    }
    c(median(tf), median(tg))
}

row <- function(what, times, target) {
    ratio <- times[1] / times[2]
    data.frame(call = what, subset_us = signif(times[1], 3), original_us = signif(times[2], 3),
               ratio = round(ratio, 2), target = target,
               met = if (is.na(target)) "" else if (ratio <= target) "yes" else "NO")
}

set.seed(20261221)
n <- 1e6L
x_num <- rnorm(n)
x_fac <- factor(sample.int(8, n, replace = TRUE), labels = letters[1:8])
w <- rep(1L, n)
ys <- list(`1` = matrix(rnorm(n), n, 1), `5` = matrix(rnorm(5 * n), n, 5))
minweight <- 7L

rows <- list()
for (m in c(100L, 10000L)) {
    s <- sort(sample.int(n, m))
    shuffled <- sample(s)
    for (q in names(ys)) {
        y <- ys[[q]]
        ynode <- y[s, , drop = FALSE]
        wnode <- w[s]
        for (kind in c("numeric", "factor")) {
            x <- if (kind == "numeric") x_num else x_fac
            xnode <- x[s]
            tag <- sprintf("m = %5d, q = %s, %-7s", m, q, kind)
            rows[[length(rows) + 1]] <- row(
                paste("R_split_subset        ", tag),
                side_by_side(function() .Call(R_split_subset, x, y, w, minweight, s),
                             function() .Call(R_split, xnode, ynode, wnode, minweight)), 2)
            rows[[length(rows) + 1]] <- row(
                paste("R_LinstatExpCov_subset", tag),
                side_by_side(function() .Call(R_LinstatExpCov_subset, list(x), TRUE, y, w, s),
                             function() .Call(R_LinstatExpCov, list(xnode), TRUE, ynode, wnode)),
                2)
        }
        tag <- sprintf("m = %5d, q = %s, numeric, shuffled subset", m, q)
        rows[[length(rows) + 1]] <- row(
            paste("R_split_subset        ", tag),
            side_by_side(function() .Call(R_split_subset, x_num, y, w, minweight, shuffled),
                         function() .Call(R_split, x_num[s], ynode, wnode, minweight)), NA)
    }
    # Every variable of a tree's node at once: 10 numeric and 2 factors.
    vars <- c(rep(list(x_num), 10), list(x_fac, x_fac))
    nodevars <- lapply(vars, `[`, s)
    sel <- rep(TRUE, length(vars))
    y <- ys[["1"]]
    rows[[length(rows) + 1]] <- row(
        sprintf("R_LinstatExpCov_subset m = %5d, q = 1, 12 variables", m),
        side_by_side(function() .Call(R_LinstatExpCov_subset, vars, sel, y, integer(0), s),
                     function() .Call(R_LinstatExpCov, nodevars, sel, y[s, , drop = FALSE],
                                      rep(1L, m))), 2)
}
cat(sprintf("Subset entry points at n = %d against the originals on the node's data\n", n))
print(do.call(rbind, rows), row.names = FALSE)

# Small calls: q = 2 against q = 1 at n = 10.
n <- 10L
x <- rnorm(n)
f <- factor(sample(c("a", "b", "c"), n, TRUE))
w <- rep(1L, n)
all <- seq_len(n)
y1 <- matrix(rnorm(n), n, 1)
y2 <- matrix(rnorm(2 * n), n, 2)
calls <- list(
    R_split = function(v, y) .Call(R_split, v, y, w, 1L),
    R_split_subset = function(v, y) .Call(R_split_subset, v, y, w, 1L, all),
    R_LinstatExpCov = function(v, y) .Call(R_LinstatExpCov, list(v), TRUE, y, w),
    R_LinstatExpCov_subset = function(v, y) .Call(R_LinstatExpCov_subset, list(v), TRUE, y, w, all)
)
rows <- list()
for (name in names(calls)) for (kind in c("numeric", "factor")) {
    v <- if (kind == "numeric") x else f
    call <- calls[[name]]
    times <- side_by_side(function() call(v, y2), function() call(v, y1))
    rows[[length(rows) + 1]] <- data.frame(
        call = sprintf("%-22s %-7s", name, kind), q2_us = signif(times[1], 3),
        q1_us = signif(times[2], 3), ratio = round(times[1] / times[2], 2), target = 2,
        met = if (times[1] / times[2] <= 2) "yes" else "NO")
}
cat("\nCalls at n = 10: q = 2 against q = 1\n")
print(do.call(rbind, rows), row.names = FALSE)
