#!/usr/bin/env bash
# Takes the README's pictures of the four pages on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake --preset default >/dev/null
cmake --build --preset default --target screenshots
xvfb-run -a -s "-screen 0 1024x768x24" build/screenshots docs/screenshots
