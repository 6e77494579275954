#' Plot a tree grown by \code{grow_tree()}
#'
#' Draws the tree in base graphics: each inner node as its variable and
#' adjusted p-value, each edge labelled with its side of the split, and each
#' leaf with its number, its weight and a picture of its response: a bar of
#' its class shares (a factor response), a box plot of its responses (a
#' numeric one, of the first column of a matrix), or its Kaplan-Meier curve
#' (a survival response).
#'
#' @param x a tree from \code{\link{grow_tree}}.
#' @param main a title.
#' @param digits significant digits of the labels.
#' @param col colours of the classes (a factor response).
#' @param max_leaves the most leaves drawn: a larger tree is drawn down to
#'   the greatest depth at which it shows no more, its deeper subtrees each
#'   drawn as one leaf (marked "+").
#' @param ... further graphical parameters for \code{plot.window}.
#' @return \code{x}, invisibly.
#' @examples
#' plot(grow_tree(Species ~ ., data = iris))
#' plot(grow_tree(Ozone ~ ., data = airquality))
#' @export
plot.linsplit_tree <- function(x, main = NULL, digits = 3L, col = NULL, max_leaves = 32L, ...) {
    nd <- x$nodes
    shown <- shown_depth(nd, max_leaves)
    keep <- nd$depth <= shown
    cut_off <- keep & !is.na(nd$left) & nd$depth == shown
    # The rows drawn, renumbered; a cut-off subtree is drawn as its root.
    rows <- which(keep)
    nd <- nd[rows, , drop = FALSE]
    at <- match(c(nd$left, nd$right), rows)
    nd$left <- at[seq_along(rows)]
    nd$right <- at[length(rows) + seq_along(rows)]
    nd$left[cut_off[rows]] <- NA
    nd$right[cut_off[rows]] <- NA
    nn <- nrow(nd)
    leaf <- is.na(nd$left)
    # Leaves side by side in depth-first order; an inner node above the
    # middle of its children.
    xs <- double(nn)
    xs[leaf] <- seq_len(sum(leaf))
    for (i in rev(which(!leaf))) xs[i] <- (xs[nd$left[i]] + xs[nd$right[i]]) / 2
    ys <- -nd$depth
    maxd <- max(nd$depth)
    old <- graphics::par(mar = c(0.5, 0.5, if (is.null(main)) 0.5 else 2.5, 0.5))
    on.exit(graphics::par(old))
    graphics::plot.new()
    graphics::plot.window(xlim = c(0.4, sum(leaf) + 0.6), ylim = c(-maxd - 1, 0.4), ...)
    if (!is.null(main)) graphics::title(main)
    cex <- min(1, 8 / max(8, sum(leaf)))
    for (i in which(!leaf)) for (k in c(nd$left[i], nd$right[i])) {
        graphics::segments(xs[i], ys[i] - 0.15, xs[k], ys[k] + 0.2, col = "grey40")
        graphics::text((xs[i] + xs[k]) / 2, (ys[i] + ys[k]) / 2,
                       split_label(x, rows[k], digits), cex = 0.8 * cex, col = "grey20")
    }
    for (i in which(!leaf)) {
        lab <- sprintf("%s\np %s", nd$variable[i], format_p(nd$p.value[i], digits))
        graphics::text(xs[i], ys[i], lab, cex = cex, font = 2)
    }
    kind <- x$response$kind
    classes <- if (kind %in% c("class", "ordinal")) x$response$levels
    if (is.null(col) && length(classes)) col <- grDevices::hcl.colors(length(classes), "Set 2")
    for (i in which(leaf)) {
        graphics::text(xs[i], ys[i] + 0.1, sprintf("%d%s: n = %s", rows[i],
                                                   if (cut_off[rows[i]]) "+" else "",
                                                   format(nd$weight[i])), cex = 0.8 * cex)
        box <- c(xs[i] - 0.4, ys[i] - 0.8, xs[i] + 0.4, ys[i] - 0.05)
        graphics::rect(box[1], box[2], box[3], box[4], border = "grey60")
        leaf_picture(x, rows[i], kind, box, col)
    }
    if (length(classes))
        graphics::legend("topright", legend = classes, fill = col, bty = "n", cex = 0.8 * cex)
    invisible(x)
}

# The greatest depth down to which the tree shows at most max_leaves
# leaves (nodes at that depth counting as leaves), and at least 1.
shown_depth <- function(nd, max_leaves) {
    for (d in seq_len(max(nd$depth))) {
        visible <- sum(nd$depth < d & is.na(nd$left)) + sum(nd$depth == d)
        if (visible > max_leaves) return(max(1L, d - 1L))
    }
    max(nd$depth)
}

# The picture of node i's response (of its subtree's cases) inside box
# (x0, y0, x1, y1).
leaf_picture <- function(x, i, kind, box, col) {
    cases <- x$where >= i & x$where < i + x$nodes$rows[i]
    if (kind %in% c("class", "ordinal")) {
        share <- x$fit$means[i, ]
        share[is.na(share)] <- 0
        edges <- box[2] + (box[4] - box[2]) * c(0, cumsum(share))
        graphics::rect(box[1] + 0.1, edges[-length(edges)], box[3] - 0.1, edges[-1L], col = col,
                       border = NA)
    } else if (kind == "survival") {
        km <- x$fit$curves[[i]]
        tmax <- max(x$response$time)
        tx <- box[1] + (box[3] - box[1]) * c(0, km$time, tmax) / tmax
        sy <- box[2] + (box[4] - box[2]) * c(1, km$surv, km$surv[length(km$surv)])
        graphics::lines(tx, sy, type = "s")
    } else {
        yall <- as.matrix(x$response$y)[, 1L]
        rng <- range(yall, finite = TRUE)
        v <- yall[cases]
        if (!length(v) || diff(rng) == 0) return(invisible())
        q <- stats::quantile(v, c(0, 0.25, 0.5, 0.75, 1), names = FALSE)
        sy <- box[2] + (box[4] - box[2]) * (q - rng[1]) / diff(rng)
        mid <- (box[1] + box[3]) / 2
        graphics::rect(mid - 0.15, sy[2], mid + 0.15, sy[4], col = "grey85")
        graphics::segments(mid - 0.15, sy[3], mid + 0.15, sy[3], lwd = 2)
        graphics::segments(mid, sy[1], mid, sy[2])
        graphics::segments(mid, sy[4], mid, sy[5])
    }
    invisible()
}
