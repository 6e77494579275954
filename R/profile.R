#' The score of every split of one variable
#'
#' Lists every split that \code{\link{best_split}} compares, with its score:
#' for a numeric, integer, logical, date or time variable and an ordered
#' factor, every cut point (each value of \code{x} at a case of positive
#' weight, but the largest); for an unordered factor, every division of its
#' levels into two groups.  The scores are the very doubles that the search
#' compares, computed in native code with the same sums in the same order,
#' so that the first largest score is \code{best_split()}'s result, bit for
#' bit.  A split that is not admissible (a side would carry less than
#' \code{minweight}, or the search stops before it) has no score.
#'
#' For an unordered factor every division is summed case by case, in
#' groups of 64 divisions per pass over the cases, so the profile is
#' limited to factors of at most 16 levels (32767 divisions).  The profile
#' of an ordered factor is on its level codes, as the search is.
#'
#' @inheritParams best_split
#' @param x one variable, as for \code{\link{best_split}} (an unordered
#'   factor of at most 16 levels), or data of which \code{select} chooses
#'   one (node data among them).
#' @param subset the cases whose splits to list, as for
#'   \code{\link{best_split}}: the profile of the node's cases alone.
#' @return A data frame of class \code{"linsplit_profile"}, one row per
#'   split.  For a cut-point search: \code{cutpoint} (the largest value going
#'   left, in the class of \code{x} for a date, time or duration),
#'   \code{score} (\code{NA} where the split is not admissible),
#'   \code{left_weight} (the weight of the cases going left) and \code{best}
#'   (\code{TRUE} at the search's cut point).  For an unordered factor:
#'   \code{left} and \code{right} (the levels on each side, comma
#'   separated), \code{score}, \code{right_weight} and \code{best}.  The
#'   attributes \code{variable}, \code{kind}, \code{minweight} and
#'   \code{total_weight} describe the search.  \code{plot()} draws the
#'   profile: the score against the cut point, with the best cut marked and
#'   the regions that the minimum weight excludes shaded, the legend above
#'   the curve naming what is drawn; for a factor, the best divisions as a
#'   dot chart.
#' @seealso \code{\link{best_split}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' p <- split_profile(aq["Temp"], aq$Ozone, minweight = 10)
#' head(p)
#' p[p$best, ]
#' best_split(aq["Temp"], aq$Ozone, minweight = 10)$cutpoint
#' plot(p)
#'
#' # An unordered factor: every division of its levels.
#' aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
#' m <- split_profile(aq["Month"], aq$Ozone, minweight = 10)
#' m[order(-m$score), ][1:3, ]
#' plot(m)
#' @export
split_profile <- function(x, y, weights = NULL, subset = NULL, select = NULL,
                          minweight = 1) {
    check_threads_option()
    cd <- if (missing(y) && is.null(weights) && inherits(x, "linsplit_node_data"))
              node_call(x, subset, select)
          else call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                         argument_name(substitute(x)), scored = FALSE)
    mw <- as_minweight(minweight)
    keep <- cd$keep
    if (length(keep) != 1L)
        fail("x must hold exactly one variable, but it has ", length(keep),
             if (is_node_data(x)) "; select one" else "")
    run_node(profile_node(cd, mw), cd)
}

# The profile of the one chosen variable at the node.
profile_node <- function(cd, mw) {
    d <- cd$data
    keep <- cd$keep
    # The node's data in increasing case order, as the search on the node
    # sums them.
    cases <- if (!is.null(cd$cases)) as_subset(cd$cases, .subset2(d, "n"), "x")
    check_node(d, cases, keep, tests = FALSE)
    if (!is.null(.subset2(d, "block")))
        fail("block is not taken by split_profile(), whose scores are those of the unblocked ",
             "search; best_split() searches with blocks")
    w_all <- .subset2(d, "weights")
    if (is.double(w_all)) {
        k <- which(w_all != round(w_all) | w_all > int_max)[1L]
        fail("weights must be whole numbers for split_profile(), but case ", k, " has weight ",
             format(w_all[k], digits = 15), "; best_split() searches other weights")
    }
    nv <- node_variable(d, cases, keep, 16L, "a profile lists every division of at most 16 levels")
    # The profile has no form on a node's cases: it takes the node's data.
    v <- nv$v
    m <- .subset2(d, "y_search")
    w <- .subset2(d, "weights")
    if (!is.null(cases)) {
        v <- node_values(v, cases)
        m <- m[cases, , drop = FALSE]
        w <- w[cases]
    }
    kind <- nv$kind
    raw <- .Call(R_split_profile, v, m, w, mw)
    if (kind == "factor") {
        lev <- .subset2(d, "levels")[[keep]]
        K <- length(lev)
        divisions <- seq_along(raw[[1L]])
        # Division d puts level l (l > 1) on the right when bit l - 2 of d is set.
        right_of <- function(d) c(FALSE, bitwAnd(d, 2^(seq_len(K - 1L) - 1L)) > 0)
        sides <- lapply(divisions, right_of)
        out <- data.frame(
            left = vapply(sides, function(r) paste(lev[!r], collapse = ", "), ""),
            right = vapply(sides, function(r) paste(lev[r], collapse = ", "), ""),
            score = raw[[2L]], right_weight = raw[[1L]],
            best = divisions %in% raw[[3L]], stringsAsFactors = FALSE)
    } else {
        cut <- raw[[1L]]
        cl <- .subset2(d, "classes")[[keep]]
        if (kind == "logical") cut <- as.logical(cut)
        else if (!is.null(cl)) attributes(cut) <- cl
        out <- data.frame(cutpoint = seq_along(raw[[1L]]), score = raw[[3L]],
                          left_weight = raw[[2L]], best = seq_along(raw[[1L]]) %in% raw[[4L]])
        out$cutpoint <- cut
    }
    structure(out, class = c("linsplit_profile", "data.frame"), variable = .subset2(d, "names")[keep], kind = kind,
              minweight = mw, total_weight = nv$total)
}

# A variable's values at the node's cases, with what makes them a factor.
node_values <- function(v, cases) {
    out <- .subset(v, cases)
    at <- attributes(v)
    if (!is.null(at)) attributes(out) <- at[intersect(names(at), c("levels", "class", "scores"))]
    out
}

#' @rdname split_profile
#' @importFrom graphics abline box dotchart legend lines par plot plot.new points rect title
#' @param top for an unordered factor, how many of the best divisions to
#'   show.
#' @param ... passed on to the plotting function (\code{plot()} or
#'   \code{dotchart()}).
#' @export
plot.linsplit_profile <- function(x, top = 20, ...) {
    kind <- attr(x, "kind")
    name <- attr(x, "variable")
    mw <- attr(x, "minweight")
    if (is.null(kind) || is.null(name) || is.null(mw))
        fail("x must be a result of split_profile(), not a changed copy of one")
    if (!is.numeric(top) || length(top) != 1L || is.na(top) || top < 1)
        fail("top must be a whole number of at least 1, not ", describe(top))
    scored <- x[!is.na(x$score), , drop = FALSE]
    if (kind == "factor") {
        if (!nrow(scored)) {
            plot.new()
            title(main = sprintf("No admissible division of '%s'", name))
            return(invisible(x))
        }
        o <- order(scored$score, decreasing = TRUE)[seq_len(min(top, nrow(scored)))]
        shown <- scored[rev(o), , drop = FALSE]
        labels <- sprintf("{%s} | {%s}", shown$left, shown$right)
        dotchart(shown$score, labels = labels, pch = ifelse(shown$best, 19, 1),
                 xlab = "score (maximum absolute standardised statistic)",
                 main = sprintf("Best divisions of '%s' (minweight %d)", name, mw), ...)
        return(invisible(x))
    }
    cut <- as.vector(unclass(x$cutpoint))
    if (!length(cut)) {
        plot.new()
        title(main = sprintf("No split of '%s'", name))
        return(invisible(x))
    }
    # Room above the curve for the legend, so that it covers no score.
    top <- max(c(1, scored$score))
    ylim <- c(0, top * 1.3)
    xlab <- if (kind == "logical") sprintf("%s (FALSE goes left, TRUE right)", name)
            else sprintf("cut point of %s (cases <= cut go left)", name)
    plot(cut, ifelse(is.na(x$score), NA, x$score), type = "n", ylim = ylim, xlab = xlab,
         ylab = "score (maximum absolute standardised statistic)",
         main = sprintf("Split profile of '%s' (minweight %d)", name, mw), ...)
    # Cut points at which the search scores nothing: shaded.
    out <- is.na(x$score)
    if (any(out)) {
        runs <- rle(out)
        ends <- cumsum(runs$lengths)
        starts <- ends - runs$lengths + 1L
        step <- if (length(cut) > 1L) diff(range(cut)) / (length(cut) - 1) / 2 else 0.5
        for (r in which(runs$values))
            rect(cut[starts[r]] - step, par("usr")[3], cut[ends[r]] + step, par("usr")[4],
                 col = "grey90", border = NA)
        box()
    }
    lines(cut, x$score, type = "s")
    b <- which(x$best)
    if (length(b)) {
        points(cut[b], x$score[b], pch = 19, col = "red")
        abline(v = cut[b], lty = 2, col = "red")
    }
    # The legend names what is drawn, and only that.
    drawn <- c(length(b) > 0L, any(out))
    if (any(drawn))
        legend("top", bty = "n", cex = 0.8, horiz = TRUE,
               legend = c("best cut point", "not admissible (minweight)")[drawn],
               pch = c(19, 15)[drawn], col = c("red", "grey90")[drawn])
    invisible(x)
}
