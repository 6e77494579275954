#!/usr/bin/env bash
# The main job on a real example: installs what is missing, builds the
# package into .rlib/, and prints the statistics and best splits of the
# variables of airquality.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh
R_LIBS="$root/.rlib${R_LIBS:+:$R_LIBS}" Rscript tools/demo.R
