# Long searches must answer the user's interrupt promptly, leak nothing and
# leave a working session behind.
#
#   Rscript tests/hostile/interrupt.R
#
# A child R process runs searches, one after the other, far longer than the
# test waits: an unordered-factor search over 2^30 divisions (31 levels),
# then cut-point searches of a large numeric x, on two threads and on R's
# thread alone (options(linsplit.threads = 1)), each one search after
# another until interrupted.  The parent sends it SIGINT once per search,
# three times for each kind, a while after it began, and measures how long
# each takes to reach the child's interrupt handler; an interrupt then
# lands in any phase of a cut-point search.  The child then checks that
# neither R's heap nor the process (its resident memory, its threads) has
# grown over the interrupted searches, and that a small search still gives
# the result it gave before.  Fails when an interrupt takes longer than the
# patience of its kind, the child dies, or a check fails.

args <- commandArgs(trailingOnly = TRUE)
rounds <- 3L
kinds <- list(
    list(label = "factor", patience = 0.5, wait = 1),
    list(label = "numeric, two threads", patience = 0.5, wait = 0.7),
    list(label = "numeric, one thread", patience = 0.5, wait = 0.7)
)
labels <- unlist(lapply(kinds, function(k) paste(k$label, seq_len(rounds))))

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
    small_nx <- rnorm(20)
    small_n <- .Call(split, small_nx, small_y, rep(1L, 20), 1L)

    K <- 31L
    n <- 20000L
    fx <- structure(c(1:K, sample.int(K, n - K, TRUE)), levels = paste0("l", 1:K),
                    class = "factor")
    fy <- matrix(rnorm(n * 5), n, 5)
    fw <- rep(1L, n)
    # Some tenths of a second each, of which nearly all is spent in the
    # search; its records take three groups.
    N <- 3000000L
    nx <- runif(N)
    ny <- matrix(rnorm(N * 4), N, 4)
    nw <- rep(1L, N)
    searches <- list(
        factor = function() .Call(split, fx, fy, fw, 1L),
        "numeric, two threads" = function() repeat .Call(split, nx, ny, nw, 20L),
        "numeric, one thread" = function() {
            old <- options(linsplit.threads = 1)
            on.exit(options(old))
            repeat .Call(split, nx, ny, nw, 20L)
        }
    )
    heap <- function() {
        g <- gc(full = TRUE)
        sum(g[, "used"] * c(56, 8)) # bytes in cons cells and vector cells
    }
    status <- function(field) {
        line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
        if (length(line)) as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) else NA
    }
    # One search of each numeric path first, so that the allocator's pools
    # are as large as a search makes them.
    old <- options(linsplit.threads = 1)
    invisible(.Call(split, nx, ny, nw, 20L))
    options(old)
    invisible(.Call(split, nx, ny, nw, 20L))
    before <- heap()
    rss_before <- status("VmRSS")
    threads_before <- status("Threads")
    writeLines(as.character(Sys.getpid()), file.path(dir, "pid"))
    for (label in names(searches)) {
        for (i in seq_len(rounds)) {
            tag <- paste(label, i)
            say("searching ", tag)
            r <- tryCatch(searches[[label]](), interrupt = function(e) "interrupted")
            say(if (identical(r, "interrupted")) "caught " else "finished ", tag)
        }
    }
    growth <- heap() - before
    say("heap growth ", growth)
    say("resident growth ", (status("VmRSS") - rss_before) * 1024)
    say("threads ", threads_before, " ", status("Threads"))
    same <- identical(.Call(split, small_x, small_y, rep(1L, 20), 1L), small) &&
        identical(.Call(split, small_nx, small_y, rep(1L, 20), 1L), small_n)
    say(if (same) "small searches unchanged" else "small searches CHANGED")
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
        Sys.sleep(0.005)
    }
}

problems <- character(0)
pid <- NA_integer_
if (is.na(wait_for(paste0("^searching ", labels[1], "$"), 120))) {
    problems <- "the child did not start its first search"
} else {
    pid <- as.integer(readLines(file.path(dir, "pid")))
    for (kind in kinds) {
        for (i in seq_len(rounds)) {
            tag <- paste(kind$label, i)
            if (is.na(wait_for(paste0("^searching ", tag, "$"), 30))) {
                problems <- c(problems, sprintf("search %s did not start", tag))
                break
            }
            Sys.sleep(kind$wait * (0.8 + 0.4 * runif(1))) # well inside the search
            if (any(grepl(paste0("^finished ", tag, "$"), lines()))) {
                problems <- c(problems, sprintf("search %s ended before it was interrupted", tag))
                break
            }
            tools::pskill(pid, tools::SIGINT)
            took <- wait_for(paste0("^(caught|finished) ", tag, "$"), 10)
            if (is.na(took)) {
                problems <- c(problems, sprintf("search %s: no answer to SIGINT within 10 s", tag))
                break
            }
            cat(sprintf("interrupt: search %s answered SIGINT in %.3f s\n", tag, took))
            if (took > kind$patience)
                problems <- c(problems, sprintf("search %s: answered SIGINT in %.3f s, more than %g s",
                                                tag, took, kind$patience))
        }
        if (length(problems)) break
    }
}
if (!length(problems)) {
    if (is.na(wait_for("^end$", 60))) problems <- "the child did not finish after the interrupts"
    log_lines <- lines()
    number <- function(prefix) as.numeric(sub(paste0("^", prefix, " "), "",
                                              grep(paste0("^", prefix), log_lines, value = TRUE)))
    searches <- length(labels)
    growth <- number("heap growth")
    if (length(growth) == 1) {
        cat(sprintf("interrupt: R's heap grew by %.0f bytes over %d interrupted searches\n",
                    growth, searches))
        # A search holds n ints and q^2 doubles of scratch: 80 kB for the
        # factor search.
        if (growth > 64 * 1024) problems <- c(problems, "R's heap grew across the interrupted searches")
    }
    resident <- number("resident growth")
    if (length(resident) == 1 && !is.na(resident)) {
        cat(sprintf("interrupt: the child's resident memory grew by %.1f MB over them\n",
                    resident / 2^20))
        # A numeric search here takes some 60 MB of records and 12 MB of
        # its layout: any block left behind would show.
        if (resident > 8 * 2^20)
            problems <- c(problems, "the child's resident memory grew across the interrupted searches")
    }
    threads <- grep("^threads ", log_lines, value = TRUE)
    if (length(threads) == 1) {
        counts <- as.numeric(strsplit(threads, " ")[[1]][2:3])
        if (!any(is.na(counts)) && counts[2] != counts[1])
            problems <- c(problems, sprintf("the child had %d threads before the searches and %d after",
                                            counts[1], counts[2]))
    }
    if (!any(log_lines == "small searches unchanged"))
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
