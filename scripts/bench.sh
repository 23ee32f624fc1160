#!/usr/bin/env bash
# Builds and runs the FTP benchmark on a virtual display; prints figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target bench startbench
xvfb-run -a -s "-screen 0 1280x1024x24" build/startbench
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bench
