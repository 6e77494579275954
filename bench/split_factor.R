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

# Responses far from 0: y = c + noise (pure noise, one column), against the
# same search on y - mean(y), in alternating rounds.  The targets: at most
# 6 times the centred search's time at K = 12 and 80 times at K = 16 for c
# up to 10^7.  At c = 10^8 the rounding of the case-order sums exceeds the
# spread of the scores, so every candidate is re-scored: there the floor is
# 2^(K-1) n additions, and the rate of additions is printed beside it.
offset_rounds <- 5
e <- rnorm(n)
rows <- list()
for (K in c(12L, 16L)) {
    f <- factor(sample.int(K, n, replace = TRUE), levels = seq_len(K))
    for (c0 in c(0, 1e4, 1e5, 1e6, 1e7, 1e8)) {
        y <- c0 + e
        yc <- y - mean(y)
        times <- replicate(offset_rounds, {
            b <- bench::mark(
                offset = split_at(f, y, w, 1L),
                centred = split_at(f, yc, w, 1L),
                check = FALSE, min_iterations = if (c0 >= 1e8) 1 else 5, max_iterations = 20
            )
            setNames(as.numeric(b$median), as.character(b$expression))
        })
        med <- apply(times, 1, median)
        spread <- diff(range(times["offset", ] / times["centred", ]))
        rows[[length(rows) + 1]] <- data.frame(
            K = K, c = c0, offset_ms = 1e3 * med[["offset"]], centred_ms = 1e3 * med[["centred"]],
            ratio = med[["offset"]] / med[["centred"]], ratio_range = spread,
            target = if (c0 >= 1e8) NA else if (K == 12L) 6 else 80,
            gadd_per_s = if (c0 >= 1e8) 2^(K - 1) * n / med[["offset"]] / 1e9 else NA
        )
    }
}
res <- do.call(rbind, rows)
print(format(res, digits = 3), row.names = FALSE)
met <- with(res[!is.na(res$target), ], all(ratio <= target))
cat(sprintf("offset targets (c <= 1e7): %s\n", if (met) "met" else "missed"))
cat("c = 1e8: every candidate re-scored; gadd_per_s is the rate of case-order additions\n")
