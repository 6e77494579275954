# A long level-division search, and long permutation tests, must answer
# the user's interrupt promptly and leave a working session behind.
#
#   Rscript tests/hostile/interrupt.R
#
# A child R process runs an unordered-factor search over 2^30 divisions
# (31 levels) three times, then permutation tests of the maximum and of the
# quadratic statistic with far more permutations, each far longer than the
# test waits; the parent sends it SIGINT once per call, and measures how
# long each takes to reach the child's interrupt handler.  The child then checks that R's heap is no
# larger than before the searches (the search's scratch is given back when
# the interrupt unwinds it) and that a small search still gives the result
# it gave before.  Fails when an interrupt takes longer than `patience`
# seconds, the child dies, or either check fails.

args <- commandArgs(trailingOnly = TRUE)
patience <- 5
searches <- 5L

child <- function(dir) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    split <- getNativeSymbolInfo("R_split", "linsplit")
    say <- function(...) {
        cat(..., "\n", sep = "", file = file.path(dir, "log"), append = TRUE)
    }
    set.seed(1)
    small_x <- structure(rep(1:4, 5), levels = letters[1:4], class = "factor")
    small_y <- rnorm(20)
    small <- .Call(split, small_x, small_y, rep(1L, 20), 1L)
    test <- getNativeSymbolInfo("R_LinstatTest", "linsplit")
    small_test <- function() {
        set.seed(2)
        .Call(test, list(small_x), TRUE, matrix(small_y), rep(1L, 20), "maximum", "two.sided",
              "permutation", 99L, 1e-3, 1000L)
    }
    small_tested <- small_test()

    K <- 31L
    n <- 20000L
    x <- structure(c(1:K, sample.int(K, n - K, TRUE)), levels = paste0("l", 1:K),
                   class = "factor")
    y <- matrix(rnorm(n * 5), n, 5)
    w <- rep(1L, n)
    heap <- function() {
        g <- gc(full = TRUE)
        sum(g[, "used"] * c(56, 8)) # bytes in cons cells and vector cells
    }
    # Permutation tests of 2 * 10^6 units (weights 100) and 10^9
    # permutations: hours, unless interrupted.
    tw <- rep(100L, n)
    long <- list(
        function() .Call(split, x, y, w, 1L),
        function() .Call(split, x, y, w, 1L),
        function() .Call(split, x, y, w, 1L),
        function() .Call(test, list(x), TRUE, y, tw, "maximum", "two.sided", "permutation",
                         1000000000L, 1e-3, 1000L),
        function() .Call(test, list(x), TRUE, y, tw, "quadratic", "two.sided", "permutation",
                         1000000000L, 1e-3, 1000L))
    before <- heap()
    writeLines(as.character(Sys.getpid()), file.path(dir, "pid"))
    for (i in seq_len(searches)) {
        say("searching ", i)
        r <- tryCatch(long[[i]](), interrupt = function(e) "interrupted")
        say(if (identical(r, "interrupted")) "caught " else "finished ", i)
    }
    growth <- heap() - before
    say("heap growth ", growth)
    say(if (identical(.Call(split, small_x, small_y, rep(1L, 20), 1L), small) &&
            identical(small_test(), small_tested))
        "small search unchanged" else "small search CHANGED")
    say("end")
}

if (length(args) == 2 && args[1] == "--child") {
    child(args[2])
    quit(save = "no")
}

script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
dir <- tempfile("interrupt")
dir.create(dir)
log <- file.path(dir, "log")
invisible(file.create(log))
system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script), "--child", shQuote(dir)),
        stdout = file.path(dir, "out"), stderr = file.path(dir, "out"), wait = FALSE)

lines <- function() readLines(log, warn = FALSE)
wait_for <- function(pattern, limit) {
    t0 <- Sys.time()
    repeat {
        if (any(grepl(pattern, lines()))) return(as.numeric(difftime(Sys.time(), t0, units = "secs")))
        if (difftime(Sys.time(), t0, units = "secs") > limit) return(NA_real_)
        Sys.sleep(0.02)
    }
}

problems <- character(0)
pid <- NA_integer_
if (is.na(wait_for("^searching 1$", 60))) {
    problems <- "the child did not start its first search"
} else {
    pid <- as.integer(readLines(file.path(dir, "pid")))
    for (i in seq_len(searches)) {
        if (is.na(wait_for(paste0("^searching ", i, "$"), 30))) {
            problems <- c(problems, sprintf("search %d did not start", i))
            break
        }
        Sys.sleep(1) # well inside the search
        if (any(grepl(paste0("^finished ", i, "$"), lines()))) {
            problems <- c(problems, sprintf("search %d ended before it was interrupted", i))
            break
        }
        tools::pskill(pid, tools::SIGINT)
        took <- wait_for(paste0("^(caught|finished) ", i, "$"), patience)
        if (is.na(took)) {
            problems <- c(problems, sprintf("search %d: no answer to SIGINT within %g s", i, patience))
            break
        }
        cat(sprintf("interrupt: %s %d answered SIGINT in %.2f s\n",
                    if (i <= 3) "search" else "permutation test", i, took))
    }
}
if (!length(problems)) {
    if (is.na(wait_for("^end$", 60))) problems <- "the child did not finish after the interrupts"
    log_lines <- lines()
    growth <- as.numeric(sub("^heap growth ", "", grep("^heap growth", log_lines, value = TRUE)))
    if (length(growth) == 1) {
        cat(sprintf("interrupt: R's heap grew by %.0f bytes over %d interrupted searches\n",
                    growth, searches))
        # A search holds n ints and q^2 doubles of scratch: 80 kB per search here.
        if (growth > 64 * 1024) problems <- c(problems, "R's heap grew across the interrupted searches")
    }
    if (!any(log_lines == "small search unchanged"))
        problems <- c(problems, "a search after the interrupts gave another result")
}
if (!is.na(pid) && !any(lines() == "end")) tools::pskill(pid, tools::SIGKILL) # a child left hanging
Sys.sleep(0.2)
out <- readLines(file.path(dir, "out"), warn = FALSE)
if (length(problems)) {
    cat("interrupt: child log:\n", paste(" ", lines()), sep = "\n")
    if (length(out)) cat("interrupt: child output:\n", paste(" ", out), sep = "\n")
}
unlink(dir, recursive = TRUE)
for (p in problems) cat("FAIL interrupt:", p, "\n")
cat(sprintf("interrupt: %d passed, %d failed\n", as.integer(!length(problems)), as.integer(length(problems) > 0)))
quit(save = "no", status = if (length(problems)) 1 else 0)
