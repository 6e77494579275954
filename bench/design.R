# Records under blocks and double case weights against the unblocked,
# integer-weighted record, at n = 10^6 cases, q = 1 and q = 5, for a double
# variable and a 4-level factor: 10 blocks at most 1.3 times the unblocked
# record, double weights at most 1.2 times integer ones.  All calls through
# R_LinstatExpCov_design (weights integer or double, block NULL or 10
# levels) beside R_LinstatExpCov, in alternating rounds of one process;
# medians over all rounds.  Ratios are against R_LinstatExpCov with the
# same integer weights; blocks_vs_design compares the blocked record with
# the unblocked one of the same entry point (the same reading and masking
# of the weights).  The double weights are fractional, so that no
# call can take an integer path.
#
#   R_LIBS=.rlib Rscript bench/design.R
library(linsplit)

design <- function(x, y, w, block)
    .Call("R_LinstatExpCov_design", list(x), TRUE, y, w, NULL, block, PACKAGE = "linsplit")
plain <- function(x, y, w) .Call("R_LinstatExpCov", list(x), TRUE, y, w, PACKAGE = "linsplit")

rounds <- 7
set.seed(20270101)
n <- 1e6
x <- rnorm(n)
f <- factor(sample.int(4, n, replace = TRUE), levels = 1:4)
wi <- sample(1:3, n, replace = TRUE)
wd <- wi + runif(n) / 2
block <- factor(sample.int(10, n, replace = TRUE), levels = 1:10)

rows <- list()
for (q in c(1L, 5L)) {
    y <- matrix(rnorm(n * q), n, q)
    for (kind in c("double", "factor")) {
        v <- if (kind == "double") x else f
        times <- replicate(rounds, {
            b <- bench::mark(
                int = plain(v, y, wi),
                design_int = design(v, y, wi, NULL),
                blocks = design(v, y, wi, block),
                double = design(v, y, wd, NULL),
                both = design(v, y, wd, block),
                iterations = 5, check = FALSE, filter_gc = FALSE)
            setNames(as.numeric(b$median), c("int", "design_int", "blocks", "double", "both"))
        })
        med <- apply(times, 1, median)
        spread <- apply(times, 1, function(t) diff(range(t)) / median(t))
        rows[[length(rows) + 1]] <- data.frame(
            q = q, x = kind, int_ms = 1e3 * med[["int"]],
            blocks_ratio = med[["blocks"]] / med[["int"]],
            blocks_vs_design = med[["blocks"]] / med[["design_int"]],
            double_ratio = med[["double"]] / med[["int"]],
            both_ratio = med[["both"]] / med[["int"]],
            noise = max(spread))
    }
}
res <- do.call(rbind, rows)
print(format(res, digits = 3), row.names = FALSE)
cat("targets: blocks_ratio <= 1.3, double_ratio <= 1.2;",
    "noise = the largest (max - min) / median of a call's round medians\n")

# The split searches at n = 10^6, q = 1, for information (no target):
# R_split with integer weights, R_split_design with fractional weights (the
# scan of every cut point) and with 10 blocks (the blocked scan).
y1 <- matrix(rnorm(n), n, 1)
split_times <- replicate(3, {
    b <- bench::mark(
        int = .Call("R_split", x, y1, wi, 10L, PACKAGE = "linsplit"),
        fractional = .Call("R_split_design", x, y1, wd, 10, NULL, NULL, PACKAGE = "linsplit"),
        blocks = .Call("R_split_design", x, y1, wi, 10, NULL, block, PACKAGE = "linsplit"),
        iterations = 3, check = FALSE, filter_gc = FALSE)
    setNames(as.numeric(b$median), c("int", "fractional", "blocks"))
})
med <- apply(split_times, 1, median)
cat(sprintf("split search, double x: int %.1f ms, fractional weights %.2fx, 10 blocks %.2fx\n",
            1e3 * med[["int"]], med[["fractional"]] / med[["int"]],
            med[["blocks"]] / med[["int"]]))
