#!/usr/bin/env bash
# The real program on a private X server with a window manager: the window opens at the
# start view with its window-manager hints, a second launch hands its gesture over, and a
# screenshot of the window is not blank.
set -euo pipefail
programme=$1
budget_attentes=45  # its TIMEOUT is 60 s
. "$(dirname "$0")/bureau_prive.sh"
programme=$(copie_installee "$programme")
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
echo "fenêtre réelle : ok ($couleurs couleurs)"
