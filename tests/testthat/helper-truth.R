# Independent truths, computed in plain R from the definitions of the
# statistics: no formula of the library is reused here.

# Every permutation of 1..n, one per row (n! rows).
permutations <- function(n) {
    if (n <= 1) return(matrix(seq_len(n), nrow = 1))
    sub <- permutations(n - 1)
    do.call(rbind, lapply(seq_len(n), function(first) {
        rest <- setdiff(seq_len(n), first)
        cbind(first, matrix(rest[sub], nrow = nrow(sub)))
    }))
}

# The transformed variable g(x), one row per case (NA rows where x is
# missing): indicators for an unordered factor, scores or codes for an
# ordered one, the values (first column) otherwise.
transformed <- function(x) {
    if (is.factor(x) && !is.ordered(x)) {
        codes <- unclass(x)
        attributes(codes) <- NULL
        return(outer(codes, seq_len(nlevels(x)), "==") + 0)
    }
    if (is.ordered(x) && !is.null(attr(x, "scores"))) {
        return(matrix(attr(x, "scores")[as.integer(x)], ncol = 1))
    }
    v <- as.double(x)
    n <- if (is.null(dim(x))) length(x) else dim(x)[1]
    matrix(v[seq_len(n)], ncol = 1)
}

# T, E(T) and Cov(T) over all permutations of the cases, each case repeated
# as often as its weight says; cases with missing g(x) take no part.  Ts
# holds the statistic of every permutation of those units, one per row.
permutation_distribution <- function(x, y, weights) {
    g <- transformed(x)
    y <- as.matrix(y)
    keep <- weights > 0 & !apply(is.na(g), 1, any)
    units <- rep(which(keep), weights[keep])
    G <- g[units, , drop = FALSE]
    Y <- y[units, , drop = FALSE]
    P <- permutations(length(units))
    d <- ncol(G) * ncol(Y)
    Ts <- matrix(apply(P, 1, function(pi) crossprod(G, Y[pi, , drop = FALSE])),
                 ncol = d, byrow = TRUE)
    E <- colMeans(Ts)
    centred <- sweep(Ts, 2, E)
    list(record = list(c(ncol(G), ncol(Y)), as.vector(crossprod(G, Y)), E,
                       as.vector(crossprod(centred) / nrow(Ts))),
         Ts = Ts)
}

permutation_record <- function(x, y, weights) permutation_distribution(x, y, weights)$record

# The test statistics from their definitions, for the library's rule of a
# zero variance (v counts when v > 2^-26 max v) and of a zero eigenvalue.
# Each takes T (one statistic per row, or a vector), E and the covariance S.
truth_maximum <- function(Ts, E, S, alternative = "two.sided") {
    Ts <- matrix(Ts, ncol = length(E))
    v <- diag(as.matrix(S))
    ok <- v > 2^-26 * max(v)
    if (!any(ok)) return(rep(0, nrow(Ts)))
    z <- sweep(sweep(Ts[, ok, drop = FALSE], 2, E[ok]), 2, sqrt(v[ok]), "/")
    z <- switch(alternative, two.sided = abs(z), greater = z, less = -z)
    apply(z, 1, max)
}

truth_quadratic <- function(Ts, E, S) {
    Ts <- matrix(Ts, ncol = length(E))
    S <- as.matrix(S)
    ok <- diag(S) > 2^-26 * max(diag(S))
    if (!any(ok)) return(rep(0, nrow(Ts)))
    e <- eigen(S[ok, ok, drop = FALSE], symmetric = TRUE)
    keep <- e$values > 2^-26 * max(e$values)
    u <- sweep(Ts[, ok, drop = FALSE], 2, E[ok]) %*% e$vectors[, keep, drop = FALSE]
    structure(as.vector(u^2 %*% (1 / e$values[keep])), rank = sum(keep))
}

# Score of a side with weight s and statistic t (q values) among all usable
# cases of total weight W: the largest |t - E| / sqrt(V) over the columns of
# positive variance, E = s * mean, V = var * s * (W - s) / (W - 1), with the
# variance of the rows of y taken with divisor W.
side_score <- function(t, s, W, ymean, yvar) {
    V <- yvar * s * (W - s) / (W - 1)
    ok <- V > 0
    if (!any(ok)) return(0)
    max(abs(t - s * ymean)[ok] / sqrt(V[ok]))
}

y_moments <- function(Y, w, use) {
    W <- sum(w[use])
    ymean <- colSums(Y[use, , drop = FALSE] * w[use]) / W
    yvar <- colSums(sweep(Y[use, , drop = FALSE], 2, ymean)^2 * w[use]) / W
    list(W = W, mean = ymean, var = yvar)
}

# Every distinct present value v of x as a cut point (left: the cases with a
# positive weight and x <= v), in increasing order; the score is NA where a
# side would carry less than minweight.
brute_cutpoints <- function(x, Y, w, minweight) {
    Y <- as.matrix(Y)
    use <- w > 0 & !is.na(x)
    m <- y_moments(Y, w, use)
    cuts <- sort(unique(x[use]))
    score <- vapply(cuts, function(v) {
        left <- use & x <= v
        s <- sum(w[left])
        if (s < minweight || s > m$W - minweight) return(NA_real_)
        side_score(colSums(Y[left, , drop = FALSE] * w[left]), s, m$W, m$mean, m$var)
    }, 0)
    list(result = as.list(cuts), score = score)
}

# Every division of the K levels with level 1 on side 1, in the order of the
# bits of the candidate number (level k on side 2 when bit k - 2 is set).
brute_divisions <- function(codes, K, Y, w, minweight) {
    Y <- as.matrix(Y)
    use <- w > 0 & !is.na(codes)
    m <- y_moments(Y, w, use)
    cand <- seq_len(2^(K - 1) - 1)
    result <- lapply(cand, function(i) c(1L, as.integer(bitwAnd(i, 2^(0:(K - 2))) > 0) + 1L))
    score <- vapply(result, function(split) {
        side <- use & split[ifelse(is.na(codes), 1L, codes)] == 2L
        s <- sum(w[side])
        if (s < minweight || s > m$W - minweight) return(NA_real_)
        side_score(colSums(Y[side, , drop = FALSE] * w[side]), s, m$W, m$mean, m$var)
    }, 0)
    list(result = result, score = score)
}

# Whether a search result agrees with the brute force: it is the missing
# value when no admissible candidate scores above 0, and otherwise one of the
# candidates whose score equals the largest within rounding (the first
# candidate when no other comes that close).
agrees_with_brute <- function(result, brute, missing, tol = 1e-10) {
    ok <- !is.na(brute$score) & brute$score > tol
    if (!any(ok)) return(identical(result, missing))
    best <- max(brute$score[ok])
    near <- which(ok & brute$score >= best * (1 - tol))
    any(vapply(brute$result[near], identical, TRUE, result))
}

# The score of each side given by its 0/1 indicator (NA where x is missing),
# taken from its statistics record exactly as the searches must score it: the
# largest |T - E| / sqrt(V) over the components with V > 0, 0 if none.  With
# small integer y and weights the statistic is exact in any order of
# summation, so these scores are bit for bit those of the searches.
record_scores <- function(indicators, y, w) {
    recs <- linstat(indicators, rep(TRUE, length(indicators)), y, w)
    vapply(recs, function(r) {
        d <- length(r[[2]])
        v <- r[[4]][seq(1, by = d + 1, length.out = d)]
        best <- 0
        for (k in seq_len(d)) {
            if (v[k] > 0) {
                z <- abs((r[[2]][k] - r[[3]][k]) / sqrt(v[k]))
                if (z > best) best <- z
            }
        }
        best
    }, 0)
}

# The first candidate whose score is strictly larger than every earlier one
# and than 0, among the admissible ones; NA when there is none.
first_best <- function(score, admissible) {
    best <- 0
    pick <- NA_integer_
    for (i in seq_along(score)) {
        if (admissible[i] && score[i] > best) {
            best <- score[i]
            pick <- i
        }
    }
    pick
}
