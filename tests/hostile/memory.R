# A large cut-point search must find its working memory when R holds
# garbage that a collection would free, even under a cap on the address
# space.
#
#   Rscript tests/hostile/memory.R
#
# A child R process prepares the data, computes the search's result once,
# then makes 1 GB of garbage (a vector it drops without collecting) and
# reports its address space.  The parent caps the child's address space a
# little above that (prlimit), with room for the few megabytes that R
# allocates itself, but not for the search's working block: that malloc
# fails until R's garbage is collected.  The search must then give the same
# result as before.  Capped again with no garbage left, it must refuse with
# the library's out-of-memory error, known by its class.

args <- commandArgs(trailingOnly = TRUE)
# Room for what R_split takes from R (R's heap has most of it free), not for
# the working block of the search (about 200 MB here).
room_mb <- 24

child <- function(dir) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    split <- getNativeSymbolInfo("R_split", "linsplit")
    say <- function(...) cat(..., "\n", sep = "", file = file.path(dir, "log"), append = TRUE)
    set.seed(1)
    n <- 1e7L
    x <- runif(n)
    y <- rnorm(n)
    w <- rep(1L, n)
    ref <- .Call(split, x, y, w, 20L)
    invisible(gc(full = TRUE))
    # Kept alive while the parent sets the cap, so that no collection in
    # between frees it; dropped just before the search.
    garbage <- numeric(2^27) # 1 GB
    garbage[] <- 1
    vm <- grep("^VmSize:", readLines("/proc/self/status"), value = TRUE)
    writeLines(as.character(Sys.getpid()), file.path(dir, "pid"))
    say("ready ", as.numeric(gsub("[^0-9]", "", vm)))
    while (!file.exists(file.path(dir, "go"))) Sys.sleep(0.05)
    rm(garbage)
    r <- tryCatch(.Call(split, x, y, w, 20L), error = function(e) conditionMessage(e))
    say(if (identical(r, ref)) "same result" else paste("DIFFERENT:", format(r)))
    # Capped again with no garbage left to collect, the search cannot have
    # its working block: the entry point refuses with an error of the
    # library's own class, which the R functions say in their words.
    invisible(gc(full = TRUE))
    vm <- grep("^VmSize:", readLines("/proc/self/status"), value = TRUE)
    say("capped again at ", as.numeric(gsub("[^0-9]", "", vm)))
    while (!file.exists(file.path(dir, "go again"))) Sys.sleep(0.05)
    e <- tryCatch(.Call(split, x, y, w, 20L), error = function(e) e)
    say(if (inherits(e, "linsplit_no_memory")) "refused by class"
        else paste("NOT REFUSED BY CLASS:", paste(class(e), collapse = " ")))
    m <- tryCatch(linsplit:::run_node(.Call(split, x, y, w, 20L), list(data = list())),
                  error = conditionMessage)
    say(if (is.character(m) && startsWith(m, paste("x and y need more memory than is",
                                                  "available: cannot allocate")))
        "reworded" else paste("NOT REWORDED:", format(m)))
    say("end")
}

if (length(args) == 2 && args[1] == "--child") {
    child(args[2])
    quit(save = "no")
}

if (!nzchar(Sys.which("prlimit")) || !file.exists("/proc/self/status")) {
    cat("memory: no prlimit or /proc here; skipped\n")
    quit(save = "no")
}
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(dirname(script), "child.R"))
kid <- start_child("memory")
dir <- kid$dir
lines <- function() child_log(kid)
wait_for <- function(pattern, limit) {
    t0 <- Sys.time()
    repeat {
        hit <- grep(pattern, lines(), value = TRUE)
        if (length(hit)) return(hit[1])
        if (difftime(Sys.time(), t0, units = "secs") > limit) return(NA_character_)
        Sys.sleep(0.05)
    }
}
problems <- character(0)
ready <- wait_for("^ready ", 120)
if (is.na(ready)) {
    problems <- "the child did not get ready"
} else {
    kb <- as.numeric(sub("^ready ", "", ready))
    pid <- readLines(file.path(dir, "pid"))
    cap <- (kb + room_mb * 1024) * 1024
    status <- system2("prlimit", c(paste0("--pid=", pid), sprintf("--as=%.0f", cap)))
    if (status != 0) problems <- "prlimit failed"
    file.create(file.path(dir, "go"))
    again <- wait_for("^capped again at ", 120)
    if (!is.na(again)) {
        kb <- as.numeric(sub("^capped again at ", "", again))
        cap <- (kb + room_mb * 1024) * 1024
        status <- system2("prlimit", c(paste0("--pid=", pid), sprintf("--as=%.0f", cap)))
        if (status != 0) problems <- c(problems, "prlimit failed")
    }
    file.create(file.path(dir, "go again"))
    if (is.na(wait_for("^end$", 120))) problems <- c(problems, "the child did not finish")
    res <- grep("^(same result|DIFFERENT)", lines(), value = TRUE)
    refused <- grep("^(refused by class|NOT REFUSED|reworded|NOT REWORDED)", lines(), value = TRUE)
    cat(sprintf("memory: capped %.0f MB above the child's address space: %s; again: %s\n",
                room_mb, if (length(res)) res else "no answer", paste(refused, collapse = ", ")))
    if (!identical(res, "same result")) problems <- c(problems, "the capped search failed")
    if (!identical(refused, c("refused by class", "reworded")))
        problems <- c(problems, "the search without memory did not refuse by class")
}
if (length(problems)) {
    out <- readLines(file.path(dir, "out"), warn = FALSE)
    if (length(out)) cat("memory: child output:\n", paste(" ", out), sep = "\n")
}
unlink(dir, recursive = TRUE)
for (p in problems) cat("FAIL memory:", p, "\n")
cat(sprintf("memory: %d passed, %d failed\n", as.integer(!length(problems)),
            as.integer(length(problems) > 0)))
quit(save = "no", status = if (length(problems)) 1 else 0)
