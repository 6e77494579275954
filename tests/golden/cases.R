# The R-level calls of the saved outputs: a table of groups, each a seed, a
# number of calls and a function make(i) that draws the i-th call's inputs.
# Sourced by run.R.
#
# Inputs are never stored: make(i) runs after set.seed(seed + i) with the
# RNG kinds fixed below, and uses base R only, so the same calls come back
# whatever the library's code does.  A call is
#
#   list(fn = name, args = list(...), options = list(...))
#
# where fn is a .Call entry point of the library or an exported R function
# of the package, and options are set around the call only.  Seeds are
# spaced 10^5 apart: a group may grow without touching another's inputs.
# Append new groups at the end with a fresh seed; never edit a make() whose
# outputs are saved without running make mode again.

imax <- .Machine$integer.max

# -0 as a value made at top level: in byte-compiled code the constant pool
# may hold 0 and -0 as one constant (they are identical()), so a literal -0
# inside a function could become 0 once the function is compiled.  run.R
# also turns the JIT off.
minus_zero <- -0

fix_rng <- function(seed) {
    set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
}

pick <- function(v) v[[sample.int(length(v), 1L)]]

# A factor built by hand, so that nothing of factor() matters.
fac <- function(codes, K, ordered = FALSE) {
    structure(as.integer(codes), levels = if (K > 0) paste0("L", seq_len(K)) else character(0),
              class = if (ordered) c("ordered", "factor") else "factor")
}

# ---------------------------------------------------------------------------
# Random inputs.

draw_double <- function(n) {
    v <- switch(sample.int(10L, 1L),
        rnorm(n),
        round(rnorm(n), 1),                           # ties
        sample(c(-1, 0, 2.5, 7), n, TRUE),            # few distinct values
        as.double(sample.int(3L, n, TRUE)),
        rexp(n) * 10^sample(-4:4, 1L),
        sample(c(minus_zero, 0, -Inf, Inf, 1, -1), n, TRUE),  # signed zeros, infinities
        rnorm(n) * 2^sample(c(-600, -100, 100, 600), 1L),
        1 + sample(0:3, n, TRUE) * 2^-52,              # differ in the last bits
        cumsum(rexp(n)),                              # sorted
        rev(as.double(seq_len(n))))                   # sorted backwards
    if (n > 0 && runif(1) < 0.35) v[sample.int(n, max(1L, n %/% 6L))] <- NA_real_
    if (n > 0 && runif(1) < 0.15) v[sample.int(n, 1L)] <- NaN
    v
}

draw_integer <- function(n) {
    v <- switch(sample.int(3L, 1L),
        sample(-3:5, n, TRUE),
        sample.int(1000L, n, TRUE),
        sample(c(-imax, -1L, 0L, 1L, imax), n, TRUE))
    if (n > 0 && runif(1) < 0.3) v[sample.int(n, max(1L, n %/% 5L))] <- NA_integer_
    v
}

# Codes of K levels, some levels left empty, some codes missing.
draw_codes <- function(n, K) {
    if (K == 0L) return(rep(NA_integer_, n))
    used <- seq_len(K)
    if (K > 1L && runif(1) < 0.5) used <- sort(sample(used, sample.int(K - 1L, 1L)))
    codes <- used[sample.int(length(used), n, TRUE)]
    if (n > 0 && runif(1) < 0.3) codes[sample.int(n, max(1L, n %/% 8L))] <- NA_integer_
    codes
}

draw_ordered <- function(n) {
    K <- sample.int(8L, 1L)
    x <- fac(draw_codes(n, K), K, ordered = TRUE)
    attr(x, "scores") <- switch(sample.int(5L, 1L),
        NULL,
        NULL,
        sort(round(rnorm(K), 2)),
        sample.int(20L, K) - 5L,
        sample(c(TRUE, FALSE), K, TRUE))
    x
}

draw_factor <- function(n, Kmax = 16L) {
    K <- sample.int(Kmax, 1L)
    fac(draw_codes(n, K), K)
}

draw_variable <- function(n, kinds = c("double", "integer", "ordered", "factor")) {
    switch(pick(kinds),
           double = draw_double(n),
           integer = draw_integer(n),
           ordered = draw_ordered(n),
           factor = draw_factor(n))
}

# Responses: a plain vector for q = 1 now and then.
responses <- list(
    normal = function(n, q) rnorm(n * q),
    binary = function(n, q) as.numeric(sample(0:1, n * q, TRUE)),
    counts = function(n, q) as.numeric(rpois(n * q, 3)),
    halves = function(n, q) sample(-4:4, n * q, TRUE) / 2,
    decimals = function(n, q) sample(c(0.1, 0.3, 1 / 3), n * q, TRUE),
    rounded = function(n, q) round(rnorm(n * q), 1),
    cancelling = function(n, q) sample(c(1e16, -1e16, 1, 0.1, 3), n * q, TRUE),
    scaled = function(n, q) rnorm(n * q) * 2^sample(c(-700, -300, -40, 40, 300, 700), 1L),
    constant = function(n, q) rep(0.1, n * q) + sample(c(0, 2^-56), n * q, TRUE))

draw_y <- function(n, q, kind = pick(names(responses))) {
    v <- responses[[kind]](n, q)
    if (q == 1L && runif(1) < 0.3) return(v)
    matrix(v, n, q)
}

draw_weights <- function(n, negative = FALSE) {
    w <- switch(sample.int(if (negative) 6L else 5L, 1L),
        rep(1L, n),
        rep(1L, n),
        sample(0:3, n, TRUE),
        sample(c(0L, 1L, 7L), n, TRUE, prob = c(0.3, 0.6, 0.1)),
        sample(c(1L, 1000L, 100000L), n, TRUE),
        sample(-2:3, n, TRUE))
    w
}

# Minimum weights at and around the bounds of the side weights.
draw_minweight <- function(total) {
    total <- max(-imax, min(imax, total))
    as.integer(pick(list(0, 1, 1, 2, 3, 5, total %/% 2, total, min(imax, total + 1), -1, -50,
                         imax, -imax)))
}

present_total <- function(x, w) {
    sum(as.double(w[!is.na(unclass(x))]))
}

# Non-finite responses, at cases of positive weight or not.
spoil <- function(y, p = 0.2) {
    if (length(y) > 0 && runif(1) < p)
        y[sample.int(length(y), 1L)] <- pick(list(NA_real_, NaN, Inf, -Inf, 1e308))
    y
}

# ---------------------------------------------------------------------------
# Hostile arguments (refused, or taken in ways worth pinning down).

every_type <- function(len) {
    list(
        NULL = NULL,
        logical = sample(c(TRUE, FALSE, NA), len, replace = TRUE),
        integer = sample(c(-3:5, NA), len, replace = TRUE),
        double = rnorm(len),
        complex = complex(real = rnorm(len), imaginary = rnorm(len)),
        character = as.character(sample(letters, len, replace = TRUE)),
        list = as.list(seq_len(len)),
        environment = globalenv(),
        language = quote(f(x, 1)),
        symbol = as.name("x"),
        closure = function(x) x,
        builtin = sum)
}

hostile_x <- function(n) {
    out <- every_type(n)
    for (len in setdiff(c(0L, 1L, 5L), n)) out[[paste("double of length", len)]] <- rnorm(len)
    out[["double matrix, 2 columns"]] <- matrix(rnorm(2 * n), n, 2)
    out[["double matrix, 1 column"]] <- matrix(rnorm(n), n, 1)
    out[["double matrix, 1 row"]] <- matrix(rnorm(n), 1, n)
    out[["double array n x 1 x 2"]] <- array(rnorm(2 * n), c(n, 1, 2))
    out[["double, all NA"]] <- rep(NA_real_, n)
    out[["double sequence"]] <- as.double(seq_len(n))
    out[["integer with class ordered only"]] <- structure(seq_len(n), class = "ordered")
    out[["ordered without levels"]] <- structure(seq_len(n), class = c("ordered", "factor"))
    out[["factor without levels"]] <- structure(rep(1L, n), class = "factor")
    out[["factor, double codes"]] <- structure(rep(1, n), levels = "a", class = "factor")
    out[["factor, levels an environment"]] <-
        structure(rep(1L, n), levels = globalenv(), class = "factor")
    out[["factor, levels a call"]] <- structure(rep(1L, n), levels = quote(a + b), class = "factor")
    out[["factor, integer levels"]] <- structure(rep(1L, n), levels = 1:3, class = "factor")
    for (K in c(0L, 1L, 2L, 3L, 31L, 32L, 100L)) for (ord in c(FALSE, TRUE)) {
        tag <- sprintf("%s with %d levels", if (ord) "ordered" else "factor", K)
        if (K <= 3L || ord) out[[paste(tag, "valid")]] <- fac(draw_codes(n, K), K, ord)
        out[[paste(tag, "all NA")]] <- fac(rep(NA, n), K, ord)
        if (n > 0) for (bad in list(0L, -1L, K + 1L, -imax, imax)) {
            codes <- if (K > 0) sample.int(K, n, TRUE) else rep(1L, n)
            codes[sample.int(n, 1L)] <- bad
            out[[sprintf("%s, a code %d", tag, bad)]] <- fac(codes, K, ord)
        }
    }
    codes <- draw_codes(n, 4L)
    scores <- list(double = c(1, 2.5, 4, 10), short = c(1, 2, 3), empty = numeric(0),
                   "with NA" = c(1, NA, 3, 4), "with NaN and Inf" = c(NaN, Inf, -Inf, 1),
                   integer = c(1L, 3L, 5L, 7L), logical = c(TRUE, FALSE, NA, TRUE),
                   character = c("a", "b", "c", "d"), list = list(1, 2, 3, 4),
                   complex = complex(real = 1:4), longer = c(1, 2, 3, 4, 5, 6),
                   environment = globalenv())
    for (s in names(scores)) {
        f <- fac(codes, 4L, TRUE)
        attr(f, "scores") <- scores[[s]]
        out[[paste("ordered with scores", s)]] <- f
    }
    if (n > 0) {
        f <- fac(replace(sample.int(4L, n, TRUE), 1L, 0L), 4L, TRUE)
        attr(f, "scores") <- scores[["double"]]
        out[["ordered with scores, a code 0"]] <- f
        f <- fac(replace(sample.int(4L, n, TRUE), 1L, 5L), 4L, TRUE)
        attr(f, "scores") <- c(1, 2, 3, 4, 5)
        out[["ordered with scores, a code 5 within the scores"]] <- f
        f <- fac(replace(sample.int(4L, n, TRUE), 1L, 6L), 4L, TRUE)
        attr(f, "scores") <- c(1, 2, 3, 4, 5)
        out[["ordered with scores, a code 6 past the scores"]] <- f
    }
    out[["integer with a scores attribute"]] <- structure(seq_len(n), scores = "bad")
    out
}

hostile_y <- function(n) {
    out <- every_type(n)
    out[["double n x 3 with NA, NaN, Inf"]] <-
        matrix(replace(rnorm(3 * n), sample.int(3 * n, min(3 * n, 3)), c(NA, NaN, Inf)), n, 3)
    out[["double n x 0"]] <- matrix(numeric(0), n, 0)
    out[["double, one more row"]] <- matrix(rnorm(n + 1), n + 1, 1)
    if (n > 0) out[["double, one row fewer"]] <- matrix(rnorm(n - 1), n - 1, 1)
    out[["double array n x 2 x 2"]] <- array(rnorm(4 * n), c(n, 2, 2))
    out[["double array of one dimension"]] <- array(rnorm(n), n)
    out[["integer matrix n x 2"]] <- matrix(seq_len(2 * n), n, 2)
    out[["logical matrix n x 1"]] <- matrix(TRUE, n, 1)
    out[["double 1 x n"]] <- matrix(rnorm(n), 1, n)
    out[["double, all Inf"]] <- rep(Inf, n)
    out[["double, 0 x 46341"]] <- matrix(numeric(0), 0, 46341)
    out[["data frame"]] <- data.frame(a = rnorm(n))
    out
}

hostile_weights <- function(n) {
    out <- every_type(n)
    out[["double ones"]] <- rep(1, n)
    out[["negative"]] <- sample(c(-2L, -1L, 1L, 2L), n, TRUE)
    out[["all negative"]] <- rep(-1L, n)
    out[["with NA"]] <- replace(rep(1L, n), seq_len(min(n, 1)), NA)
    out[["NA at the end"]] <- replace(rep(1L, n), n, NA)
    if (n > 0) out[["shorter"]] <- rep(1L, n - 1)
    out[["longer"]] <- rep(1L, n + 1)
    out[["empty"]] <- integer(0)
    out[["all zero"]] <- rep(0L, n)
    out[["one case of weight 1"]] <- replace(rep(0L, n), seq_len(min(n, 1)), 1L)
    out[["two cases of weight 1"]] <- replace(rep(0L, n), seq_len(min(n, 2)), 1L)
    out[["sum past 2^31"]] <- rep(imax %/% 2L + 1L, n)
    out[["each the largest int"]] <- rep(imax, n)
    out[["most negative"]] <- rep(-imax, n)
    out[["integer sequence"]] <- seq_len(n)
    out[["integer sequence, longer"]] <- seq_len(n + 3L) # compact: read in part
    out[["with dim"]] <- matrix(1L, n, 1)
    out
}

hostile_minweight <- function(total) {
    list(empty = integer(0), "NA" = NA_integer_, double = 1, "double NaN" = NaN,
         negative = -5L, "most negative" = -imax, largest = imax,
         "above the total" = as.integer(min(imax, total + 1)), "two elements" = c(2L, 100L),
         character = "1", "NULL" = NULL, logical = TRUE, list = list(1L))
}

hostile_select <- function(k) {
    list(shorter = rep(TRUE, max(0, k - 1)), "NA" = rep(NA, k), character = rep("TRUE", k),
         integer = rep(1L, k), double = rep(1, k), longer = rep(TRUE, k + 3),
         "all FALSE" = rep(FALSE, k), empty = logical(0), "NULL" = NULL,
         list = as.list(rep(TRUE, k)))
}

base_x <- function(n, kind) {
    switch(kind,
           double = rnorm(n),
           integer = sample.int(5L, n, TRUE),
           factor = fac(draw_codes(n, 3L), 3L),
           ordered = structure(fac(draw_codes(n, 4L), 4L, TRUE), scores = c(1, 2, 4, 8)))
}

# The hostile calls of one entry point for a base of n cases, kind of x and
# q: every hostile value of each argument in turn, the others valid.
hostile_calls <- function(fn, n, kind, q) {
    x <- base_x(n, kind)
    y <- if (q == 1L) rnorm(n) else matrix(rnorm(n * q), n, q)
    w <- rep(1L, n)
    calls <- list()
    add <- function(args) calls[[length(calls) + 1L]] <<- list(fn = fn, args = args)
    if (fn == "R_split" || fn == "R_split_factor_literal") {
        if (fn == "R_split_factor_literal" && kind != "factor") x <- base_x(n, "factor")
        for (v in hostile_x(n)) add(list(v, y, w, 2L))
        for (v in hostile_y(n)) add(list(x, v, w, 2L))
        for (v in hostile_weights(n)) add(list(x, y, v, 2L))
        for (v in hostile_minweight(n)) add(list(x, y, w, v))
    } else {
        for (v in hostile_x(n)) {
            add(list(list(v), TRUE, y, w))
            add(list(list(x, v), c(TRUE, FALSE), y, w))
        }
        for (v in hostile_y(n)) add(list(list(x), TRUE, v, w))
        for (v in hostile_weights(n)) add(list(list(x), TRUE, y, v))
        for (v in hostile_select(3L)) add(list(list(x, x, x), v, y, w))
        for (v in every_type(3L)) add(list(v, TRUE, y, w))
        add(list(list(), logical(0), y, w))
        add(list(data.frame(a = x), TRUE, y, w))
    }
    calls
}

# ---------------------------------------------------------------------------
# The groups.

groups <- list()
group <- function(name, seed, count, make) {
    groups[[name]] <<- list(name = name, seed = seed, count = count, make = make)
}

sizes <- c(0L, 1L, 2L, 3L, 4L, 7L, 20L, 20L, 100L, 100L, 500L)

# Statistics records of random lists of variables.
group("linstat/random", 100000, 2500, function(i) {
    n <- pick(sizes)
    q <- sample.int(12L, 1L)
    nvar <- sample.int(3L, 1L)
    x <- lapply(seq_len(nvar), function(k) draw_variable(n))
    y <- draw_y(n, q)
    w <- draw_weights(n, negative = runif(1) < 0.1)
    if (runif(1) < 0.2) y <- spoil(y, 1)
    select <- if (runif(1) < 0.2) sample(c(TRUE, FALSE, NA), nvar, TRUE) else rep(TRUE, nvar)
    list(fn = "R_LinstatExpCov", args = list(x, select, y, w))
})

# Masked weights summing to 0, 1 or 2, with few cases.
group("linstat/small-totals", 200000, 200, function(i) {
    n <- sample(2:6, 1L)
    x <- draw_variable(n)
    w <- rep(0L, n)
    w[sample.int(n, sample(0:2, 1L))] <- 1L
    if (runif(1) < 0.3) w[sample.int(n, 1L)] <- 2L
    list(fn = "R_LinstatExpCov", args = list(list(x), TRUE, draw_y(n, sample.int(4L, 1L)), w))
})

# Many cases and columns: the covariance sums in several blocks of rows.
group("linstat/large", 300000, 12, function(i) {
    n <- c(2e4, 1e5, 3e5)[(i - 1L) %% 3L + 1L]
    q <- c(1L, 5L, 12L, 12L)[(i - 1L) %/% 3L + 1L]
    x <- list(draw_double(n), fac(draw_codes(n, 16L), 16L), draw_integer(n),
              draw_ordered(n))
    w <- if (i %% 2L == 0L) rep(1L, n) else sample(0:3, n, TRUE)
    list(fn = "R_LinstatExpCov", args = list(x, rep(TRUE, 4L), draw_y(n, q, "normal"), w))
})

# Wide statistics: many levels or many columns, and p * q past the largest
# product whose covariance length fits an int.
group("linstat/wide", 400000, 7, function(i) {
    n <- 300L
    K <- c(200L, 2L, 40L, 1000L, 46341L, 1L, 3L)[i]
    q <- c(10L, 1000L, 40L, 47L, 1L, 46341L, 15450L)[i]
    x <- fac(sample.int(min(K, 50L), n, TRUE), K)
    y <- matrix(rnorm(n * q), n, q)
    if (i == 6L) y <- matrix(numeric(0), 0L, q)
    if (i == 6L) x <- numeric(0)
    w <- rep(1L, NROW(y))
    list(fn = "R_LinstatExpCov", args = list(list(x), TRUE, y, w))
})

# The hostile calls of a base, drawn once in each process.
hostile_cache <- new.env()

for (entry_point in list(list("R_LinstatExpCov", 500000), list("R_split", 600000),
                        list("R_split_factor_literal", 700000))) {
    local({
        fn <- entry_point[[1]]
        bases <- expand.grid(n = c(0L, 1L, 17L, 300L), kind = c("double", "integer", "factor",
                                                               "ordered"),
                             q = c(1L, 3L), stringsAsFactors = FALSE)
        if (fn == "R_split_factor_literal") bases <- bases[bases$kind == "factor", ]
        per <- vapply(seq_len(nrow(bases)), function(b) {
            fix_rng(entry_point[[2]])
            length(hostile_calls(fn, bases$n[b], bases$kind[b], bases$q[b]))
        }, 1L)
        group(paste0("hostile/", fn), entry_point[[2]], sum(per), function(i) {
            b <- findInterval(i - 1L, cumsum(c(0L, per)))
            k <- i - sum(per[seq_len(b - 1L)])
            key <- paste(fn, b)
            if (is.null(hostile_cache[[key]])) {
                fix_rng(entry_point[[2]]) # one draw of the calls per base
                hostile_cache[[key]] <- hostile_calls(fn, bases$n[b], bases$kind[b], bases$q[b])
            }
            hostile_cache[[key]][[k]]
        })
    })
}

# Cut-point searches on random data.
group("split/numeric", 800000, 3000, function(i) {
    n <- pick(c(sizes, 1000L, 5000L))
    q <- pick(c(1L, 1L, 1L, 2L, 3L, 4L, 5L, 8L, 12L))
    x <- draw_variable(n, c("double", "double", "double", "integer", "ordered"))
    if (n > 0 && !is.factor(x) && runif(1) < 0.1) x <- matrix(x, n, 1)
    y <- draw_y(n, q)
    w <- draw_weights(n, negative = runif(1) < 0.15)
    if (runif(1) < 0.1) y <- spoil(y, 1)
    list(fn = "R_split", args = list(x, y, w, draw_minweight(present_total(x, w))))
})

# Level divisions on random data.
group("split/factor", 900000, 3000, function(i) {
    n <- pick(c(sizes, 1000L))
    K <- pick(c(0:12, 2L, 3L, 4L, 5L, 6L, 13L, 14L, 16L))
    q <- pick(c(1L, 1L, 1L, 2L, 3L, 5L, 12L))
    x <- fac(draw_codes(n, K), K)
    y <- draw_y(n, q)
    w <- draw_weights(n, negative = runif(1) < 0.1)
    # Non-finite data take the literal search: 2^(K-1) passes over the cases.
    if (K <= 10L && n <= 500L && runif(1) < 0.1) y <- spoil(y, 1)
    list(fn = "R_split", args = list(x, y, w, draw_minweight(present_total(x, w))))
})

# The literal search behind the hidden entry, on random data.
group("split/factor-literal", 1000000, 800, function(i) {
    n <- pick(c(0L, 1L, 2L, 5L, 20L, 100L, 300L))
    K <- sample(0:10, 1L)
    q <- pick(c(1L, 1L, 2L, 4L))
    x <- fac(draw_codes(n, K), K)
    y <- spoil(draw_y(n, q))
    w <- draw_weights(n, negative = runif(1) < 0.1)
    list(fn = "R_split_factor_literal",
         args = list(x, y, w, draw_minweight(present_total(x, w))))
})

# Inputs built for the paths of the fast factor search (see
# src/split/factor/level_search.cpp): exact level sums, certificate intervals that
# leave a lone survivor or a few, more survivors than can be kept, and the
# literal fallback for non-finite or huge data.
factor_paths <- list(
    # Integer data: exact sums, the Gray walk alone; more than 2^10
    # candidates restart the walk from direct sums.
    exact = function() {
        K <- sample(3:16, 1L); n <- sample(c(50L, 400L, 3000L), 1L)
        list(fac(draw_codes(n, K), K), draw_y(n, sample(c(1L, 2L, 4L), 1L), "counts"),
             draw_weights(n), 1L)
    },
    # A strong effect of one group of levels: one candidate survives.
    lone = function() {
        K <- sample(4:14, 1L); n <- sample(c(200L, 2000L), 1L)
        x <- fac(sample.int(K, n, TRUE), K)
        y <- rnorm(n) + 3 * (unclass(x) %in% sample.int(K, K %/% 2L))
        list(x, y, rep(1L, n), 1L)
    },
    # Weak effects: several survivors, re-scored in one or more batches,
    # with one column (1 to 4 candidates together, or more) or several.
    few = function() {
        K <- sample(4:13, 1L); n <- sample(c(30L, 200L, 1000L), 1L)
        q <- sample(c(1L, 1L, 2L, 3L), 1L)
        y <- matrix(0.1 + sample(c(0, 1e-13, 2e-13), n * q, TRUE), n, q)
        list(fac(sample.int(K, n, TRUE), K), y, draw_weights(n), sample(0:3, 1L))
    },
    # A near-constant response with a large offset: wide intervals keep
    # more candidates than there is room for, and the walk runs again.
    overflow = function() {
        K <- sample(10:14, 1L); n <- sample(c(300L, 1000L), 1L)
        y <- 1e10 + rnorm(n) * 1e-3
        list(fac(sample.int(K, n, TRUE), K), y, rep(1L, n), 1L)
    },
    # Exact level 1 empty: every division ties with its complement.
    ties = function() {
        K <- sample(4:9, 1L); n <- sample(10:80, 1L)
        y <- sample(c(0.1, 0.3, 1 / 3, 0.7), n, TRUE)
        list(fac(sample(2:K, n, TRUE), K), y, rep(1L, n), 1L)
    },
    # Non-finite products: the literal search.
    nonfinite = function() {
        K <- sample(3:9, 1L); n <- sample(c(10L, 60L), 1L)
        y <- matrix(rnorm(2 * n), n, 2)
        y[sample.int(2 * n, 2L)] <- pick(list(c(Inf, 1), c(-Inf, NaN), c(NA, 1), c(Inf, -Inf)))
        list(fac(sample.int(K, n, TRUE), K), y, draw_weights(n), 1L)
    },
    # Sums of |y w| of 2^1000 or more: the literal search.
    huge = function() {
        K <- sample(3:9, 1L); n <- sample(c(10L, 60L), 1L)
        y <- rnorm(n) * 1e299
        list(fac(sample.int(K, n, TRUE), K), y, sample(1:3, n, TRUE), 1L)
    },
    # A mean of y that is not finite, through a case of negative weight,
    # which counts in the mean and on no side.
    negative = function() {
        K <- sample(3:7, 1L); n <- 30L
        y <- rnorm(n)
        w <- rep(1L, n)
        at <- sample.int(n, 2L)
        y[at] <- c(1.7e308, 1.7e308)
        w[at] <- -1L
        list(fac(sample.int(K, n, TRUE), K), y, w, 1L)
    },
    # Two levels: decided by the side weights alone.
    two = function() {
        n <- sample(c(1L, 2L, 5L, 40L), 1L)
        list(fac(draw_codes(n, 2L), 2L), draw_y(n, 1L), draw_weights(n, TRUE),
             sample(c(0L, 1L, 2L, 5L, -3L), 1L))
    })

group("split/factor-paths", 1100000, 100 * length(factor_paths), function(i) {
    path <- factor_paths[[(i - 1L) %% length(factor_paths) + 1L]]
    list(fn = "R_split", args = path())
})

# Designed numeric inputs for the sort and the scan.
numeric_shapes <- list(
    "all equal" = function(n) rep(2.5, n),
    "two values" = function(n) sample(c(-1, 1), n, TRUE),
    "signed zeros" = function(n) sample(c(minus_zero, 0, 1), n, TRUE),
    "infinities" = function(n) sample(c(-Inf, Inf, 0, rnorm(3)), n, TRUE),
    "NaN not NA" = function(n) replace(rnorm(n), sample.int(n, n %/% 3L), NaN),
    "NA and NaN" = function(n) replace(rnorm(n), sample.int(n, n %/% 2L),
                                       sample(c(NA, NaN), n %/% 2L, TRUE)),
    "last bits" = function(n) 1 + sample.int(64L, n, TRUE) * 2^-52,
    "one crowded bin" = function(n) c(rep(1, n - n %/% 10L), rnorm(n %/% 10L)),
    "many binades" = function(n) sample(c(-1, 1), n, TRUE) * 2^runif(n, -1000, 1000),
    "tiny" = function(n) rnorm(n) * 1e-310,
    "sorted" = function(n) as.double(seq_len(n)),
    "reversed" = function(n) as.double(rev(seq_len(n))),
    "integers" = function(n) as.double(sample.int(50L, n, TRUE)))

group("split/numeric-shapes", 1200000, 40 * length(numeric_shapes), function(i) {
    shape <- numeric_shapes[[(i - 1L) %% length(numeric_shapes) + 1L]]
    n <- pick(c(3L, 30L, 200L, 3000L, 20000L))
    q <- pick(c(1L, 2L, 3L, 6L, 12L))
    # Responses of every scale: the bound and the quick test (q > 1) are
    # usable only between limits on the best score and the variances.
    y <- matrix(rnorm(n * q), n, q) * pick(list(1, 1, 1e-35, 1e-70, 1e70, 1e200))
    if (q > 1L && runif(1) < 0.2) y[, 2L] <- 0
    if (runif(1) < 0.2) y[, 1L] <- y[, 1L] * 1e-40
    w <- draw_weights(n, negative = runif(1) < 0.15)
    x <- shape(n)
    list(fn = "R_split", args = list(x, y, w, draw_minweight(present_total(x, w))))
})

# Large cut-point searches: two threads from 2^18 records times columns
# (with options(linsplit.threads) unset), one below, and one with the option
# at 1.  Each is made twice: the same inputs on both paths.
large_numeric <- expand.grid(
    size = c("2e6 q1", "2e6 q2", "2e6 q4", "1e6 q12", "edge q1 below", "edge q1 at",
             "edge q4 at", "5e5 ties", "5e5 weights", "3e5 ordered", "1e6 integer"),
    threads = c("unset", "1", "2"), stringsAsFactors = FALSE)

group("split/numeric-large", 1300000, nrow(large_numeric), function(i) {
    setting <- large_numeric[i, ]
    n <- switch(setting$size, "2e6 q1" = , "2e6 q2" = , "2e6 q4" = 2e6L, "1e6 q12" = ,
                "1e6 integer" = 1e6L, "edge q1 below" = 2^18 - 1, "edge q1 at" = 2^18,
                "edge q4 at" = 2^16, "5e5 ties" = , "5e5 weights" = 5e5L, "3e5 ordered" = 3e5L)
    q <- switch(setting$size, "2e6 q2" = 2L, "2e6 q4" = , "edge q4 at" = 4L, "1e6 q12" = 12L, 1L)
    fix_rng(1300000 + match(setting$size, large_numeric$size)) # same inputs for each option
    x <- switch(setting$size,
                "5e5 ties" = round(rnorm(n), 1),
                "3e5 ordered" = fac(draw_codes(n, 8L), 8L, TRUE),
                "1e6 integer" = sample.int(1000L, n, TRUE),
                rnorm(n))
    if (setting$size == "2e6 q2") x[sample.int(n, 1000L)] <- NA
    y <- matrix(rnorm(n * q), n, q)
    w <- if (setting$size == "5e5 weights") sample(0:3, n, TRUE) else rep(1L, n)
    mw <- if (setting$size == "2e6 q4") 100000L else 1L
    opts <- if (setting$threads == "unset") list() else list(linsplit.threads = as.integer(setting$threads))
    list(fn = "R_split", args = list(x, y, w, mw), options = opts)
})

# Large level divisions, and weights whose positive part passes 2^53 (the
# literal search) with a total that fits an int.
group("split/factor-large", 1400000, 8, function(i) {
    if (i <= 2L) {
        big <- 2^22 + 10
        n <- 2 * big
        x <- fac(rep(c(1L, 2L, 3L)[i:(i + 1L)], length.out = n), 3L)
        w <- rep(c(imax, -imax), length.out = n)
        w[1:10] <- 1L
        return(list(fn = "R_split", args = list(x, rnorm(n), w, 1L)))
    }
    if (i == 3L) {
        # Two levels whose weights add to 2^53 or more in absolute value.
        n <- 2^22 + 10
        x <- fac(c(2L, 2L, rep(1L, n - 2)), 2L)
        w <- rep(c(imax, -imax), length.out = n)
        w[(n - 1):n] <- 3L
        return(list(fn = "R_split", args = list(x, rnorm(n), w, 0L)))
    }
    n <- c(1e5, 1e6, 3e5, 2e5, 5e4)[i - 3L]
    K <- c(16L, 8L, 20L, 12L, 31L)[i - 3L]
    q <- c(1L, 3L, 1L, 12L, 1L)[i - 3L]
    kind <- c("counts", "normal", "binary", "normal", "binary")[i - 3L]
    mw <- if (K == 31L) as.integer(n) + 1L else 1L
    list(fn = "R_split", args = list(fac(draw_codes(n, K), K), draw_y(n, q, kind),
                                     rep(1L, n), mw))
})

# The package's R functions: argument checks, labels, printed forms.
wrapper_calls <- list(
    linstat = function(n) {
        d <- data.frame(a = draw_double(n), b = draw_integer(n), c = draw_factor(n, 6L),
                        d = draw_ordered(n), e = sample(c(TRUE, FALSE, NA), n, TRUE))
        d$a[is.nan(d$a)] <- NA
        y <- pick(list(rnorm(n), matrix(rpois(2 * n, 2), n, 2), fac(sample.int(3L, n, TRUE), 3L),
                       data.frame(u = rnorm(n), v = runif(n) > 0.5)))
        list(fn = "linstat_expcov", args = list(d, y, pick(list(NULL, sample(0:3, n, TRUE))),
                                                pick(list(NULL, "b", 2:3, c(TRUE, FALSE, TRUE,
                                                                           TRUE, FALSE)))))
    },
    split = function(n) {
        v <- pick(list(draw_double(n), draw_integer(n), draw_factor(n, 6L), draw_ordered(n)))
        if (is.double(v)) v[is.nan(v)] <- NA
        list(fn = "best_split", args = list(list(v = v), draw_y(n, sample.int(3L, 1L)),
                                            pick(list(NULL, sample(0:3, n, TRUE))),
                                            pick(list(0, 1, 2, 5))))
    },
    # best_split() and then split_left() of its result (see run.R).
    left = function(n) {
        v <- pick(list(round(rnorm(n), 1), draw_factor(n, 5L), draw_ordered(n)))
        list(fn = "best_split+split_left", args = list(list(v = v), rnorm(n), v))
    },
    bad = function(n) {
        good <- data.frame(a = rnorm(n))
        pick(list(
            list(fn = "linstat_expcov", args = list(good, rep("a", n))),
            list(fn = "linstat_expcov", args = list(good, rnorm(n), rep(-1, n))),
            list(fn = "linstat_expcov", args = list(good, rnorm(n), rep(0.5, n))),
            list(fn = "linstat_expcov", args = list(good, rnorm(n), NULL, "z")),
            list(fn = "linstat_expcov", args = list(good, replace(rnorm(n), 1, NA))),
            list(fn = "linstat_expcov", args = list(list(a = letters[seq_len(n)]), rnorm(n))),
            list(fn = "linstat_expcov", args = list(list(a = c(NaN, rnorm(n - 1))), rnorm(n))),
            list(fn = "linstat_expcov", args = list(good, rnorm(n + 1))),
            list(fn = "linstat_expcov", args = list(good, matrix(0, n, 0))),
            list(fn = "best_split", args = list(good, rnorm(n), NULL, -1)),
            list(fn = "best_split", args = list(good, rnorm(n), NULL, 1.5)),
            list(fn = "best_split", args = list(data.frame(a = rnorm(n), b = rnorm(n)), rnorm(n))),
            list(fn = "best_split", args = list(list(a = fac(seq_len(n) %% 32L + 1L, 32L)),
                                                rnorm(n))),
            list(fn = "best_split", args = list(good, rnorm(n), c(1, rep(0, n - 1)))),
            list(fn = "best_split", args = list(good, rnorm(n), rep(imax, n)))))
    })

group("wrappers", 1500000, 400, function(i) {
    make <- wrapper_calls[[(i - 1L) %% length(wrapper_calls) + 1L]]
    n <- pick(c(3L, 10L, 50L))
    call <- make(n)
    call$print <- TRUE
    call
})

# Arguments longer than a 32-bit length, or read only in part, as compact
# sequences that take no memory unless expanded (8 to 16 GB then).  R's
# vector heap is capped around these calls, so that a call that would
# expand one ends with an allocation error instead.
long_calls <- list(
    function() list(1:(2^31), rnorm(3), rep(1L, 3), 1L),
    function() list(rnorm(3), 1:(2^31), rep(1L, 3), 1L),
    function() list(1:(2^31), 1:(2^31), rep(1L, 3), 1L),
    function() list(structure(c(1L, 2L, 2L), levels = 1:(2^31), class = "factor"), rnorm(3),
                    rep(1L, 3), 1L),
    function() list(rnorm(3), rnorm(3), 1:(2^31 - 1), 1L),
    function() list(fac(c(1, 2, 2), 2L), rnorm(3), 1:(2^31 - 1), 1L),
    function() list(rnorm(3), rnorm(3), rep(1L, 3), 1:(2^31 - 1)),
    function() list(list(1:(2^31)), TRUE, rnorm(3), rep(1L, 3)),
    function() list(list(rnorm(3)), TRUE, 1:(2^31), rep(1L, 3)),
    function() list(list(rnorm(3)), TRUE, rnorm(3), 1:(2^31 - 1)),
    function() list(list(structure(c(1L, 2L, 2L), levels = 1:(2^31), class = "factor")), TRUE,
                    rnorm(3), rep(1L, 3)),
    function() list(list(structure(fac(c(1, 2, 2), 2L, TRUE), scores = 1:(2^31 - 1))), TRUE,
                    rnorm(3), rep(1L, 3)))

group("hostile/long", 1600000, length(long_calls), function(i) {
    args <- long_calls[[i]]()
    list(fn = if (length(args) == 4L && !is.list(args[[1L]])) "R_split" else "R_LinstatExpCov",
         args = args, memory_mb = 4096)
})
