# The numeric search sorts with a radix sort of its own.  Its order matters
# beyond the cut point's value: the left statistic is summed in that order,
# and the cut point is the x of the last case of a run of equal values.  The
# truth here is the scan written out in R over R's own stable radix order
# (equal values, -0 and +0 among them, in case order; every NaN last), with
# each score formed by the same double operations, so results must agree to
# the bit.

bits <- function(v) paste(as.character(writeBin(v, raw())), collapse = "")

scan_over_radix_order <- function(x, y, w, minweight) {
    y <- as.matrix(y)
    n <- length(x)
    q <- ncol(y)
    w[is.na(x) & !is.nan(x)] <- 0L # R's NA only; other NaNs are values
    used <- w != 0
    W <- as.double(sum(w))
    e <- cv <- numeric(q)
    for (j in seq_len(q)) {
        e[j] <- Reduce(`+`, y[used, j] * w[used], 0) / W
        d <- y[used, j] - e[j]
        cv[j] <- Reduce(`+`, d * (d * w[used]), 0) / W
    }
    alpha <- W / (W - 1)
    beta <- 1 / (W - 1)
    score <- function(t, s) {
        best <- 0
        for (j in seq_len(q)) {
            if (q == 1) {
                v <- (alpha * cv[1]) * s - s * ((beta * cv[1]) * s)
            } else {
                c <- cv[j] * s
                v <- c * alpha - (c * s) * beta
            }
            if (v > 0) {
                z <- abs((t[j] - s * e[j]) / sqrt(v))
                if (isTRUE(z > best)) best <- z
            }
        }
        best
    }
    o <- order(x, method = "radix")
    largest <- x[o[n]]
    # for each sorted position, the next later case of positive weight, or
    # the last case when there is none
    following <- integer(n)
    nxt <- o[n]
    for (i in n:1) {
        following[i] <- nxt
        if (w[o[i]] > 0) nxt <- o[i]
    }
    left <- numeric(q)
    s <- 0
    best <- 0
    cut <- NA_real_
    for (i in seq_len(n - 1)) {
        k <- o[i]
        if (!used[k]) next
        s <- s + w[k]
        left <- left + y[k, ] * w[k]
        if (s > W - minweight || isTRUE(x[k] >= largest)) break
        if (s < minweight || isTRUE(x[following[i]] == x[k])) next
        z <- score(left, s)
        if (z > best) {
            best <- z
            cut <- x[k]
        }
    }
    cut
}

test_that("the cut point is that of the scan over R's radix order, to the bit", {
    set.seed(11)
    values <- c(-0, 0, 0, 1, 1, 2.5, -1, NaN, NA, Inf, -Inf)
    disagree <- character()
    for (r in 1:300) {
        n <- sample(2:40, 1)
        x <- sample(values, n, replace = TRUE)
        # every weight 0 or 1 in a quarter of the sets, negative weights in a third
        w <- sample(if (r %% 4 == 0) 0:1 else c(0L, 1L, 1L, 2L, if (r %% 3 == 0) -1L), n,
                    replace = TRUE)
        # binary responses make many splits score alike, so that only the
        # order of summation and the first-wins rule decide among them
        q <- sample(c(1L, 3L), 1)
        y <- matrix(as.double(sample(0:1, n * q, replace = TRUE)), n, q)
        minweight <- sample(c(-1L, 0L, 1L, 3L), 1)
        keep <- !(is.na(x) & !is.nan(x))
        if (sum(w[keep]) <= 1) next
        got <- split_at(x, y, w, minweight)
        want <- scan_over_radix_order(x, y, w, minweight)
        if (!identical(bits(got), bits(want))) disagree <- c(disagree, r)
    }
    expect_identical(disagree, character())
})

test_that("every path of the sort agrees on large inputs with many equal values", {
    set.seed(12)
    n <- 10000L
    xs <- list(
        ties = round(rnorm(n), 1), # runs longer than a bucket
        near = 1 + sample(0:4000, n, TRUE) * .Machine$double.eps, # last bits only
        wide = rnorm(n) * 10^sample(-300:300, n, TRUE),
        signed_zero = sample(c(-0, 0, 1, NaN), n, TRUE)
    )
    for (nm in names(xs)) {
        y <- round(rnorm(n), 1)
        w <- sample(0:2, n, TRUE)
        expect_identical(bits(split_at(xs[[nm]], y, w, 5L)),
                         bits(scan_over_radix_order(xs[[nm]], y, w, 5L)), info = nm)
    }
})

test_that("a run of -0 and +0 ends with the later case, and keys them as equal", {
    y <- c(3, 3, 0, 0, 0)
    w <- rep(1L, 5)
    # the best split leaves both zeros on the left; its cut point is the x of
    # the zero that comes later in case order, whichever sign it has
    expect_identical(bits(split_at(c(0, -0, 1, 2, 3), y, w, 1L)), bits(-0))
    expect_identical(bits(split_at(c(-0, 0, 1, 2, 3), y, w, 1L)), bits(0))
})

test_that("large searches, on a second thread or on R's alone, keep the scan's result", {
    # Enough records times columns for a second thread, which sums the
    # moments of y beside the distribution of the records, scatters half of
    # the records of every group after the first and sorts buckets ahead of
    # the scan (which sorts some itself); options(linsplit.threads = 1)
    # keeps everything on R's thread.  A large input's records are taken
    # in groups, one after the other in the same memory: the hidden entry
    # makes the groups small, so that these inputs take three.  From 2^16
    # cases on, the survey of x counts the bins too, and the two threads
    # share it.  Every path must give the scan's cut point.  One column
    # takes other paths than several: its rows stay with the records'
    # heads.
    split_grouped <- function(x, y, w, minweight) {
        .Call("R_split_numeric_grouped", x, y, w, minweight, 4096, PACKAGE = "linsplit")
    }
    set.seed(13)
    sets <- list(
        unit = list(n = 80000L, q = 8L, x = function(n) runif(n), w = function(n) rep(1L, n)),
        weighted = list(n = 40000L, q = 8L,
                        x = function(n) replace(round(rnorm(n), 2), sample(n, 500), NA),
                        w = function(n) sample(0:3, n, TRUE)),
        odd_columns = list(n = 30000L, q = 17L, x = function(n) rnorm(n) * 10^sample(-3:3, n, TRUE),
                           w = function(n) rep(1L, n)),
        one_column = list(n = 300000L, q = 1L, x = function(n) round(rnorm(n), 3),
                          w = function(n) sample(0:2, n, TRUE, prob = c(1, 8, 1))),
        # NaNs that are not NA tie as keys and equal nothing, so that the
        # split after each is admissible, and each has a payload of its
        # own: the cut point's bits tell which case the best split follows,
        # and so whether the cases of each bucket, from both halves of the
        # case order, were taken in case order.
        nan_payloads = list(n = 40000L, q = 8L, nan = TRUE, x = function(n) runif(n),
                            w = function(n) rep(1L, n))
    )
    nans <- function(k) {
        # 0x7ff8 0000 0000 0000 with 2000 + i in the low bits (R's NA has 1954)
        low <- 2000L + seq_len(k)
        raw <- as.vector(rbind(as.raw(low %% 256L), as.raw(low %/% 256L), as.raw(0), as.raw(0),
                               as.raw(0), as.raw(0), as.raw(0xf8), as.raw(0x7f)))
        readBin(raw, "double", k, size = 8, endian = "little")
    }
    for (nm in names(sets)) {
        set <- sets[[nm]]
        x <- set$x(set$n)
        w <- set$w(set$n)
        y <- matrix(round(rnorm(set$n * set$q), 2), set$n, set$q)
        if (isTRUE(set$nan)) {
            at <- sort(sample(set$n, 300))
            x[at] <- nans(length(at))
            y[at, ] <- 30 * sample(c(-1, 1), length(at) * set$q, TRUE)
        }
        want <- scan_over_radix_order(x, y, w, 20L)
        if (isTRUE(set$nan)) expect_true(is.nan(want) && !is.na(match(bits(want), sapply(nans(300), bits))))
        want <- bits(want)
        for (threads in list(NULL, 1)) {
            old <- options(linsplit.threads = threads)
            got <- list(whole = split_at(x, y, w, 20L), grouped = split_grouped(x, y, w, 20L))
            options(old)
            for (path in names(got))
                expect_identical(bits(got[[path]]), want,
                                 info = paste(nm, path, if (is.null(threads)) "two threads" else "one"))
        }
    }
})

test_that("a scan that ends early leaves the later groups unread", {
    # A minweight near half the weight ends the scan in the middle group;
    # the second thread may then be waiting to scatter the last one.
    set.seed(14)
    n <- 30000L
    x <- rnorm(n)
    y <- matrix(rnorm(n * 8), n, 8)
    w <- rep(1L, n)
    want <- bits(scan_over_radix_order(x, y, w, n %/% 2L - 10L))
    for (threads in list(NULL, 1)) {
        old <- options(linsplit.threads = threads)
        got <- .Call("R_split_numeric_grouped", x, y, w, n %/% 2L - 10L, 4096, PACKAGE = "linsplit")
        options(old)
        expect_identical(bits(got), want)
    }
})
