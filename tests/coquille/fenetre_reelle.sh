#!/usr/bin/env bash
# The real program on a private X server with a window manager: the window opens at the
# start view with its window-manager hints, a second launch hands its gesture over, a
# screenshot of the window is not blank, and the shown window left alone renders nothing
# while its frames still poll.
set -euo pipefail
programme=$1
budget_attentes=45  # its TIMEOUT is 60 s
. "$(dirname "$0")/bureau_prive.sh"
programme=$(copie_installee "$programme")
export VARTEL_TRACE_CADRES=$travail/trace
"$programme" --journal 2>"$travail/erreurs" &
pids+=($!)

attendre_titre "Vartel - Journal d'apprentissage"
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
proprietes=$(xprop -id "$fenetre")
grep -q '_NET_WM_WINDOW_TYPE_UTILITY' <<<"$proprietes" || { echo "pas une fenêtre utilitaire" >&2; exit 1; }
grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$proprietes" || { echo "présente dans la barre des tâches" >&2; exit 1; }

borne 20 "le second lancement" "$programme" --geste traduire
attendre_titre "Vartel - Traduction"

sleep 0.3
import -window "$fenetre" "$travail/capture.png"
couleurs=$(convert "$travail/capture.png" -format '%k' info:)
((couleurs > 2)) || { echo "capture vide ($couleurs couleurs)" >&2; exit 1; }

# Left alone: frames keep coming (every 120 ms), each one what the window already shows.
repos=0
for _ in $(seq 100); do
  repos=$(awk '/^peint /{n=0} /^inchange /{n++} END{print n+0}' "$travail/trace")
  ((repos >= 8)) && break
  sleep 0.1
done
((repos >= 8)) || { echo "au repos, cadres encore rendus :" >&2; tail -n 20 "$travail/trace" >&2; exit 1; }
echo "fenêtre réelle : ok ($couleurs couleurs, $repos cadres au repos sans rendu)"
