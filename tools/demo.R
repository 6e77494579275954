# The library's main job on a real data set: for airquality (Ozone as the
# response, the other variables as candidates), every variable's linear
# statistic with its conditional expectation and variance, the standardised
# maximum statistic, and the best binary split of the variable.
library(linsplit)

aq <- airquality[!is.na(airquality$Ozone), ]
y <- as.double(aq$Ozone)
w <- rep(1L, nrow(aq))
vars <- list(
    Solar.R = as.double(aq$Solar.R),          # double, with missing values
    Wind = aq$Wind,                           # double
    Temp = aq$Temp,                           # integer
    Month = factor(month.abb[aq$Month]),      # unordered factor
    Season = factor(ifelse(aq$Month <= 6, "early", "late"),
                    levels = c("early", "late"))  # two levels
)

records <- .Call("R_LinstatExpCov", vars, rep(TRUE, length(vars)), y, w,
                 PACKAGE = "linsplit")
cat("Ozone against the other variables of airquality,", nrow(aq), "cases\n\n")
for (i in seq_along(vars)) {
    r <- records[[i]]
    p <- r[[1]][1]; q <- r[[1]][2]
    v <- r[[4]][seq(1, (p * q)^2, by = p * q + 1)]
    # linsplit's rule for a zero variance (?linsplit-package, "Zero variances").
    ok <- v > sqrt(.Machine$double.eps) * max(v)
    sd <- sqrt(pmax(v, 0))
    z <- ifelse(ok, (r[[2]] - r[[3]]) / sd, 0)
    lev <- if (is.factor(vars[[i]])) levels(vars[[i]]) else names(vars)[i]
    cat(sprintf("%s (p = %d, q = %d): max |z| = %.3f\n", names(vars)[i], p, q, max(abs(z))))
    print(data.frame(component = lev, T = r[[2]], "E(T)" = r[[3]], "sd(T)" = sd, z = z,
                     check.names = FALSE), row.names = FALSE, digits = 5)

    s <- .Call("R_split", vars[[i]], y, w, 10L, PACKAGE = "linsplit")
    if (is.factor(vars[[i]])) {
        if (anyNA(s)) cat("  best split: none\n\n")
        else cat(sprintf("  best split: {%s} | {%s}\n\n",
                         paste(lev[s == 1], collapse = ", "), paste(lev[s == 2], collapse = ", ")))
    } else {
        cat(sprintf("  best split: %s <= %s\n\n", names(vars)[i], format(s)))
    }
}
