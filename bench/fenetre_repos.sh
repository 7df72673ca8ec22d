#!/usr/bin/env bash
# Idle cost of the running program on a private X server: percent of one core over a window
# of seconds, hidden and then shown idle, and resident memory after start.
# Usage: bench/fenetre_repos.sh build/coquille/vartel [seconds, default 20]
set -euo pipefail
programme=$1
duree=${2:-20}
. "$(dirname "$0")/../tests/coquille/bureau_prive.sh"
programme=$(copie_installee "$programme")
mkdir -p "$travail/l/brumelis/Vartel/data" && echo 1 > "$travail/l/brumelis/Vartel/data/accueil-fait"
"$programme" 2>/dev/null &
vartel=$!
pids+=($vartel)
sleep 3
tics=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$vartel/stat"; }
mesurer() {
  local a b
  a=$(cpu)
  sleep "$duree"
  b=$(cpu)
  awk -v a="$a" -v b="$b" -v t="$tics" -v d="$duree" 'BEGIN { printf "%.2f", (b - a) / t / d * 100 }'
}
echo "mémoire résidente après le départ : $(awk '/VmRSS/ {print $2, $3}' "/proc/$vartel/status")"
echo "processeur, fenêtre cachée : $(mesurer) % d'un cœur sur $duree s"
"$programme" --journal
sleep 1
echo "processeur, fenêtre affichée au repos : $(mesurer) % d'un cœur sur $duree s"
