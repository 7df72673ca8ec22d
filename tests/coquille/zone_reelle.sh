#!/usr/bin/env bash
# The real program on a private X server and session bus with the stand-in notification-area
# host and settings portal: the tray shows its menu, the window opens in the dark look, and
# "Quitter Vartel" in the menu ends the program with code 0 and takes the icon away.
# Run on a private bus (tests/essais/bus_prive.sh): zone_reelle.sh VARTEL HOTE PORTAIL
set -euo pipefail
programme=$1 hote=$2 portail=$3
bus=$DBUS_SESSION_BUS_ADDRESS
budget_attentes=70  # its TIMEOUT is 90 s
. "$(dirname "$0")/bureau_prive.sh"
export DBUS_SESSION_BUS_ADDRESS=$bus
programme=$(copie_installee "$programme")

"$hote" "$travail/hote" &
pids+=($!)
"$portail" 1 --pret "$travail/portail" &
pids+=($!)
attendre '[[ -s $travail/portail && $(cat "$travail/hote" 2>/dev/null) == pret ]]' "stand-ins absents"

"$programme" --journal 2>"$travail/erreurs" &
vartel=$!
pids+=($vartel)
attendre 'grep -q "^19|standard|Quitter Vartel|1$" "$travail/hote"' "pas de menu dans la zone de notification"
grep -q '^1|standard|État : déconnecté|0$' "$travail/hote" || { echo "ligne d'état absente" >&2; exit 1; }

attendre 'xdotool search --name "^Vartel - Journal d.apprentissage$" >/dev/null 2>&1' "pas de fenêtre"
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
sleep 0.3
import -window "$fenetre" "$travail/capture.png"
fond=$(convert "$travail/capture.png" -format '%[pixel:p{3,3}]' info:)
[[ $fond == "srgb(14,22,34)" ]] || { echo "fond $fond au lieu du fond sombre" >&2; exit 1; }
[[ -n ${VARTEL_CAPTURES:-} ]] && cp "$travail/capture.png" "$VARTEL_CAPTURES/zone-reelle-sombre.png"

dbus-send --session --print-reply --reply-timeout=10000 --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
  org.vartel.EssaiHote.Cliquer int32:19 >/dev/null
attendre '! kill -0 "$vartel" 2>/dev/null' "la fin du programme après « Quitter Vartel »" 10
code=0
wait "$vartel" || code=$?
[[ $code == 0 ]] || { echo "code de sortie $code" >&2; cat "$travail/erreurs" >&2; exit 1; }
attendre '[[ $(cat "$travail/hote") == parti ]]' "l'icône est restée"
echo "zone réelle : ok"
