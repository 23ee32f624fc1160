#!/usr/bin/env bash
# Configures and builds into build/ (warnings are errors when CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
