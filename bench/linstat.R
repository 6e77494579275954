# The statistics entry point with q = 10 response columns on 10^6 cases,
# for a double variable and for a 10-level factor, beside the base-R
# computation of the same ingredients, `crossprod(x, y)` followed by
# `cov.wt(y, method = "ML")` (x the double variable), timed in the same
# process.  Alternating rounds, medians over all of them.
#
#   R_LIBS=.rlib Rscript bench/linstat.R
library(linsplit)

linstat <- function(x, y, weights) {
    .Call("R_LinstatExpCov", list(x), TRUE, y, weights, PACKAGE = "linsplit")
}

rounds <- 5
set.seed(20261221)
n <- 1e6
q <- 10
x <- rnorm(n)
f <- factor(sample.int(10, n, replace = TRUE), levels = 1:10)
y <- matrix(rnorm(n * q), n, q)
w <- rep(1L, n)
base_r <- function() {
    crossprod(x, y)
    cov.wt(y, method = "ML")
}
times <- replicate(rounds, {
    b <- bench::mark(
        double = linstat(x, y, w),
        factor = linstat(f, y, w),
        base = base_r(),
        check = FALSE, min_iterations = 5
    )
    setNames(as.numeric(b$median), as.character(b$expression))
})
med <- apply(times, 1, median) * 1e3
res <- data.frame(
    variable = c("double", "factor (10 levels)"),
    linstat_ms = c(med[["double"]], med[["factor"]]),
    base_ms = med[["base"]]
)
res$ratio <- res$linstat_ms / res$base_ms
print(format(res, digits = 3), row.names = FALSE)
cat(sprintf("target ratio <= 0.25: %s\n", if (all(res$ratio <= 0.25)) "met" else "missed"))
