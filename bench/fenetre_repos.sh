#!/usr/bin/env bash
# Idle cost of the running program on a private X server: percent of one core over a window
# of seconds, hidden, shown idle (the journal, then the settings), and while the pointer
# moves over the shown window (a hundred moves a second); the frames rendered in each window
# (VARTEL_TRACE_CADRES), and resident memory after start; last, from the build tree's
# bench_corps_gestes, the cost of one frame over a 2 MB answer.
# Usage: bench/fenetre_repos.sh build/coquille/vartel [seconds, default 20] [Xft.dpi, default 96]
set -euo pipefail
programme=$1
duree=${2:-20}
dpi=${3:-96}
. "$(dirname "$0")/../tests/coquille/bureau_prive.sh"
# The desktop's scale (dpi / 96), read by the program when it starts.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
programme=$(copie_installee "$programme")
mkdir -p "$travail/l/brumelis/Vartel/data" && echo 1 > "$travail/l/brumelis/Vartel/data/accueil-fait"
export VARTEL_TRACE_CADRES=$travail/trace
"$programme" 2>/dev/null &
vartel=$!
pids+=($vartel)
sleep 6  # past the start-up work
# Time on a core, from each thread's schedstat (exact, where the tick counts of
# /proc/PID/stat only sample), as the sum of each thread's growth over the window; a thread
# born during the window counts whole.
cpu() { for t in /proc/$vartel/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"; done | sort; }
peints() { grep -c '^peint ' "$travail/trace" || true; }
cadres() { grep -c '^cadre ' "$travail/trace" || true; }
mesurer() {
  cpu > "$travail/avant"
  local avant_peints avant_cadres
  avant_peints=$(peints)
  avant_cadres=$(cadres)
  sleep "$duree"
  cpu > "$travail/apres"
  join -a 2 "$travail/avant" "$travail/apres" |
    awk -v d="$duree" '{ s += (NF == 3 ? $3 - $2 : $2) } END { printf "%.2f", s / 1e9 / d * 100 }'
  echo " % d'un cœur sur $duree s, $(( $(cadres) - avant_cadres )) cadres dont $(( $(peints) - avant_peints )) rendus"
}
# Moves the pointer to and fro over the window until killed.
agiter() {
  local f=$1
  while :; do
    for x in $(seq 20 8 300); do xdotool mousemove --window "$f" "$x" $((x / 2 + 40)) 2>/dev/null; sleep 0.01; done
  done
}
echo "mémoire résidente après le départ : $(awk '/VmRSS/ {print $2, $3}' "/proc/$vartel/status")"
echo "processeur, fenêtre cachée : $(mesurer)"
"$programme" --journal
sleep 1
echo "processeur, journal affiché au repos : $(mesurer)"
"$programme" --reglages
sleep 1
echo "processeur, réglages affichés au repos : $(mesurer)"
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
agiter "$fenetre" &
agitateur=$!
pids+=($agitateur)
echo "processeur, pointeur en mouvement sur les réglages : $(mesurer)"
kill "$agitateur"
corps=$(dirname "$1")/../bench/ecrans/bench_corps_gestes
if [[ -x $corps ]]; then
  "$corps" | grep '2 Mo' | sed 's/^/cadre sans disposition, /'
fi
