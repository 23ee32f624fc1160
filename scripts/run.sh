#!/usr/bin/env bash
# Installs what is missing, builds, and starts VelCounter together with a
# try-out web space on this machine (FTP and PHP on loopback ports, stopped
# when the program closes). --no-tryout starts the program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
tryout=1
args=()
for arg in "$@"; do
    if [ "$arg" = "--no-tryout" ]; then tryout=0; else args+=("$arg"); fi
done
scripts/setup.sh
scripts/build.sh --no-tests
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "velcounter: no display found; run this from a desktop session (or: xvfb-run -a scripts/run.sh)." >&2
    exit 1
fi
if [ "$tryout" = 1 ]; then
    exec /usr/bin/python3 build/share/velcounter/tryout.py --program build/src/app/velcounter ${args[@]+"${args[@]}"}
fi
exec build/src/app/velcounter ${args[@]+"${args[@]}"}
