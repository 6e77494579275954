# The library keeps no state, so the per-variable work of a node can be
# spread over the workers of a PSOCK cluster (which may run on other
# machines) and must come back bit for bit as in one process.

test_that("statistics and splits computed on a PSOCK cluster are identical", {
    skip_if_not_installed("parallel")
    cl <- parallel::makePSOCKcluster(2L)
    on.exit(parallel::stopCluster(cl), add = TRUE)
    # The workers find linsplit where this process does.
    parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
    parallel::clusterEvalQ(cl, library(linsplit))

    aq <- airquality[!is.na(airquality$Ozone), ]
    aq$Month <- factor(aq$Month)
    vars <- aq[c("Solar.R", "Wind", "Temp", "Month", "Day")]
    y <- cbind(Ozone = as.double(aq$Ozone), Temp = as.double(aq$Temp))
    w <- rep(1:3, length.out = nrow(aq))
    per_variable <- function(name, vars, y, w) {
        list(stat = linsplit::linstat_expcov(vars[name], y, weights = w)[[1]],
             split = linsplit::best_split(vars[name], y, weights = w, minweight = 7),
             raw = .Call("R_LinstatExpCov", list(vars[[name]]), TRUE, y, as.integer(w),
                         PACKAGE = "linsplit"))
    }
    environment(per_variable) <- globalenv()
    local_run <- lapply(names(vars), per_variable, vars, y, w)
    cluster_run <- parallel::parLapply(cl, names(vars), per_variable, vars, y, w)
    expect_identical(cluster_run, local_run)
    # Each worker really took part.
    pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
    expect_length(unique(pids), 2L)
    expect_false(Sys.getpid() %in% pids)
})
