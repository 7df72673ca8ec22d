#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program with the given arguments (none: the
# normal start, window hidden until a gesture or a second launch).
set -euo pipefail
cd "$(dirname "$0")/.."
./outils/construire.sh >/dev/null
exec build/coquille/vartel "$@"
