#!/usr/bin/env bash
# Duration of the whole `--apercu` run (22 pictures, light and dark) on a private X server
# with a window manager: each run's wall time, then the best, the median and per picture.
# Usage: bench/apercu.sh build/coquille/vartel [runs, default 5]
set -euo pipefail
programme=$1
fois=${2:-5}
. "$(dirname "$0")/../tests/coquille/bureau_prive.sh"
durees=()
for i in $(seq "$fois"); do
  rm -rf "$travail/apercu"
  debut=$(date +%s%N)
  "$programme" --apercu "$travail/apercu" >/dev/null 2>"$travail/erreurs" || { cat "$travail/erreurs" >&2; exit 1; }
  fin=$(date +%s%N)
  d=$(( (fin - debut) / 1000000 ))
  durees+=("$d")
  echo "passage $i : $d ms"
done
printf '%s\n' "${durees[@]}" | sort -n | awk -v n="$fois" '
  { v[NR] = $1 }
  END {
    m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "meilleur : %d ms, médiane : %d ms, soit %.1f ms par image (22)\n", v[1], m, m / 22
  }'
echo "taille des 22 images : $(du -sk "$travail/apercu" | cut -f1) Kio"
