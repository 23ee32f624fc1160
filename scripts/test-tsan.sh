#!/usr/bin/env bash
# Builds the tests that use the FTP worker thread and curl's threads (FTP,
# FTPS, SFTP, the page check) with ThreadSanitizer into build-tsan/ and runs
# them; the first report fails the run. The window's tests are left out: Qt's
# own threads (D-Bus, the GLib event loop) hand data over under locks that a
# Qt built without the sanitizer does not show it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake --preset tsan >/dev/null
cmake --build --preset tsan
exec ctest --preset tsan "$@"
