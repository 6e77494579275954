# The factor split search on 10^6 cases with one response column, beside
# R's own grouped sum of the same data, `rowsum(cbind(w, y * w), f)`, timed
# in the same process.  The machine is shared, so each pair is timed in
# several alternating rounds and the median over all rounds is reported.
#
#   R_LIBS=.rlib Rscript bench/split_factor.R
library(linsplit)

split_at <- function(x, y, weights, minweight) {
    .Call("R_split", x, y, weights, minweight, PACKAGE = "linsplit")
}

rounds <- 7
set.seed(20261221)
n <- 1e6
w <- rep(1L, n)
responses <- list(binary = as.numeric(rbinom(n, 1, 0.3)), real = rnorm(n))
rows <- list()
for (K in c(8L, 12L, 16L)) {
    f <- factor(sample.int(K, n, replace = TRUE), levels = seq_len(K))
    for (kind in names(responses)) {
        y <- responses[[kind]]
        times <- replicate(rounds, {
            b <- bench::mark(
                search = split_at(f, y, w, 1L),
                rowsum = rowsum(cbind(w, y * w), f),
                check = FALSE, min_iterations = 15
            )
            setNames(as.numeric(b$median), as.character(b$expression))
        })
        med <- apply(times, 1, median) * 1e3
        rows[[length(rows) + 1]] <- data.frame(
            K = K, response = kind, search_ms = med[["search"]],
            rowsum_ms = med[["rowsum"]], ratio = med[["search"]] / med[["rowsum"]]
        )
    }
}
res <- do.call(rbind, rows)
print(format(res, digits = 3), row.names = FALSE)
cat(sprintf("target ratio <= 0.5 at every K: %s\n", if (all(res$ratio <= 0.5)) "met" else "missed"))
