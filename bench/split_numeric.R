# Time of the numeric split search against R's own radix order() on the same
# x, in the same process, for n = 10^6.  The search sorts x once and then
# scans it, so order() is the natural yardstick: targets are a ratio of at
# most 0.8 with one column of y and at most 1.5 with ten.  The machine may
# be shared, so the two are run in turn, one run of each at a time, and the
# medians of their times are reported.
#
#   R_LIBS=$PWD/.rlib Rscript bench/split_numeric.R [rounds]
library(linsplit)

split_at <- function(x, y, weights, minweight) {
    .Call("R_split", x, y, weights, minweight, PACKAGE = "linsplit")
}

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 3L
n <- 1e6L
set.seed(20261221)
w <- rep(1L, n)
minweight <- 20L
cases <- list(
    list(label = "runif", x = runif(n), target = c(0.8, 1.5)),
    list(label = "rnorm", x = rnorm(n), target = c(0.8, 1.5)),
    list(label = "ties: round(rnorm, 2)", x = round(rnorm(n), 2), target = NULL),
    list(label = "10% NA", x = replace(runif(n), sample(n, n / 10), NA), target = NULL)
)

rows <- list()
for (case in cases) {
    for (q in c(1L, 10L)) {
        y <- matrix(rnorm(n * q), n, q)
        x <- case$x
        # One run of each in turn, so that both see the machine in the same
        # state (it may be shared, and its speed drifts by half within a
        # minute); each median is over all the runs of its expression.
        split_at(x, y, w, minweight)
        runs <- replicate(rounds * 10, {
            t0 <- bench::hires_time()
            split_at(x, y, w, minweight)
            t1 <- bench::hires_time()
            order(x, method = "radix")
            t2 <- bench::hires_time()
            c(t1 - t0, t2 - t1) * 1e3
        })
        med <- apply(runs, 1, median)
        ratio <- med[1] / med[2]
        target <- if (is.null(case$target)) NA else case$target[if (q == 1L) 1 else 2]
        rows[[length(rows) + 1]] <- data.frame(
            x = case$label, q = q, split_ms = round(med[1], 1), order_ms = round(med[2], 1),
            ratio = round(ratio, 2), target = target,
            met = if (is.na(target)) "" else if (ratio <= target) "yes" else "NO"
        )
    }
}
print(do.call(rbind, rows), row.names = FALSE)
