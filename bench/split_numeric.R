# Time of the numeric split search against R's own radix order() on the same
# x, in the same process.  The search sorts x once and then scans it, so
# order() is the natural yardstick.  Targets, as ratios of the medians:
#
#   n = 10^6, one column of y   at most 0.6 (the sort; it was 0.8)
#   n = 10^6, ten columns       at most 1.5
#   n = 10^7, ten columns       at most 1.3
#
# The machine may be shared, so the two are run in alternating blocks, and
# the medians of their times are reported, with the spread of the search's
# times (the 10% and 90% quantiles).  Beside them: the search's system time
# (pages touched for the first time, mostly), and the memory that one call
# takes (see call_memory), against the size of y.
#
#   R_LIBS=$PWD/.rlib Rscript bench/split_numeric.R [rounds] [sizes]
#
# sizes: "small" (n = 10^6 only), "large" (n = 10^7 only) or "all".
library(linsplit)

split_at <- function(x, y, weights, minweight) {
    .Call("R_split", x, y, weights, minweight, PACKAGE = "linsplit")
}

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 3L
sizes <- if (length(args) >= 2) args[2] else "all"
set.seed(20261221)
minweight <- 20L

# The memory that one search takes beyond what its process held before
# it: the growth of the peak resident memory (which Linux lets a process
# reset) over one call, in a fresh R process, where no memory that an
# earlier call gave back can be reused.  In MB; NA where it cannot be told.
call_memory <- function(n, make_x, q) {
    script <- tempfile(fileext = ".R")
    on.exit(unlink(script))
    writeLines(c(
        "suppressPackageStartupMessages(library(linsplit))",
        "status_kb <- function(field) {",
        "    line <- grep(paste0('^', field, ':'), readLines('/proc/self/status'), value = TRUE)",
        "    as.numeric(strsplit(trimws(sub('.*:', '', line)), ' +')[[1]][1])",
        "}",
        sprintf("set.seed(1); n <- %d; q <- %d", n, q),
        paste("make_x <-", paste(deparse(make_x), collapse = "\n")),
        "x <- make_x(n); y <- matrix(rnorm(n * q), n, q); w <- rep(1L, n)",
        "invisible(gc())",
        "cat('5', file = '/proc/self/clear_refs')",
        "before <- status_kb('VmRSS')",
        "invisible(.Call('R_split', x, y, w, 20L, PACKAGE = 'linsplit'))",
        "cat((status_kb('VmHWM') - before) / 1024, '\\n')"), script)
    out <- tryCatch(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                            stdout = TRUE, stderr = FALSE),
                    error = function(e) NA_character_, warning = function(w) NA_character_)
    suppressWarnings(as.numeric(out[length(out)]))
}

cases <- list()
add <- function(n, label, make_x, q, target) {
    cases[[length(cases) + 1]] <<- list(n = n, label = label, make_x = make_x, q = q,
                                        target = target)
}
if (sizes %in% c("small", "all")) {
    n <- 1e6L
    for (q in c(1L, 10L)) {
        tq <- if (q == 1L) 0.6 else 1.5
        add(n, "runif", function(n) runif(n), q, tq)
        add(n, "rnorm", function(n) rnorm(n), q, tq)
        add(n, "ties: round(rnorm, 2)", function(n) round(rnorm(n), 2), q, NA)
        add(n, "10% NA", function(n) replace(runif(n), sample(n, n / 10), NA), q, NA)
    }
}
if (sizes %in% c("large", "all")) {
    n <- 1e7L
    add(n, "runif", function(n) runif(n), 10L, 1.3)
    add(n, "rnorm", function(n) rnorm(n), 10L, 1.3)
    add(n, "runif", function(n) runif(n), 1L, NA)
}

timed <- function(expr) {
    p0 <- proc.time()
    t0 <- bench::hires_time()
    expr
    c(elapsed = (bench::hires_time() - t0) * 1e3, sys = (proc.time() - p0)[["sys.self"]] * 1e3)
}

rows <- list()
for (case in cases) {
    n <- case$n
    q <- case$q
    x <- case$make_x(n)
    y <- matrix(rnorm(n * q), n, q)
    w <- rep(1L, n)
    split_at(x, y, w, minweight)
    memory <- call_memory(n, case$make_x, q)
    # Runs of the two in alternating blocks, so that both see the machine in
    # the same state (it may be shared, and its speed drifts by half within
    # a minute) while each block still pays for the garbage collections and
    # the new pages of its own allocations; each median is over all the
    # runs of its expression.
    block <- if (n >= 1e7) 3L else 5L
    blocks <- if (n >= 1e7) rounds * 2L else rounds * 3L
    runs <- list(split = NULL, order = NULL)
    for (r in seq_len(blocks)) {
        runs$split <- rbind(runs$split, t(replicate(block, timed(split_at(x, y, w, minweight)))))
        runs$order <- rbind(runs$order, t(replicate(block, timed(order(x, method = "radix")))))
    }
    split_ms <- median(runs$split[, "elapsed"])
    order_ms <- median(runs$order[, "elapsed"])
    ratio <- split_ms / order_ms
    spread <- quantile(runs$split[, "elapsed"], c(0.1, 0.9))
    rows[[length(rows) + 1]] <- data.frame(
        n = format(n, scientific = TRUE), x = case$label, q = q,
        split_ms = round(split_ms, 1),
        `p10-p90` = sprintf("%.0f-%.0f", spread[1], spread[2]), check.names = FALSE,
        sys_ms = round(median(runs$split[, "sys"])), order_ms = round(order_ms, 1),
        ratio = round(ratio, 2), target = case$target,
        met = if (is.na(case$target)) "" else if (ratio <= case$target) "yes" else "NO",
        mem_MB = round(memory), y_MB = round(n * q * 8 / 2^20)
    )
    rm(x, y, w)
    invisible(gc())
}
options(width = 200)
print(do.call(rbind, rows), row.names = FALSE)
