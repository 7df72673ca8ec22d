#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./outils/installer-dependances.sh
. outils/chemins.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTEL_MODELES_DIR="$VARTEL_CACHE_MODELES" >/dev/null
cmake --build build -j "$(nproc)"
