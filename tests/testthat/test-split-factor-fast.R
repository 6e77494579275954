# The factor search works from level sums; its result must be that of the
# search that sums every candidate's side statistic case by case, on every
# input.  The latter is reachable through a hidden entry.
split_literal <- function(x, y, weights, minweight) {
    .Call("R_split_factor_literal", x, y, weights, minweight, PACKAGE = "linsplit")
}

# Runs both searches on `reps` inputs drawn by `draw()` (a list of x, y,
# weights and minweight) and returns the inputs on which they differ.
disagreements <- function(draw, reps) {
    bad <- list()
    for (r in seq_len(reps)) {
        d <- draw()
        # An error (too little weight for the moments of y) is an outcome too.
        fast <- tryCatch(split_at(d$x, d$y, d$weights, d$minweight), error = conditionMessage)
        literal <- tryCatch(split_literal(d$x, d$y, d$weights, d$minweight),
                            error = conditionMessage)
        if (!identical(fast, literal)) {
            bad[[length(bad) + 1]] <- c(d, list(fast = fast, literal = literal))
        }
    }
    bad
}

# A random factor with K declared levels, some of them (level 1 among them,
# often) left without cases, and some missing codes.
draw_factor <- function(n, K) {
    codes <- sample.int(K, n, replace = TRUE)
    empty <- if (runif(1) < 0.5) 1L else integer(0)
    if (runif(1) < 0.3) empty <- c(empty, sample.int(K, 1))
    if (length(empty) > 0 && length(empty) < K) {
        keep <- setdiff(seq_len(K), empty)
        moved <- codes %in% empty
        codes[moved] <- keep[sample.int(length(keep), sum(moved), replace = TRUE)]
    }
    x <- factor(codes, levels = seq_len(K))
    if (runif(1) < 0.3) x[sample.int(n, min(n, 3))] <- NA
    x
}

draw_weights <- function(n) {
    switch(sample.int(3, 1),
        rep(1L, n),
        sample(0:3, n, replace = TRUE),
        sample(c(0L, 1L, 7L), n, replace = TRUE, prob = c(0.3, 0.6, 0.1))
    )
}

# Minimum weights at the bounds: 0, 1, a side weight that some division
# reaches exactly, and half the total (only the most even divisions admitted).
draw_minweight <- function(x, weights) {
    present <- !is.na(x)
    total <- sum(weights[present])
    levelw <- tapply(weights[present], x[present], sum)
    levelw[is.na(levelw)] <- 0
    as.integer(switch(sample.int(4, 1), 0, 1, min(levelw[levelw > 0], total), total %/% 2))
}

responses <- list(
    binary = function(n, q) matrix(as.numeric(sample(0:1, n * q, replace = TRUE)), n, q),
    counts = function(n, q) matrix(as.numeric(rpois(n * q, 3)), n, q),
    halves = function(n, q) matrix(sample(-4:4, n * q, replace = TRUE) / 2, n, q),
    decimals = function(n, q) matrix(sample(c(0.1, 0.3, 1 / 3), n * q, replace = TRUE), n, q),
    rounded = function(n, q) matrix(round(rnorm(n * q), 1), n, q),
    continuous = function(n, q) matrix(rnorm(n * q), n, q),
    # Cancellation: level sums and case-order sums differ by far more than
    # an ulp.
    cancelling = function(n, q) {
        matrix(sample(c(1e16, -1e16, 1, 0.1, 3), n * q, replace = TRUE), n, q)
    },
    # An exact column beside inexact ones.
    mixed = function(n, q) {
        cbind(as.numeric(sample(0:1, n, replace = TRUE)),
              matrix(sample(c(0.1, 0.7), n * (q - 1), replace = TRUE), n, q - 1))
    }
)

test_that("fast and literal searches give the same level split on random data", {
    set.seed(101)
    for (kind in names(responses)) {
        draw <- function() {
            n <- sample(c(4:30, 60, 150), 1)
            K <- sample(3:8, 1)
            q <- if (kind == "mixed") sample(2:3, 1) else sample(c(1, 1, 2, 3), 1)
            x <- draw_factor(n, K)
            weights <- draw_weights(n)
            list(x = x, y = responses[[kind]](n, q), weights = weights,
                 minweight = draw_minweight(x, weights))
        }
        expect_identical(disagreements(draw, 250), list(), label = kind)
    }
})

test_that("ties between a division and its complement go the literal way", {
    # Level 1 empty: every division of levels 2..K is visited twice, as side
    # 2 and as its complement.  The two tie mathematically, and only the
    # rounding of the case-order sums tells which coding wins.
    set.seed(202)
    draw <- function() {
        n <- sample(10:80, 1)
        K <- sample(4:7, 1)
        x <- factor(sample(2:K, n, replace = TRUE), levels = seq_len(K))
        y <- matrix(sample(c(0.1, 0.3, 1 / 3, 0.7), n, replace = TRUE), n, 1)
        list(x = x, y = y, weights = rep(1L, n), minweight = 1L)
    }
    expect_identical(disagreements(draw, 600), list())

    # Exact data with an empty level: candidates that differ only in it tie
    # bit for bit, and the walk reaches the one with the empty level on side
    # 2 first (candidate 3 before 2); the smaller number must still win,
    # which leaves the empty level on side 1.
    x <- factor(c(1, 1, 3, 3, 4, 4), levels = 1:4)
    y <- c(0, 1, 1, 1, 0, 0)
    found <- split_at(x, y, rep(1L, 6), 1L)
    expect_identical(found, split_literal(x, y, rep(1L, 6), 1L))
    expect_identical(found[2], 1L)
})

test_that("exact and near ties built into the data are resolved alike", {
    set.seed(303)
    draw <- function() {
        K <- sample(4:7, 1)
        per <- sample(2:6, 1)
        base <- sample(c(0.1, 0.2, 0.3), per, replace = TRUE)
        # Every level holds the same values, so many divisions of equal size
        # tie; some values are moved by one unit in the last place.
        y <- rep(base, K)
        nudge <- sample(length(y), sample(0:3, 1))
        y[nudge] <- y[nudge] * (1 + sample(c(-1, 1), length(nudge), replace = TRUE) * 2^-52)
        x <- factor(rep(seq_len(K), each = per), levels = seq_len(K))
        perm <- sample(length(y))
        list(x = x[perm], y = y[perm], weights = rep(1L, length(y)), minweight = 1L)
    }
    expect_identical(disagreements(draw, 400), list())
})

test_that("many levels, many near-equal candidates and non-finite data agree", {
    set.seed(404)
    draws <- list(
        # More than 2^10 candidates: the walk restarts from direct sums.
        many_levels = function() {
            n <- 120
            x <- draw_factor(n, sample(11:12, 1))
            y <- cbind(sample(c(0.1, 0.3, 1 / 3), n, replace = TRUE))
            list(x = x, y = y, weights = draw_weights(n), minweight = 1L)
        },
        # A near-constant response: the rounding bound admits most
        # candidates, which are then re-scored case by case.
        near_constant = function() {
            n <- 90
            x <- draw_factor(n, 11)
            y <- rep(0.1, n) + sample(c(0, 2^-56), n, replace = TRUE)
            list(x = x, y = y, weights = rep(1L, n), minweight = 1L)
        },
        # Huge values go the literal way (values that are not finite are
        # refused by the entry points, where they count).
        huge = function() {
            n <- 30
            x <- draw_factor(n, 5)
            y <- matrix(rnorm(2 * n), n, 2)
            y[sample(2 * n, 2)] <- c(1e300, -1e300, 1e250)[sample(3, 2, replace = TRUE)]
            list(x = x, y = y, weights = draw_weights(n), minweight = 1L)
        }
    )
    for (d in names(draws)) expect_identical(disagreements(draws[[d]], 15), list(), label = d)
})

test_that("the fast search finds the division that brute force finds", {
    # Independent truth on integer data: every division of the levels scored
    # from its definition, in exact arithmetic (all sums are integers).
    set.seed(505)
    for (r in 1:20) {
        K <- 5
        n <- 40
        x <- factor(sample.int(K, n, replace = TRUE), levels = 1:K)
        y <- as.numeric(rpois(n, 2))
        w <- sample(1:2, n, replace = TRUE)
        W <- sum(w)
        m <- sum(w * y) / W
        v <- sum(w * (y - m)^2) / W
        score <- function(side) {
            s <- sum(w[side])
            abs(sum(w[side] * y[side]) - s * m) / sqrt(v * s * (W - s) / (W - 1))
        }
        scores <- sapply(1:(2^(K - 1) - 1), function(i) {
            score(as.integer(x) %in% (which(bitwAnd(i, 2^(0:(K - 2))) > 0) + 1))
        })
        best <- which(scores >= max(scores) * (1 - 1e-12))
        if (length(best) > 1) next # a tie: decided by rounding, not by the data
        expected <- c(1L, as.integer(bitwAnd(best, 2^(0:(K - 2))) > 0) + 1L)
        expect_identical(split_at(x, y, w, 1L), expected)
    }
})

test_that("both searches raise the same errors", {
    # Each entry point names itself in front of its own messages.
    messages <- function(x, y, w, m) {
        sub("^R_split(_factor_literal)?: ", "",
            c(tryCatch(split_at(x, y, w, m), error = conditionMessage),
              tryCatch(split_literal(x, y, w, m), error = conditionMessage)))
    }
    x <- factor(c(1, 2, 3, 1), levels = 1:3)
    # Usable weights summing to 1 reach the moments of y.
    e <- messages(x, c(1, 2, 3, 4), c(1L, 0L, 0L, 0L), 0L)
    expect_identical(e, rep("C_ExpInf: sum of weights is less than one", 2))
    # A hand-made factor with a code outside its levels at a case of weight.
    bad <- structure(c(1L, 2L, 4L, 3L), levels = c("a", "b", "c"), class = "factor")
    e <- messages(bad, c(1, 2, 3, 4), rep(1L, 4), 1L)
    expect_identical(e[1], e[2])
    expect_match(e[1], "level code 4 at case 3")
})

# The re-scoring's instructions (0 plain, 1 AVX2, 2 AVX-512, -1 the
# processor's best; never wider than the processor's) and the number of
# threads must not change a bit: each pairing is run against the literal
# search.
set_isa <- function(isa) .Call("R_split_factor_isa", as.integer(isa), PACKAGE = "linsplit")[1]
every_kernel <- function(d) {
    literal <- split_literal(d$x, d$y, d$weights, d$minweight)
    old_isa <- set_isa(-1L)
    old <- options(linsplit.threads = 2)
    on.exit({
        set_isa(old_isa)
        options(old)
    })
    bad <- list()
    for (isa in 0:2) for (threads in 1:2) {
        set_isa(isa)
        options(linsplit.threads = threads)
        fast <- split_at(d$x, d$y, d$weights, d$minweight)
        if (!identical(fast, literal))
            bad[[length(bad) + 1]] <- list(isa = isa, threads = threads, fast = fast, literal = literal)
    }
    bad
}

test_that("responses far from 0 give the literal split with every kernel and thread count", {
    # A large offset against a small spread: the certificates cannot tell
    # many candidates apart, and the re-scoring decides.
    set.seed(606)
    offsets <- list(
        # products exact: multiples of 2^-6 whose sum stays below 2^47
        exact = function(n, q) 2^20 + round(matrix(rnorm(n * q), n, q) * 64) / 64,
        # not exact, at three distances
        near = function(n, q) 1e4 + matrix(rnorm(n * q), n, q),
        metres = function(n, q) 1e8 + matrix(rnorm(n * q), n, q),
        far = function(n, q) 1e12 + matrix(rnorm(n * q), n, q),
        # a weak level effect and negative offsets, beside an exact column
        effect = function(n, q) {
            cbind(-3e9 + matrix(rnorm(n * q), n, q)[, 1:q, drop = FALSE] +
                      rep(c(0, 1e-3), length.out = n))
        }
    )
    for (kind in names(offsets)) {
        for (r in 1:6) {
            n <- sample(c(40, 400, 3000), 1)
            K <- sample(c(3:9, 12), 1)
            q <- sample(c(1, 1, 2, 3), 1)
            x <- draw_factor(n, K)
            weights <- draw_weights(n)
            d <- list(x = x, y = offsets[[kind]](n, q), weights = weights,
                      minweight = draw_minweight(x, weights))
            expect_identical(every_kernel(d), list(), label = sprintf("%s, n %d, K %d", kind, n, K))
        }
    }
})

test_that("rounds of many candidates and two threads give the literal split", {
    set.seed(707)
    # Every one of 2^12 candidates re-scored, enough work for the second
    # thread, over several groups of candidates.
    n <- 3000
    x <- factor(sample.int(13, n, TRUE), levels = 1:13)
    d <- list(x = x, y = 1e13 + rnorm(n), weights = rep(1L, n), minweight = 1L)
    expect_identical(every_kernel(d), list())
    d$weights <- sample(0:2, n, TRUE)
    expect_identical(every_kernel(d), list())
    # Wide y: more survivors than one round holds, so that a second walk
    # re-scores them round by round.
    n <- 150
    x <- factor(sample.int(13, n, TRUE), levels = 1:13)
    d <- list(x = x, y = 1e15 + matrix(rnorm(n * 200), n, 200), weights = rep(1L, n),
              minweight = 1L)
    expect_identical(every_kernel(d), list())
})
