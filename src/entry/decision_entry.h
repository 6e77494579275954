/*
 * The layout of the decision mode's result (decision_entry.cpp, where
 * R_LinstatTest_decide lays it out), for those that read it: the rows of a
 * variable's column and the entries of the node's decision.
 */
#ifndef LINSPLIT_ENTRY_DECISION_ENTRY_H
#define LINSPLIT_ENTRY_DECISION_ENTRY_H

#include "record_tests.h"

namespace linsplit {

// A variable's column: the test_rows of its test (statistic, df, p-value,
// error, log p), then the logs of the bounds of its p-value and what is
// known of it (a PvalueKnown).
enum DecisionRow : int {
    row_log_lower = test_rows,
    row_log_upper,
    row_known,
    decision_rows // the rows of the matrix
};

// The node's decision, a double vector of decision_length.
enum DecisionEntry : int {
    at_variable,     // the chosen variable's position in x (from 1), NA for none
    at_split,        // 1 when the node splits, else 0
    at_settled,      // 1 when the choice is settled
    at_p,            // the chosen adjusted p-value (NA where not formed)
    at_log_p,        // its log
    at_log_lower,    // the logs of its bounds
    at_log_upper,    //
    at_formed,       // the p-values formed in full
    at_integrated,   // of them, by the integration
    decision_length, // the entries of the vector
};

} // namespace linsplit

#endif
