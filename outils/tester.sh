#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual X server).
set -euo pipefail
cd "$(dirname "$0")/.."
./outils/construire.sh
cd build
# Test programs run side by side: OpenMP workers must not spin while they wait.
export OMP_WAIT_POLICY=passive
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" --timeout 600
