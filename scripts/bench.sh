#!/usr/bin/env bash
# Builds and runs the benchmarks (the counter page under Apache, start-up, FTP
# in the window on a virtual display); prints figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake --preset default >/dev/null
cmake --build --preset default --target bench startbench pagetexts
scripts/page_bench.sh build/pagetexts
xvfb-run -a -s "-screen 0 1280x1024x24" build/startbench
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bench
