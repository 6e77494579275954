# Long searches, records and permutation tests must answer the user's
# interrupt promptly, in every phase, and leave a working session behind.
#
#   Rscript tests/hostile/interrupt.R
#
# The decision mode (R_LinstatTest_decide) of a node of 200 copies of one
# factor against four columns (ties: every p-value is needed, each by
# mvtnorm's integration, a tenth of a second that does not look at the
# interrupt) must answer between integrations, and leave .Random.seed as
# it was.
#
# A child R process runs searches far longer than the test waits, each
# spending its time in one phase of the search: the Gray walk over 2^30
# divisions (31 levels), the re-scoring of every division of 20 levels in
# case order (a response with a large offset, on one thread and on two),
# the literal search (a huge response sends it there) and the
# covariance of a wide response; cut-point searches of a large numeric x,
# on two threads and on one, each one search after another until
# interrupted, so that an interrupt lands in any of their phases; records
# (R_LinstatExpCov) of a wide response and of a wide covariance, also one
# after another; and permutation tests of the maximum and of the quadratic statistic (2 *
# 10^6 units, 10^9 permutations: hours).  The parent sends it SIGINT once
# per search, `rounds` searches per phase, and measures how long each
# takes to reach the child's interrupt handler.  The child then checks
# that neither R's heap nor the process's resident memory grew over the
# rounds of a phase (the working memory is given back, and the second
# thread stopped, when the interrupt unwinds the search), that it has as
# many threads as before, and that small searches still give the results
# they gave before.  Fails when an interrupt takes longer
# than `patience` seconds, the child dies, or any check fails.

args <- commandArgs(trailingOnly = TRUE)
patience <- 0.3
rounds <- 5L

# name, how long to let the search run before SIGINT (well inside its
# phase), and the search itself (made in the child)
phases <- list(
    list(name = "walk", delay = 0.6),
    list(name = "rescoring, one thread", delay = 0.4),
    list(name = "rescoring, two threads", delay = 0.4),
    list(name = "literal", delay = 0.4),
    list(name = "moments", delay = 0.3),
    list(name = "cut point, two threads", delay = 0.7),
    list(name = "cut point, one thread", delay = 0.7),
    list(name = "record, covariance of y", delay = 0.7),
    list(name = "record, Kronecker products", delay = 0.7),
    list(name = "permutations, maximum", delay = 0.4),
    list(name = "permutations, quadratic", delay = 0.4),
    list(name = "decision, integrations", delay = 0.6),
    list(name = "blocked record, double weights", delay = 0.7),
    list(name = "permutations within blocks", delay = 0.4),
    # The C library keeps resident some of the pages of a tree's freed
    # arrays (many, of every size), so only R's heap is measured here; the
    # memory checks (tests/memcheck/paths.R under valgrind) find nothing
    # lost when trees like this one are interrupted.
    list(name = "tree, small nodes", delay = 0.5, heap_only = TRUE),
    list(name = "tree, permutations in a node", delay = 0.4),
    # A forest grown in this session: the interrupt lands in a tree's
    # growth (the engine's look) or in the R code between the trees.
    list(name = "forest, sequential", delay = 0.6, heap_only = TRUE)
)

child <- function(dir) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    split <- getNativeSymbolInfo("R_split", "linsplit")
    say <- function(...) {
        cat(..., "\n", sep = "", file = file.path(dir, "log"), append = TRUE)
    }
    fac <- function(codes, K) structure(codes, levels = paste0("l", seq_len(K)), class = "factor")
    set.seed(1)
    small_x <- fac(rep(1:4, 5), 4)
    small_y <- rnorm(20)
    small <- .Call(split, small_x, small_y, rep(1L, 20), 1L)
    small_nx <- rnorm(20)
    small_n <- .Call(split, small_nx, small_y, rep(1L, 20), 1L)
    test <- getNativeSymbolInfo("R_LinstatTest", "linsplit")
    small_test <- function() {
        set.seed(2)
        .Call(test, list(small_x), TRUE, matrix(small_y), rep(1L, 20), "maximum", "two.sided",
              "permutation", 99L, 1e-3, 1000L)
    }
    small_tested <- small_test()

    searches <- list(
        walk = local({
            n <- 20000L
            list(x = fac(c(1:31, sample.int(31, n - 31, TRUE)), 31),
                 y = matrix(rnorm(n * 5), n, 5), threads = 2)
        }),
        rescoring = local({
            n <- 200000L
            list(x = fac(sample.int(20, n, TRUE), 20), y = 1e11 + rnorm(n))
        }),
        literal = local({
            n <- 20000L
            list(x = fac(sample.int(31, n, TRUE), 31), y = c(1e300, rnorm(n - 1)), threads = 2)
        }),
        moments = local({
            n <- 100000L
            list(x = fac(sample.int(5, n, TRUE), 5), y = matrix(rnorm(n * 300), n, 300), threads = 2)
        })
    )
    permuted <- function(statistic) local({
        n <- 20000L
        x <- fac(c(1:31, sample.int(31, n - 31, TRUE)), 31)
        y <- matrix(rnorm(n * 5), n, 5)
        list(x = x, y = y, call = function() .Call(test, list(x), TRUE, y, rep(100L, n), statistic,
                                                   "two.sided", "permutation", 1000000000L, 1e-3,
                                                   1000L))
    })
    searches[["decision, integrations"]] <- local({
        n <- 400L
        y <- matrix(rnorm(n * 4), n, 4)
        x <- rep(list(fac(sample.int(4, n, TRUE), 4)), 200)
        decide <- getNativeSymbolInfo("R_LinstatTest_decide", "linsplit")
        list(y = y, seed = TRUE,
             call = function() .Call(decide, x, rep(TRUE, 200), y, rep(1L, n), seq_len(n),
                                     "maximum", "two.sided", "asymptotic", 1L, 1e-12, 100000L,
                                     1, "none"))
    })
    searches[["permutations, maximum"]] <- permuted("maximum")
    searches[["permutations, quadratic"]] <- permuted("quadratic")
    searches[["rescoring, one thread"]] <- c(searches$rescoring, threads = 1)
    searches[["rescoring, two threads"]] <- c(searches$rescoring, threads = 2)
    # Some tenths of a second each, nearly all of it in the search, whose
    # records take three groups; searched again until interrupted.
    cut <- local({
        n <- 3000000L
        list(x = runif(n), y = matrix(rnorm(n * 4), n, 4), again = TRUE)
    })
    searches[["cut point, two threads"]] <- c(cut, threads = 2)
    searches[["cut point, one thread"]] <- c(cut, threads = 1)
    # A second or half a second each: nearly all of it in covInf (q =
    # 1000), or in the Kronecker products of a 5120 x 5120 covariance.  Without a
    # look inside the record, an interrupt waits for its end.
    linstat <- getNativeSymbolInfo("R_LinstatExpCov", "linsplit")
    recorded <- function(x, y) {
        ones <- rep(1L, NROW(y))
        list(y = y, again = TRUE, call = function() .Call(linstat, list(x), TRUE, y, ones))
    }
    searches[["record, covariance of y"]] <-
        recorded(rnorm(12000L), matrix(rnorm(12000L * 1000L), 12000L, 1000L))
    searches[["record, Kronecker products"]] <-
        recorded(fac(sample.int(64L, 1000L, TRUE), 64L), matrix(rnorm(1000L * 80L), 1000L, 80L))
    # The _design entry points: a blocked record under double weights (its
    # per-block covariance sums, q = 200), and permutations within blocks.
    design <- getNativeSymbolInfo("R_LinstatExpCov_design", "linsplit")
    design_test <- getNativeSymbolInfo("R_LinstatTest_design", "linsplit")
    searches[["blocked record, double weights"]] <- local({
        n <- 40000L
        x <- rnorm(n)
        y <- matrix(rnorm(n * 200), n, 200)
        w <- runif(n)
        b <- fac(sample.int(50L, n, TRUE), 50L)
        list(y = y, again = TRUE, call = function() .Call(design, list(x), TRUE, y, w, NULL, b))
    })
    searches[["permutations within blocks"]] <- local({
        n <- 20000L
        x <- rnorm(n)
        y <- matrix(rnorm(n * 5), n, 5)
        b <- fac(sample.int(10L, n, TRUE), 10L)
        list(x = x, y = y, call = function() .Call(design_test, list(x), TRUE, y, rep(100L, n),
                                                   NULL, b, "maximum", "two.sided", "permutation",
                                                   1000000000L, 1e-3, 1000L))
    })
    # Trees: one of many nodes (10^6 cases, alpha = 1: seconds, the look
    # comes between nodes and inside the large ones), and one whose root's
    # permutation tests take hours (the look comes inside the node).
    grow <- getNativeSymbolInfo("R_grow_tree", "linsplit")
    tree_ctl <- function(permute, B, alpha)
        c(1, permute, B, 1e-3, 1000, 1, alpha, 20, 7, 1e9, 0, 0, 0)
    grown <- function(n, permute, B, alpha, again) local({
        x <- list(runif(n), rnorm(n), fac(sample.int(6L, n, TRUE), 6L))
        y <- rnorm(n)
        list(y = y, again = again, call = function()
            .Call(grow, x, c(0L, 0L, 6L), y, integer(0), tree_ctl(permute, B, alpha)))
    })
    searches[["tree, small nodes"]] <- grown(1000000L, 0, 1, 1, FALSE)
    searches[["tree, permutations in a node"]] <- grown(20000L, 1, 1e9, 0.5, FALSE)
    searches[["forest, sequential"]] <- local({
        n <- 20000L
        d <- data.frame(a = runif(n), b = rnorm(n), f = fac(sample.int(6L, n, TRUE), 6L),
                        y = rnorm(n))
        list(y = d$y, again = FALSE,
             call = function() linsplit::grow_forest(y ~ ., data = d, ntree = 100000L))
    })
    heap <- function() {
        g <- gc(full = TRUE)
        sum(g[, "used"] * c(56, 8)) # bytes in cons cells and vector cells
    }
    status <- function(field) {
        s <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
        as.numeric(gsub("[^0-9]", "", s))
    }
    resident <- function() status("VmRSS") * 1024
    threads0 <- status("Threads")
    writeLines(as.character(Sys.getpid()), file.path(dir, "pid"))
    for (ph in phases) {
        s <- searches[[ph$name]]
        options(linsplit.threads = s$threads)
        w <- rep(1L, NROW(s$y))
        for (i in seq_len(rounds)) {
            # Growth is measured from the end of the second round: by then
            # every arena and cache that a search fills has been filled
            # (the C library serves a block freed once from its own heap
            # afterwards, where it stays resident).
            if (i == 3L) {
                heap0 <- heap()
                rss0 <- resident()
            }
            seed0 <- if (isTRUE(s$seed)) { set.seed(i); .Random.seed }
            say("searching ", ph$name, " ", i)
            run <- if (is.null(s$call)) function() .Call(split, s$x, s$y, w, 1L) else s$call
            r <- tryCatch(if (isTRUE(s$again)) repeat run() else run(),
                          interrupt = function(e) "interrupted")
            if (isTRUE(s$seed) && !identical(get(".Random.seed", globalenv()), seed0))
                say("random seed CHANGED by ", ph$name)
            say(if (identical(r, "interrupted")) "caught " else "finished ", ph$name, " ", i)
        }
        say("heap growth ", ph$name, ": ", heap() - heap0)
        say("resident growth ", ph$name, ": ", resident() - rss0)
    }
    say("threads ", threads0, " ", status("Threads"))
    same <- identical(.Call(split, small_x, small_y, rep(1L, 20), 1L), small) &&
        identical(.Call(split, small_nx, small_y, rep(1L, 20), 1L), small_n) &&
        identical(small_test(), small_tested) &&
        identical(RNGkind()[1L], "Mersenne-Twister") # an interrupted forest put R's stream back
    say(if (same) "small search unchanged" else "small search CHANGED")
    say("end")
}

if (length(args) == 2 && args[1] == "--child") {
    child(args[2])
    quit(save = "no")
}

script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(dirname(script), "child.R"))
kid <- start_child("interrupt")
dir <- kid$dir
lines <- function() child_log(kid)
wait_for <- function(pattern, limit) {
    t0 <- Sys.time()
    repeat {
        if (any(grepl(pattern, lines()))) return(as.numeric(difftime(Sys.time(), t0, units = "secs")))
        if (difftime(Sys.time(), t0, units = "secs") > limit) return(NA_real_)
        Sys.sleep(0.01)
    }
}
quote_re <- function(s) gsub("([.()+*?^$|\\[\\]])", "\\\\\\1", s)

problems <- character(0)
pid <- NA_integer_
if (is.na(wait_for("^searching ", 120))) {
    problems <- "the child did not start its first search"
} else {
    pid <- as.integer(readLines(file.path(dir, "pid")))
    for (ph in phases) {
        for (i in seq_len(rounds)) {
            tag <- paste0(quote_re(ph$name), " ", i, "$")
            if (is.na(wait_for(paste0("^searching ", tag), 60))) {
                problems <- c(problems, sprintf("%s: search %d did not start", ph$name, i))
                break
            }
            Sys.sleep(ph$delay) # well inside the phase
            if (any(grepl(paste0("^finished ", tag), lines()))) {
                problems <- c(problems, sprintf("%s: search %d ended before it was interrupted",
                                                ph$name, i))
                break
            }
            tools::pskill(pid, tools::SIGINT)
            took <- wait_for(paste0("^(caught|finished) ", tag), 10)
            if (is.na(took)) {
                problems <- c(problems, sprintf("%s: search %d: no answer to SIGINT", ph$name, i))
                break
            }
            cat(sprintf("interrupt: %s, search %d answered SIGINT in %.3f s\n", ph$name, i, took))
            if (took > patience)
                problems <- c(problems, sprintf("%s: search %d answered SIGINT in %.2f s, over %g s",
                                                ph$name, i, took, patience))
        }
        if (length(problems)) break
    }
}
if (!length(problems)) {
    if (is.na(wait_for("^end$", 60))) problems <- "the child did not finish after the interrupts"
    log_lines <- lines()
    # AddressSanitizer keeps freed memory in quarantine, resident, on
    # purpose; there it finds leaks itself.
    measured <- if (grepl("asan", Sys.getenv("LD_PRELOAD"))) "heap" else c("heap", "resident")
    for (ph in phases) {
        for (what in if (isTRUE(ph$heap_only)) "heap" else measured) {
            hit <- grep(paste0("^", what, " growth ", quote_re(ph$name), ": "), log_lines, value = TRUE)
            if (length(hit) != 1) next
            growth <- as.numeric(sub(".*: ", "", hit))
            cat(sprintf("interrupt: %s: %s grew by %.0f kB over %d interrupted searches\n",
                        ph$name, if (what == "heap") "R's heap" else "resident memory",
                        growth / 1024, rounds - 2L))
            # A search holds a few hundred kB of scratch (n ints and the
            # re-scoring's buffers): a leak of any of it per search shows.
            limit <- if (what == "heap") 64 * 1024 else 1024 * 1024
            if (growth > limit)
                problems <- c(problems, sprintf("%s: %s grew across the interrupted searches",
                                                ph$name, what))
        }
    }
    threads <- grep("^threads ", log_lines, value = TRUE)
    if (length(threads) == 1) {
        counts <- as.numeric(strsplit(threads, " ")[[1]][2:3])
        if (!any(is.na(counts)) && counts[2] != counts[1])
            problems <- c(problems, sprintf("the child had %d threads before the searches and %d after",
                                            counts[1], counts[2]))
    }
    if (any(grepl("^random seed CHANGED", log_lines)))
        problems <- c(problems, grep("^random seed CHANGED", log_lines, value = TRUE))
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
