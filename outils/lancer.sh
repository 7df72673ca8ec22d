#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program with the given arguments.
# Without arguments it shows what runs today: the local text reading of a rendered PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
./outils/construire.sh >/dev/null
if (($# == 0)); then
  demo=$(mktemp --suffix=.png)
  trap 'rm -f "$demo"' EXIT
  convert -size 900x200 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 36 \
    -annotate +40+110 'Bonjour, voici Vartel.' "$demo"
  echo "vartel --lire-image $demo (image de démonstration « Bonjour, voici Vartel. ») :" >&2
  build/coquille/vartel --lire-image "$demo"
else
  exec build/coquille/vartel "$@"
fi
