# Searches large enough for the second thread, run by tools/memcheck.sh tsan
# under ThreadSanitizer: every hand-over between the thread that sorts and
# the one that scans, and between the two that re-score a factor's
# candidates, must be ordered, or the sanitizer reports a race.  Each
# search must also give what it gives on R's thread alone.
#
#   Rscript tests/memcheck/threads.R   (with the sanitized build on R_LIBS)

suppressPackageStartupMessages(invisible(loadNamespace("linsplit")))
split_at <- function(x, y, w, minweight) .Call("R_split", x, y, w, minweight, PACKAGE = "linsplit")
# The same search with its records in three small groups: the second thread
# then also scatters records of the later groups, into the block that the
# scan of the group before has just left.
split_grouped <- function(x, y, w, minweight)
    .Call("R_split_numeric_grouped", x, y, w, minweight, 65536, PACKAGE = "linsplit")
one_thread <- function(expr) {
    old <- options(linsplit.threads = 1)
    on.exit(options(old))
    expr
}

set.seed(11)
# More than 2^16 cases: the two threads also share the survey of x.
n <- 70000L
q <- 8L
y <- matrix(rnorm(n * q), n, q)
cases <- list(
    # unit weights; mixed weights; a minweight that ends the scan early,
    # while the sorting thread may still be ahead of it (or, in groups,
    # waiting to scatter the last one)
    list(x = rnorm(n), w = rep(1L, n), minweight = 20L),
    list(x = round(runif(n), 3), w = sample(0:2, n, TRUE), minweight = 5L),
    list(x = rnorm(n), w = rep(1L, n), minweight = n %/% 3L),
    list(x = rnorm(n), w = rep(1L, n), minweight = n %/% 2L - 10L)
)
# one column of y: its rows stay with the records' heads
x1 <- round(rnorm(5L * n), 3)
cases[[length(cases) + 1L]] <- list(x = x1, w = sample(0:2, 5L * n, TRUE), minweight = 20L,
                                    y = matrix(rnorm(5L * n), 5L * n, 1L))
# Factor searches whose re-scoring shares its groups of candidates between
# the two threads: a response far from 0, 2^12 candidates, unit and other
# weights, one and two columns.
nf <- 3000L
xf <- structure(sample.int(13, nf, TRUE), levels = paste0("l", 1:13), class = "factor")
cases[[length(cases) + 1L]] <- list(x = xf, w = rep(1L, nf), minweight = 1L, y = 1e13 + rnorm(nf))
cases[[length(cases) + 1L]] <- list(x = xf, w = sample(0:2, nf, TRUE), minweight = 5L,
                                    y = 1e13 + matrix(rnorm(2 * nf), nf, 2))
# A node of the data, searched by R_split_subset: its gathered records go
# to the same two threads.
node <- sort(sample.int(n, 50000L))
cases[[length(cases) + 1L]] <- list(x = rnorm(n), w = sample(0:3, n, TRUE), minweight = 20L,
                                    subset = node)
split_subset <- function(x, y, w, minweight, subset)
    .Call("R_split_subset", x, y, w, minweight, subset, PACKAGE = "linsplit")
failed <- 0L
checks <- 0L
for (k in seq_along(cases)) {
    cs <- cases[[k]]
    yk <- if (is.null(cs$y)) y else cs$y
    search <- if (is.null(cs$subset)) function() split_at(cs$x, yk, cs$w, cs$minweight)
              else function() split_subset(cs$x, yk, cs$w, cs$minweight, cs$subset)
    want <- one_thread(search())
    searches <- list(whole = search)
    if (is.double(cs$x) && is.null(cs$subset))
        searches$grouped <- function() split_grouped(cs$x, yk, cs$w, cs$minweight)
    for (nm in names(searches)) {
        got <- searches[[nm]]()
        checks <- checks + 1L
        if (!identical(got, want)) {
            cat("FAIL case", k, nm, ": two threads give", format(got, digits = 17),
                "one gives", format(want, digits = 17), "\n")
            failed <- failed + 1L
        }
    }
}
# An interrupt while both threads work: R's thread raises the stop flag,
# which ends the second thread's work wherever it is, and joins it.  The
# look at the interrupt also raises R's elapsed-time limit, which stands in
# for SIGINT here: under ThreadSanitizer a signal may never reach R.
r <- tryCatch({
    setTimeLimit(elapsed = 3, transient = TRUE)
    repeat split_grouped(cases[[1]]$x, y, cases[[1]]$w, 20L)
}, error = function(e) conditionMessage(e))
setTimeLimit()
checks <- checks + 1L
if (!grepl("time limit", r)) {
    cat("FAIL the interrupted searches:", r, "\n")
    failed <- failed + 1L
}
cat(sprintf("threads: %d passed, %d failed\n", checks - failed, failed))
if (failed > 0L) quit(status = 1)
