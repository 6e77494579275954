#' Log-rank scores of a right-censored response
#'
#' The scores by which the tests compare survival: for case \eqn{i} with time
#' \eqn{t_i} and status \eqn{\delta_i} (1 for an event, 0 for censoring),
#' \deqn{a_i = \delta_i - \hat H(t_i),}{a_i = delta_i - H(t_i),} where
#' \eqn{\hat H}{H} is the Nelson-Aalen estimate of the cumulative hazard,
#' \deqn{\hat H(t) = \sum_{s \le t} \frac{d(s)}{r(s)},}{H(t) = sum over event
#' times s <= t of d(s) / r(s),} with \eqn{d(s)} the weight of the events at
#' time \eqn{s} and \eqn{r(s)} the weight of the cases still at risk (time at
#' least \eqn{s}).  Tied times share one step of \eqn{\hat H}{H} (the
#' log-rank scores for ties), so cases with equal times and status have
#' equal scores.  Under the case weights the scores sum to zero.
#'
#' @param time the times, a numeric vector without missing values.
#' @param status the status at each time: 1 or \code{TRUE} for an event, 0 or
#'   \code{FALSE} for a censored time.
#' @param weights case weights (non-negative), or \code{NULL} for 1 each.
#' @return A double vector of scores, one per case.
#' @examples
#' logrank_scores(c(1, 2, 2, 3, 5), c(1, 1, 0, 1, 0))
#' @export
logrank_scores <- function(time, status, weights = NULL) {
    n <- length(time)
    if (!is.numeric(time) || anyNA(time))
        stop("logrank_scores: time must be a numeric vector without missing values",
             call. = FALSE)
    status <- as.numeric(status)
    if (length(status) != n || anyNA(status) || any(status != 0 & status != 1))
        stop("logrank_scores: status must hold 0 or 1 for each time", call. = FALSE)
    w <- if (is.null(weights)) rep.int(1, n) else as.numeric(weights)
    if (length(w) != n || anyNA(w) || any(w < 0))
        stop("logrank_scores: weights must be non-negative, one per time", call. = FALSE)
    if (n == 0L) return(double(0))
    # The distinct times in increasing order; the weight of the events at
    # each, and of the cases at risk (time at least that one).
    u <- sort(unique(time))
    at <- match(time, u)
    events <- tabulate_weights(at, w * status, length(u))
    leaving <- tabulate_weights(at, w, length(u))
    risk <- rev(cumsum(rev(leaving)))
    hazard <- cumsum(ifelse(risk > 0, events / risk, 0))
    status - hazard[at]
}

# The sum of w over each value 1..k of the codes at.
tabulate_weights <- function(at, w, k) {
    s <- rowsum(w, at, reorder = TRUE)
    out <- double(k)
    out[as.integer(rownames(s))] <- s[, 1L]
    out
}
