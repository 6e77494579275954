# Compares outputs with the saved ones.
#
#   Rscript compare.R EXPECTED.rds GOT.rds EXPECTED-native.txt GOT-native.txt RENAMES.tsv
#
# Every output must be the saved one: values identical bit for bit
# (identical() with num.eq = FALSE and single.NA = FALSE), digests equal,
# error messages and warnings equal as strings.  A differing error message
# passes when a rule of RENAMES turns the saved message into the new one.
# Prints each difference and a summary; exits 1 if there is any difference.

args <- commandArgs(trailingOnly = TRUE)
here <- local({
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    dirname(normalizePath(sub("^--file=", "", a[1])))
})
source(file.path(here, "common.R"))

read_renames <- function(file) {
    lines <- readLines(file, warn = FALSE)
    lines <- lines[!grepl("^#", lines) & nzchar(trimws(lines))]
    parts <- strsplit(lines, "\t", fixed = TRUE)
    if (!length(parts)) return(data.frame(from = character(0), to = character(0), used = integer(0)))
    bad <- vapply(parts, length, 1L) != 2L
    if (any(bad)) stop("compare: a rule of ", file, " is not two fields separated by a tab: ",
                       lines[bad][1])
    data.frame(from = vapply(parts, `[`, "", 1L), to = vapply(parts, `[`, "", 2L),
               used = 0L, stringsAsFactors = FALSE)
}

renames <- read_renames(args[5])

# Whether a rule turns the saved message into the new one (and counts it).
renamed <- function(expected, got) {
    for (k in seq_len(nrow(renames))) {
        if (!grepl(renames$from[k], expected, perl = TRUE)) next
        if (identical(sub(renames$from[k], renames$to[k], expected, perl = TRUE), got)) {
            renames$used[k] <<- renames$used[k] + 1L
            return(TRUE)
        }
    }
    FALSE
}

differences <- 0L
report <- function(id, expected, got, nan_only = FALSE) {
    differences <<- differences + 1L
    cat(sprintf("DIFF %s%s\n  expected: %s\n  got:      %s\n", id,
                if (nan_only) " (only the bits of NaNs differ)" else "", expected, got))
}

# --- R-level outputs.

show_output <- function(o) {
    if (is.null(o)) return("(no such call)")
    parts <- character(0)
    if (!is.null(o$error)) parts <- c(parts, paste("error", encodeString(o$error, quote = '"')))
    if (!is.null(o$digest))
        parts <- c(parts, sprintf("value of md5 %s, %d bytes: %s", o$digest$md5, o$digest$bytes,
                                  o$digest$about))
    if ("value" %in% names(o)) parts <- c(parts, paste("value", describe_value(o$value)))
    if (!is.null(o$warnings))
        parts <- c(parts, paste("warnings", paste(encodeString(o$warnings, quote = '"'),
                                                  collapse = ", ")))
    if (!is.null(o$printed)) parts <- c(parts, sprintf("printed %d lines", length(o$printed)))
    paste(parts, collapse = "; ")
}

same_output <- function(e, g) {
    if (!identical(sort(names(e)), sort(names(g)))) return(FALSE)
    for (k in names(e)) {
        ok <- if (k == "error") identical(e$error, g$error) || renamed(e$error, g$error)
              else identical(e[[k]], g[[k]], num.eq = FALSE, single.NA = FALSE,
                             attrib.as.set = FALSE)
        if (!ok) return(FALSE)
    }
    TRUE
}

# Whether two outputs that differ are the same but for the bits of NaNs.
nan_only <- function(e, g) {
    if (!is.null(e$digest) && !is.null(g$digest))
        return(!is.null(e$digest$nan_md5) && identical(e$digest$nan_md5, g$digest$nan_md5))
    "value" %in% names(e) && "value" %in% names(g) &&
        identical(plain_nans(e$value), plain_nans(g$value), num.eq = FALSE)
}

expected <- readRDS(args[1])$results
got <- readRDS(args[2])$results
ids <- union(names(expected), names(got))
at_e <- match(ids, names(expected))
at_g <- match(ids, names(got))
for (k in seq_along(ids)) {
    id <- ids[k]
    e <- if (is.na(at_e[k])) NULL else expected[[at_e[k]]]
    g <- if (is.na(at_g[k])) NULL else got[[at_g[k]]]
    if (is.null(e) || is.null(g) || !same_output(e, g)) {
        report(id, show_output(e), show_output(g), !is.null(e) && !is.null(g) && nan_only(e, g))
        # The printed forms, line by line, where they differ.
        if (!is.null(e$printed) && !is.null(g$printed) && !identical(e$printed, g$printed)) {
            d <- which(c(e$printed, rep(NA, max(0, length(g$printed) - length(e$printed)))) !=
                       c(g$printed, rep(NA, max(0, length(e$printed) - length(g$printed)))))
            if (length(d)) cat(sprintf("  printed line %d: expected %s, got %s\n", d[1],
                                       encodeString(e$printed[d[1]], quote = '"'),
                                       encodeString(g$printed[d[1]], quote = '"')))
        }
    }
}
r_calls <- length(expected)

# --- Native outputs: "id<TAB>kind<TAB>payload", kind E (error), V or H.

read_native <- function(file) {
    lines <- readLines(file, warn = FALSE)
    tab <- regexpr("\t", lines, fixed = TRUE)
    ids <- substr(lines, 1L, tab - 1L)
    rest <- substr(lines, tab + 1L, nchar(lines))
    if (anyDuplicated(ids)) stop("compare: ", file, " has a call twice: ", ids[anyDuplicated(ids)])
    structure(rest, names = ids)
}

unescape <- function(s) {
    s <- gsub("\\t", "\t", s, fixed = TRUE)
    s <- gsub("\\n", "\n", s, fixed = TRUE)
    gsub("\\\\", "\\", s, fixed = TRUE)
}

# The digest of a "H" line with NaNs made alike, or NA.
nan_digest <- function(v) {
    if (is.na(v) || !startsWith(v, "H\t") || !grepl(" nan:", v, fixed = TRUE)) return(NA)
    sub(".* nan:", "", v)
}

native_expected <- read_native(args[3])
native_got <- read_native(args[4])
native_ids <- union(names(native_expected), names(native_got))
native_expected <- native_expected[native_ids]
native_got <- native_got[native_ids]
for (k in seq_along(native_ids)) {
    id <- native_ids[k]
    e <- unname(native_expected[k])
    g <- unname(native_got[k])
    if (!is.na(e) && !is.na(g) && identical(e, g)) next
    if (!is.na(e) && !is.na(g) && startsWith(e, "E\t") && startsWith(g, "E\t") &&
        renamed(unescape(substring(e, 3L)), unescape(substring(g, 3L)))) next
    show <- function(v) if (is.na(v)) "(no such call)" else
        sub("^E\t", "error ", sub("^V\t", "value ", sub("^H\t", "value of digest ", v)))
    report(id, show(e), show(g), !is.na(nan_digest(e)) && identical(nan_digest(e), nan_digest(g)))
}

cat(sprintf("golden: %d R calls and %d native calls compared; %d differences\n", r_calls,
            length(native_expected), differences))
for (k in seq_len(nrow(renames)))
    cat(sprintf("golden: allowed rename %s -> %s used by %d calls\n",
                encodeString(renames$from[k], quote = '"'), encodeString(renames$to[k], quote = '"'),
                renames$used[k]))
quit(save = "no", status = if (differences > 0L) 1L else 0L)
