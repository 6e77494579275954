# What bench/tree.R and bench/forest.R share: the bench data, a timer, the
# growers timed side by side and the peak memory of an expression.

# Data: 10 numeric predictors (four normal, five uniform, one with many
# ties) and two factors of 6 levels; the response y has steps, an
# interaction and factor effects, plus noise; cls cuts it at its terciles.
make_data <- function(n) {
    d <- data.frame(
        n1 = rnorm(n), n2 = rnorm(n), n3 = rnorm(n), n4 = rnorm(n),
        u1 = runif(n), u2 = runif(n), u3 = runif(n), u4 = runif(n), u5 = runif(n),
        ties = round(rnorm(n), 1),
        f1 = factor(sample(letters[1:6], n, TRUE)),
        f2 = factor(sample(LETTERS[1:6], n, TRUE)))
    effect_f1 <- c(a = 0, b = 0.8, c = -0.6, d = 0.3, e = 0, f = -1)
    d$y <- 2 * (d$n1 > 0) + 1.5 * (d$u1 > 0.6) - 1.2 * (d$n2 > 1) + (d$ties > 0.5) +
        1.5 * d$n3 * d$u2 + effect_f1[as.character(d$f1)] +
        0.7 * (d$f2 %in% c("A", "D")) + rnorm(n)
    d$cls <- cut(d$y, quantile(d$y, c(0, 1 / 3, 2 / 3, 1)), include.lowest = TRUE,
                 labels = c("low", "mid", "high"))
    d
}

timed <- function(expr) {
    gc(FALSE)
    t0 <- bench::hires_time()
    value <- expr
    list(value = value, seconds = as.numeric(bench::hires_time() - t0))
}

# Each grower's median time over `runs`, the growers alternating so that
# the machine's load falls on all of them alike, and its last fit; with
# show = TRUE each grower's runs are printed.
side_by_side <- function(growers, runs, show = FALSE) {
    times <- lapply(growers, function(g) numeric(0))
    fits <- list()
    for (r in seq_len(runs)) for (k in names(growers)) {
        a <- timed(growers[[k]]())
        times[[k]] <- c(times[[k]], a$seconds)
        fits[[k]] <- a$value
    }
    if (show)
        for (k in names(times))
            cat(sprintf("  %-13s runs %s s\n", k, paste(format(times[[k]], digits = 4), collapse = ", ")))
    list(seconds = vapply(times, median, 0), fits = fits)
}

# Peak resident memory (bytes) of expr beyond what the process held before.
peak_beyond <- function(expr) {
    gc(FALSE)
    writeLines("5", "/proc/self/clear_refs")
    rss <- function(field) {
        s <- readLines("/proc/self/status")
        as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep(paste0("^", field, ":"), s, value = TRUE))) * 1024
    }
    before <- rss("VmRSS")
    value <- expr
    list(value = value, peak = rss("VmHWM") - before)
}
