#!/usr/bin/env bash
# Installs what is missing, builds, and starts VelCounter.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "velcounter: no display found; run this from a desktop session (or: xvfb-run -a scripts/run.sh)." >&2
    exit 1
fi
exec build/src/app/velcounter "$@"
