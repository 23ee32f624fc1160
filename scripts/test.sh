#!/usr/bin/env bash
# Installs what is missing, checks the C++ format, builds, and runs every
# test; the window and browser tests run on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/check-format.sh
scripts/build.sh
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default "$@"
