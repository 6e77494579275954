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
# takes beyond what the process held before it (the growth of its peak
# resident memory, which Linux lets a process reset).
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

status_kb <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    if (length(line)) as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) else NA
}
# The peak resident memory that one evaluation of expr adds, in MB.
call_memory <- function(expr) {
    reset <- tryCatch({
        cat("5", file = "/proc/self/clear_refs")
        TRUE
    }, error = function(e) FALSE, warning = function(w) FALSE)
    if (!reset) return(NA_real_)
    before <- status_kb("VmRSS")
    expr
    (status_kb("VmHWM") - before) / 1024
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
    memory <- call_memory(split_at(x, y, w, minweight))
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
