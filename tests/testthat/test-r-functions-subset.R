# The subset argument of the R functions: the results are those for the
# subset's cases alone, and the cases outside it are not checked.

aq <- airquality[!is.na(airquality$Ozone), ]
aq$Month <- factor(month.abb[aq$Month])
warm <- aq$Temp > 80
set.seed(9)
w <- sample(0:3, nrow(aq), TRUE)

test_that("best_split() and linstat_expcov() on a subset are the functions on its cases", {
    subsets <- list(logical = warm, numbers = which(warm), shuffled = sample(which(warm)),
                    doubles = as.double(which(warm)))
    for (nm in names(subsets)) {
        s <- subsets[[nm]]
        for (v in c("Wind", "Solar.R", "Month", "Temp")) {
            expect_identical(best_split(aq[v], aq$Ozone, weights = w, minweight = 3, subset = s),
                             best_split(aq[warm, v, drop = FALSE], aq$Ozone[warm],
                                        weights = w[warm], minweight = 3), info = paste(nm, v))
        }
        expect_identical(linstat_expcov(aq[c("Wind", "Solar.R", "Month")], aq$Ozone, subset = s),
                         linstat_expcov(aq[warm, c("Wind", "Solar.R", "Month")], aq$Ozone[warm]),
                         info = nm)
    }
    s <- best_split(aq["Wind"], aq$Ozone, minweight = 7, subset = warm)
    expect_identical(split_left(s, aq, subset = warm), split_left(s, aq[warm, ]))
    # Case numbers in any order: the answer follows them.
    expect_identical(split_left(s, aq$Wind, subset = rev(which(warm))),
                     split_left(s, aq$Wind[rev(which(warm))]))
})

test_that("cases outside the subset are not checked", {
    w_bad <- replace(w, which(!warm)[1:2], c(NA, -1))
    y_bad <- replace(aq$Ozone, which(!warm)[3], Inf)
    expect_identical(best_split(aq["Wind"], y_bad, weights = w_bad, subset = warm),
                     best_split(aq[warm, "Wind", drop = FALSE], aq$Ozone[warm],
                                weights = w[warm]))
    expect_identical(linstat_expcov(aq["Wind"], y_bad, weights = w_bad, subset = warm),
                     linstat_expcov(aq[warm, "Wind", drop = FALSE], aq$Ozone[warm],
                                    weights = w[warm]))
    # A check of the node's own cases names the case in the whole data.
    at <- which(warm)[4]
    expect_error(best_split(aq["Wind"], aq$Ozone, weights = replace(w, at, -2), subset = warm),
                 sprintf("^weights must not be negative, but case %d has weight -2$", at))
    expect_error(best_split(aq["Wind"], aq$Ozone, subset = which(warm)[1]),
                 "^variable .* of x is present only at cases of subset whose weights sum to 1; a split search needs a total weight of at least 2$")
})

test_that("a bad subset is refused in the functions' own words", {
    y <- aq$Ozone
    expect_error(best_split(aq["Wind"], y, subset = c(3, 3)),
                 "^subset holds case 3 more than once$")
    expect_error(linstat_expcov(aq["Wind"], y, subset = c(2, 0)),
                 "^subset must hold case numbers from 1 to 116, but its element 2 is 0$")
    expect_error(best_split(aq["Wind"], y, subset = 2.5),
                 "^subset must hold case numbers from 1 to 116, but its element 1 is 2.5$")
    expect_error(best_split(aq["Wind"], y, subset = c(1, NA)),
                 "^subset must hold case numbers from 1 to 116, but its element 2 is NA$")
    expect_error(best_split(aq["Wind"], y, subset = warm[-1]),
                 "^subset is a logical vector of 115 elements, but y has 116 cases$")
    expect_error(linstat_expcov(aq["Wind"], y, subset = replace(warm, 5, NA)),
                 "^subset has a missing value at case 5$")
    expect_error(best_split(aq["Wind"], y, subset = "1"),
                 "^subset must be NULL, case numbers or a logical vector with one entry per case, not \"1\" \\(character\\)$")
    s <- best_split(aq["Wind"], y)
    expect_error(split_left(s, aq$Wind, subset = rep(TRUE, 3)),
                 "^subset is a logical vector of 3 elements, but x has 116 cases$")
})
