# Helpers shared by run.R and compare.R.

# serialize() version 2 writes every double bit for bit (NaN payloads and
# signed zeros included) and no session-dependent header.
value_bytes <- function(v) serialize(v, NULL, version = 2L)

md5_of <- function(bytes) {
    f <- tempfile()
    on.exit(unlink(f))
    writeBin(bytes, f)
    unname(tools::md5sum(f))
}

# An output whose value serializes to more than keep bytes keeps, instead
# of the value, its digest and a short description; when the value holds a
# NaN, also the digest of the value with every NaN made R's NaN, so that a
# difference in the bits of NaNs alone can be told from others.
digest_long_value <- function(out, keep) {
    if (is.null(out$value)) return(out)
    bytes <- value_bytes(out$value)
    if (length(bytes) <= keep) return(out)
    out$digest <- list(md5 = md5_of(bytes), bytes = length(bytes),
                       about = describe_value(out$value, width = 120L))
    if (has_nan(out$value)) out$digest$nan_md5 <- md5_of(value_bytes(plain_nans(out$value)))
    out$value <- NULL
    out
}

has_nan <- function(v) {
    if (is.list(v)) any(vapply(v, has_nan, NA))
    else is.double(v) && anyNA(v)
}

# The value with every NaN (R's NA among them) replaced by R's NaN.
plain_nans <- function(v) {
    if (is.list(v)) {
        for (k in seq_along(v)) v[k] <- list(plain_nans(v[[k]]))
    } else if (is.double(v)) {
        v[is.na(v)] <- NaN
    }
    v
}

# A double as C's %a prints it, and R's NA and other NaNs by their bits.
hex_double <- function(v) {
    out <- sprintf("%a", v)
    nan <- is.nan(v) | is.na(v)
    if (any(nan)) {
        bits <- vapply(v[nan], function(d) {
            paste(rev(as.character(writeBin(d, raw(), endian = "little"))), collapse = "")
        }, "")
        out[nan] <- paste0(ifelse(is.na(v[nan]) & !is.nan(v[nan]), "NA", "NaN"), "[", bits, "]")
    }
    out
}

# A one-line description of a value, exact in what it shows.
describe_value <- function(v, width = 300L) {
    d <- describe_rec(v, 0L)
    if (nchar(d) > width) paste0(substr(d, 1L, width), "...") else d
}

describe_rec <- function(v, depth) {
    at <- attributes(v)
    head_of <- function(x, k = 6L) {
        s <- if (is.double(x)) hex_double(x[seq_len(min(length(x), k))])
             else if (is.character(x)) encodeString(x[seq_len(min(length(x), k))], quote = '"')
             else as.character(x[seq_len(min(length(x), k))])
        paste0(paste(s, collapse = " "), if (length(x) > k) " ..." else "")
    }
    body <- if (is.list(v)) {
        if (depth > 3L) sprintf("list(%d)", length(v))
        else paste0("list(", paste(vapply(seq_along(v), function(k) {
            nm <- names(v)[k]
            paste0(if (!is.null(nm) && nzchar(nm)) paste0(nm, "=") else "",
                   describe_rec(v[[k]], depth + 1L))
        }, ""), collapse = ", "), ")")
    } else if (is.null(v)) {
        "NULL"
    } else if (is.atomic(v)) {
        sprintf("%s[%d]{%s}", typeof(v), length(v), head_of(v))
    } else {
        typeof(v)
    }
    extra <- setdiff(names(at), "names")
    if (length(extra) && depth <= 3L)
        body <- paste0(body, " @", paste(vapply(extra, function(a) {
            paste0(a, "=", describe_rec(at[[a]], 4L))
        }, ""), collapse = " @"))
    body
}
