# The R functions on node data against their native entry points, at a
# node of a large data set.
#
#   R_LIBS=$PWD/.rlib Rscript bench/node_data.R [rounds] [n] [m]
#
# Data of n = 10^6 cases (the default) prepared once by node_data(): ten
# numeric and two six-level factor variables, a numeric response.  A node
# of m = 100 cases drawn at random (increasing case numbers, as a tree
# keeps them).  Each R function, given the node data and the node's case
# numbers, is timed beside the native entry point that it calls, given the
# prepared parts and the same case numbers; split_profile(), which has no
# form on a node's cases, beside R_split_profile on the node's data taken
# beforehand.  The target: each R function at most twice its entry point's
# time plus 20 microseconds.  split_left() and split_cases(), which have no
# entry point, are timed alone.
#
# The machine may be shared: the two sides run in alternating blocks of
# calls, each block long enough to be timed well, and each side's time is
# the median over its blocks; the spread of the blocks (the ratio of the
# upper to the lower quartile) is reported as the noise.
library(linsplit)
options(width = 150)

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 25L
n <- if (length(args) >= 2) as.integer(args[2]) else 1e6L
m <- if (length(args) >= 3) as.integer(args[3]) else 100L

entry <- function(name) getNativeSymbolInfo(name, "linsplit")
R_LinstatTest_subset <- entry("R_LinstatTest_subset")
R_LinstatExpCov_subset <- entry("R_LinstatExpCov_subset")
R_split_subset <- entry("R_split_subset")
R_split_profile <- entry("R_split_profile")

# Median time per call of each of the functions, in microseconds, from
# alternating blocks of calls of a few milliseconds each, and the spread
# of each side's blocks.
side_by_side <- function(...) {
    fs <- list(...)
    for (f in fs) f()
    t0 <- bench::hires_time(); fs[[1]](); once <- bench::hires_time() - t0
    calls <- max(1L, min(5000L, as.integer(3e-3 / max(once, 1e-7))))
    block <- function(h) {
        t0 <- bench::hires_time()
        for (i in seq_len(calls)) h()
        (bench::hires_time() - t0) / calls * 1e6
    }
    times <- matrix(0, rounds, length(fs))
    for (r in seq_len(rounds)) for (k in seq_along(fs)) times[r, k] <- block(fs[[k]])
    list(median = apply(times, 2, median),
         spread = apply(times, 2, function(t) unname(quantile(t, 0.75) / quantile(t, 0.25))))
}

row <- function(what, t) {
    r <- t$median[1]
    native <- t$median[2]
    limit <- 2 * native + 20
    data.frame(call = what, r_function_us = signif(r, 3),
               entry_point_us = if (is.na(native)) NA else signif(native, 3),
               limit_us = if (is.na(native)) NA else signif(limit, 3),
               ratio = if (is.na(native)) NA else round(r / native, 2),
               met = if (is.na(native)) "" else if (r <= limit) "yes" else "NO",
               noise = paste(round(t$spread, 2), collapse = " / "))
}

set.seed(20261223)
vars <- data.frame(matrix(rnorm(10 * n), n, 10))
names(vars) <- paste0("x", 1:10)
vars$f1 <- factor(sample.int(6, n, TRUE), labels = letters[1:6])
vars$f2 <- factor(sample.int(6, n, TRUE), labels = LETTERS[1:6])
y <- vars$x1 + (vars$f1 %in% c("a", "c")) + rnorm(n)
t0 <- proc.time()[["elapsed"]]
d <- node_data(vars, y)
prep <- proc.time()[["elapsed"]] - t0
node <- sort(sample.int(n, m))
x <- d$x
ym <- d$y
sel <- rep(TRUE, length(x))
cat(sprintf("n = %d cases, %d variables, node of %d cases; node_data() took %.2f s\n\n",
            n, length(x), m, prep))

rows <- list()
set.seed(1)
rows[[1]] <- row("linstat_test, all 12 variables", side_by_side(
    function() linstat_test(d, subset = node),
    function() .Call(R_LinstatTest_subset, x, sel, ym, integer(0), node, "maximum",
                     "two.sided", "asymptotic", 1L, 0.001, 25000L)))
numeric_only <- x[1:10]
rows[[2]] <- row("linstat_test, the 10 numeric", side_by_side(
    function() linstat_test(d, subset = node, select = 1:10),
    function() .Call(R_LinstatTest_subset, numeric_only, sel[1:10], ym, integer(0), node,
                     "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L)))
rows[[3]] <- row("linstat_expcov, all 12 variables", side_by_side(
    function() linstat_expcov(d, subset = node),
    function() .Call(R_LinstatExpCov_subset, x, sel, ym, integer(0), node)))
rows[[4]] <- row("best_split, numeric x1", side_by_side(
    function() best_split(d, subset = node, select = "x1", minweight = 7),
    function() .Call(R_split_subset, x$x1, ym, integer(0), 7L, node)))
rows[[5]] <- row("best_split, factor f1", side_by_side(
    function() best_split(d, subset = node, select = "f1", minweight = 7),
    function() .Call(R_split_subset, x$f1, ym, integer(0), 7L, node)))
node_x1 <- x$x1[node]
node_y <- ym[node, , drop = FALSE]
node_w <- rep(1L, m)
rows[[6]] <- row("split_profile, numeric x1", side_by_side(
    function() split_profile(d, subset = node, select = "x1", minweight = 7),
    function() .Call(R_split_profile, node_x1, node_y, node_w, 7L)))
s <- best_split(d, subset = node, select = "x1", minweight = 7)
f <- best_split(d, subset = node, select = "f1", minweight = 7)
alone <- function(g) {
    t <- side_by_side(g)
    t$median <- c(t$median, NA)
    t
}
rows[[7]] <- row("split_left, numeric x1", alone(function() split_left(s, d, subset = node)))
rows[[8]] <- row("split_cases, factor f1", alone(function() split_cases(f, d, subset = node)))
print(do.call(rbind, rows), row.names = FALSE)
cat("\nnoise: upper over lower quartile of the blocks' times, R function / entry point\n")
# The speed of R on this machine now, for the figures above: the issue
# that set the target measured data.frame() of a node's table at about
# 120 microseconds.
frame <- side_by_side(function() data.frame(variable = names(x), statistic = seq_along(x),
                                            p.value = seq_along(x) / 100))
cat(sprintf("calibration: data.frame() of a 12-row table takes %.0f us here\n", frame$median))
