# For the drivers that watch one child process (interrupt.R, memory.R):
# starts the calling script again as a child, with --child DIR, and
# returns DIR and the log in it that the child writes to, line by line,
# and the parent reads (see child_log).  The child's own output goes to
# DIR/out.

start_child <- function(tag) {
    script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                     value = TRUE)[1]))
    dir <- tempfile(tag)
    dir.create(dir)
    log <- file.path(dir, "log")
    invisible(file.create(log))
    system2(file.path(R.home("bin"), "Rscript"),
            c("--vanilla", shQuote(script), "--child", shQuote(dir)),
            stdout = file.path(dir, "out"), stderr = file.path(dir, "out"), wait = FALSE)
    list(dir = dir, log = log)
}

child_log <- function(child) readLines(child$log, warn = FALSE)
