#!/usr/bin/env bash
# Runs every test of linsplit on a fresh machine: installs what is missing,
# builds the package into .rlib/, then runs each suite and prints a summary.
#
#   tools/test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh || exit 1
export R_LIBS="$root/.rlib${R_LIBS:+:$R_LIBS}"

passed=0 failed=0 failures=()
run_suite() {
    local name=$1; shift
    echo "== $name"
    local start=$SECONDS
    if "$@"; then
        passed=$((passed + 1))
        echo "== $name: ok ($((SECONDS - start)) s)"
    else
        failed=$((failed + 1))
        failures+=("$name")
        echo "== $name: FAILED ($((SECONDS - start)) s)"
    fi
}

# The summary reporter writes a line of dots per file and the failures in
# full, without the progress reporter's spinner: a log to read.
run_suite "R tests (testthat)" Rscript -e 'res <- testthat::test_dir("tests/testthat", package = "linsplit",
    load_package = "installed", reporter = testthat::SummaryReporter$new(show_praise = FALSE),
    stop_on_failure = TRUE)'
[ -f tests/native/run.sh ] && run_suite "native tests (GoogleTest)" bash tests/native/run.sh
[ -f tests/hostile/run.sh ] && run_suite "hostile inputs" bash tests/hostile/run.sh
[ -f tests/client/run.sh ] && run_suite "client package" bash tests/client/run.sh
[ -f tests/golden/run.sh ] && run_suite "saved outputs" bash tests/golden/run.sh check

[ ${#failures[@]} -gt 0 ] && printf 'failed suite: %s\n' "${failures[@]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
