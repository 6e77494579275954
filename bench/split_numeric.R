# Time of the numeric split search against R's own radix order() on the same
# x, in the same process, for n = 10^6.  The search sorts x once and then
# scans it, so order() is the natural yardstick: targets are a ratio of at
# most 0.8 with one column of y and at most 1.5 with ten.  The machine may
# be shared, so the two are run in alternating blocks of five runs, and the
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
        # Runs of the two in alternating blocks of five, so that both see
        # the machine in the same state (it may be shared, and its speed
        # drifts by half within a minute) while each block still pays for
        # the garbage collections of its own allocations; each median is
        # over all the runs of its expression.
        split_at(x, y, w, minweight)
        timed <- function(expr) {
            t0 <- bench::hires_time()
            expr
            (bench::hires_time() - t0) * 1e3
        }
        runs <- list(split = numeric(0), order = numeric(0))
        for (r in seq_len(rounds * 3)) {
            runs$split <- c(runs$split, replicate(5, timed(split_at(x, y, w, minweight))))
            runs$order <- c(runs$order, replicate(5, timed(order(x, method = "radix"))))
        }
        med <- vapply(runs, median, 0)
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
