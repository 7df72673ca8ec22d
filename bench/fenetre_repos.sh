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
sleep 6  # past the start-up work
# Time on a core, from each thread's schedstat (exact, where the tick counts of
# /proc/PID/stat only sample), as the sum of each thread's growth over the window; a thread
# born during the window counts whole.
cpu() { for t in /proc/$vartel/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"; done | sort; }
mesurer() {
  cpu > "$travail/avant"
  sleep "$duree"
  cpu > "$travail/apres"
  join -a 2 "$travail/avant" "$travail/apres" |
    awk -v d="$duree" '{ s += (NF == 3 ? $3 - $2 : $2) } END { printf "%.2f", s / 1e9 / d * 100 }'
}
echo "mémoire résidente après le départ : $(awk '/VmRSS/ {print $2, $3}' "/proc/$vartel/status")"
echo "processeur, fenêtre cachée : $(mesurer) % d'un cœur sur $duree s"
"$programme" --journal
sleep 1
echo "processeur, fenêtre affichée au repos : $(mesurer) % d'un cœur sur $duree s"
