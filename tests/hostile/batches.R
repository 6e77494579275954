# The parent's side of the hostile-input drivers (harness.R for the entry
# points, r_functions.R for the R functions): the cases run in batches,
# each in a child process (the driver itself with --child IN OUT), several
# children at once.  A child that dies or hangs is reported as a crash of
# the case it had started, and its batch goes on after that case in a new
# child.  Prints the failures and a summary under `title`, and ends the
# process: status 1 when any case failed.
#
# Each child writes "@@ <case id>" to stderr before each case (and "@@
# done" at the end), so that every line it prints is the case's.

# The value of the flag --name=value among args, or default.
flag_of <- function(args, name, default) {
    hit <- grep(paste0("^--", name, "="), args, value = TRUE)
    if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

run_hostile <- function(cases, script, title, batch_size, workers, ulimit_kb = "",
                        child_timeout = 240) {
    started <- Sys.time()
    tmp <- tempfile("hostile")
    dir.create(tmp)
    batches <- split(seq_along(cases), ceiling(seq_along(cases) / batch_size))
    run_batch <- function(b) {
        ids <- batches[[b]]
        results <- list()
        crashes <- list()
        while (length(ids)) {
            infile <- file.path(tmp, sprintf("in-%d.rds", b))
            outfile <- file.path(tmp, sprintf("out-%d.rds", b))
            errfile <- file.path(tmp, sprintf("err-%d.txt", b))
            unlink(outfile)
            saveRDS(cases[ids], infile)
            cmd <- sprintf("%sexec timeout -k 5 %d %s --vanilla %s --child %s %s",
                           if (nzchar(ulimit_kb)) sprintf("ulimit -v %s; ", ulimit_kb) else "",
                           child_timeout, shQuote(file.path(R.home("bin"), "Rscript")),
                           shQuote(script), shQuote(infile), shQuote(outfile))
            status <- as.integer(system2("bash", c("-c", shQuote(cmd)), stdout = errfile,
                                         stderr = errfile))
            err <- readLines(errfile, warn = FALSE)
            # Attribute every line of stderr to the case that was running.
            marks <- grepl("^@@ ", err)
            owner <- cumsum(marks)
            mark_ids <- sub("^@@ ", "", err[marks])
            stray <- split(err[!marks], mark_ids[owner[!marks]])
            stray <- stray[names(stray) != "done"]
            if (file.exists(outfile) && identical(status, 0L)) {
                res <- readRDS(outfile)
                for (k in seq_along(res)) {
                    extra <- stray[[as.character(res[[k]]$id)]]
                    if (length(extra) && is.null(res[[k]]$problem))
                        res[[k]]$problem <- paste("stderr:", paste(extra, collapse = "\n"))
                }
                results <- c(results, res)
                break
            }
            if (!any(marks)) { # died before its first call: nothing to go on with
                crashes[[length(crashes) + 1]] <- list(id = ids[1], problem = paste(
                    "the child failed before its first call:",
                    paste(utils::head(err, 20), collapse = "\n")))
                break
            }
            # The child died: the last case it started killed it.  Go on after it.
            last <- as.integer(mark_ids[length(mark_ids)])
            if (is.na(last)) last <- ids[length(ids)]
            # The head of what it printed after that mark holds the report.
            after <- err[!marks & owner == max(owner, 0)]
            tail_lines <- c(utils::head(after, 30), if (length(after) > 30) "...")
            why <- if (identical(status, 124L)) "hang (timeout)"
                   else sprintf("crash (exit status %s)", status)
            crashes[[length(crashes) + 1]] <- list(
                id = last, problem = paste(why, paste(tail_lines, collapse = "\n"), sep = "\n"))
            ids <- ids[ids > last]
        }
        list(results = results, crashes = crashes)
    }

    out <- parallel::mclapply(seq_along(batches), run_batch, mc.cores = workers,
                              mc.preschedule = FALSE)
    for (o in out) if (inherits(o, "try-error")) stop("a batch runner failed: ", o)
    results <- do.call(c, lapply(out, `[[`, "results"))
    crashes <- do.call(c, lapply(out, `[[`, "crashes"))

    failures <- c(Filter(function(r) !is.null(r$problem), results), crashes)
    errors <- sum(vapply(results, function(r) !is.null(r$error), logical(1)))
    for (f in failures) {
        cat(sprintf("FAIL case %d: %s\n  %s\n", f$id, cases[[f$id]]$label,
                    gsub("\n", "\n  ", f$problem)))
    }
    passed <- length(results) - sum(vapply(results, function(r) !is.null(r$problem), logical(1)))
    cat(sprintf("%s: %d calls (%d values, %d R errors) in %.0f s; %d crashes\n", title,
                length(cases), length(results) - errors, errors,
                as.numeric(difftime(Sys.time(), started, units = "secs")), length(crashes)))
    cat(sprintf("%s: %d passed, %d failed\n", title, passed, length(failures)))
    unlink(tmp, recursive = TRUE)
    quit(save = "no", status = if (length(failures)) 1 else 0)
}
