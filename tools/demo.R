# The library's main job on a real data set: for airquality (Ozone as the
# response, the other variables as candidates), every variable's linear
# statistic with its conditional expectation and variance, the standardised
# maximum statistic, and the best binary split of the variable; then the
# tests of the root's variables, as a tree grower asks for them before it
# splits.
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

# The root's tests: each variable's maximum statistic with its asymptotic
# p-value (a formula for one component and for the two opposite ones of
# Season, a deterministic evaluation for the months' five components), its
# log, and the p-values adjusted over the five variables; then the root's
# decision as a tree grower asks for it, which forms a p-value only where
# bounds of it do not settle the choice and the split.
tests <- .Call("R_LinstatTest", vars, rep(TRUE, length(vars)), matrix(y), w, "maximum",
               "two.sided", "asymptotic", 1L, 0.001, 25000L, PACKAGE = "linsplit")
cat("Tests of the root's variables (maximum statistic, asymptotic p-values)\n")
print(data.frame(variable = names(vars), statistic = signif(tests[1, ], 5), df = tests[2, ],
                 p.value = format.pval(tests[3, ], digits = 4),
                 log.p = signif(tests[5, ], 4), p.error = signif(tests[4, ], 2),
                 p.adjusted = format.pval(pmin(1, length(vars) * tests[3, ]), digits = 4)),
      row.names = FALSE)
d <- .Call("R_LinstatTest_decide", vars, rep(TRUE, length(vars)), matrix(y), w,
           seq_along(y), "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L, 0.05,
           "bonferroni", PACKAGE = "linsplit")
cat(sprintf(paste0("\nThe root's decision at alpha = 0.05 (Bonferroni): %s %s, ",
                   "log p.adjusted %.2f; %d of %d p-values formed, the others bounded\n"),
            if (d[[2]][2] == 1) "split on" else "no split; smallest p-value:", names(vars)[d[[2]][1]],
            d[[2]][5], sum(d[[1]][8, ] == 0), length(vars)))

# Trees grown with grow_tree(): at each node the variable with the smallest
# adjusted p-value is chosen (when below 0.05) and split by its best binary
# split.  A regression tree of Ozone, a classification tree of Species and a
# survival tree of the lung cancer data (log-rank scores), each printed,
# used to predict, and drawn to a PNG file.
plots <- Sys.getenv("LINSPLIT_DEMO_DIR", "demo-plots")
dir.create(plots, showWarnings = FALSE)
draw <- function(tree, file, main) {
    path <- file.path(plots, file)
    grDevices::png(path, width = 900, height = 600)
    plot(tree, main = main)
    grDevices::dev.off()
    cat("plot written to", path, "\n")
}

cat("\nA regression tree: Ozone against the other variables of airquality\n")
ozone <- grow_tree(Ozone ~ ., data = airquality)
print(ozone)
cat("Predicted Ozone for the first six days:\n")
print(round(predict(ozone, head(airquality)), 1))
cat("Variable importance (sum of -log adjusted p over each variable's splits):\n")
print(round(variable_importance(ozone), 2))
draw(ozone, "ozone-tree.png", "Ozone (airquality)")

cat("\nA classification tree: Species in iris\n")
species <- grow_tree(Species ~ ., data = iris)
print(species)
cat("Training cases by predicted and true species:\n")
print(table(predicted = predict(species, iris), true = iris$Species))
cat("Class probabilities of three flowers:\n")
print(predict(species, iris[c(1, 51, 101), ], type = "prob"))
draw(species, "iris-tree.png", "Species (iris)")

if (requireNamespace("survival", quietly = TRUE)) {
    cat("\nA survival tree: survival::lung, time to death by log-rank scores\n")
    lung <- survival::lung
    lung$sex <- factor(lung$sex, labels = c("male", "female"))
    survival_tree <- grow_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog +
                                   ph.karno + wt.loss, data = lung)
    print(survival_tree)
    cat("Median survival (days) predicted for the first five patients:\n")
    print(predict(survival_tree, head(lung, 5)))
    draw(survival_tree, "lung-tree.png", "Survival (lung)")
}

# A forest: 200 trees of Ozone in airquality, each grown by grow_tree()'s
# engine on a bootstrap sample with 2 variables tried at each node, from
# its own random stream (the same forest on any number of workers, see
# ?grow_forest).  Cases missing a predictor stay in; the out-of-bag error
# and the permutation importance come from the cases each tree did not
# see.
cat("\nA forest: 200 trees of Ozone in airquality\n")
set.seed(2027)
forest <- grow_forest(Ozone ~ ., data = airquality, ntree = 200, mtry = 2, importance = TRUE)
print(forest)
cat("Out-of-bag error:\n")
print(oob_error(forest))
cat("Permutation importance (increase of the out-of-bag mean squared error):\n")
imp <- variable_importance(forest)
print(round(imp, 1))
cat("Predicted Ozone for the first six days:\n")
print(round(predict(forest, head(airquality)), 1))
path <- file.path(plots, "ozone-forest-importance.png")
grDevices::png(path, width = 800, height = 500)
graphics::par(mar = c(4.5, 7, 3, 1))
graphics::barplot(rev(imp), horiz = TRUE, las = 1, col = "steelblue",
                  xlab = "increase of the out-of-bag mean squared error",
                  main = "Permutation importance, forest of Ozone (airquality)")
invisible(grDevices::dev.off())
cat("plot written to", path, "\n")
