/*
 * The one way out of the entry layer for its errors.  Every R error that
 * the library raises of its own leaves through fail() or one of the
 * helpers below, which word the messages that the interface fixes; no
 * other code calls Rf_error.
 *
 * An R error is a longjmp: it runs no C++ destructor.  So nothing here may
 * be called while a C++ object that owns memory is alive.  Scratch memory
 * comes from R's transient stack (R_alloc), which R itself unwinds when an
 * error ends the .Call.
 */
#ifndef LINSPLIT_ENTRY_ERRORS_H
#define LINSPLIT_ENTRY_ERRORS_H

#include <linsplit.h>

#include <cstddef>

namespace linsplit {

// Raises the message made by fmt and its arguments (printf's rules).
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Raises a message as it stands (an empty one too).
[[noreturn]] void fail_with(const char *message);

// fn has been refused working memory of `bytes`: an error of class
// "linsplit_no_memory" (then "error", "condition"), so that the R
// functions can tell it from every other error without reading its words.
[[noreturn]] void fail_no_memory(const char *fn, std::size_t bytes);

// "fn: sum of weights is less than one", the count doubles of ans set to 0
// first, as C_ExpInf and C_CovInf leave their results.
[[noreturn]] void fail_light_weights(const char *fn, double *ans, std::size_t count);

// The same error of C_ExpInf, which the searches raise, as the interface
// has them, for weights too light for the moments of y (q doubles of
// expInf set to 0).
[[noreturn]] void fail_light_weights(double *expInf, int q);

// The fixed messages of the full record's interface ("R_ExpCovLinstat:
// ..."), and of a factor's scores.
[[noreturn]] void fail_record_rows(int rows);
[[noreturn]] void fail_record_weights(int n);
[[noreturn]] void fail_scores();

// A level code outside 1..K (or missing) of `who` at case number `at`.
[[noreturn]] void fail_bad_code(const char *fn, const char *who, int code, int at, int K);

} // namespace linsplit

#endif
