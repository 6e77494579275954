#!/usr/bin/env bash
# The main job on a real example: installs what is missing, builds the
# package into .rlib/, prints the statistics and best splits of the
# variables of airquality, then grows a regression, a classification and a
# survival tree with grow_tree(), prints them, predicts, and writes their
# plots to PNG files in demo-plots/ (LINSPLIT_DEMO_DIR), naming each; then
# grows a forest of Ozone with grow_forest(), prints it, its out-of-bag
# error and variable importance, and writes the importance plot there too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh
export R_LIBS="$root/.rlib${R_LIBS:+:$R_LIBS}"
Rscript tools/demo.R
