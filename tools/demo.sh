#!/usr/bin/env bash
# The main job on a real example: installs what is missing, builds the
# package into .rlib/, prints the statistics and best splits of the
# variables of airquality, then grows small trees on airquality and iris
# with the two entry points.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh
export R_LIBS="$root/.rlib${R_LIBS:+:$R_LIBS}"
Rscript tools/demo.R
Rscript inst/examples/tree.R
