#!/usr/bin/env bash
# The real program on a private X server against the stand-in account service. Signed in
# through an access code: the account view once loaded (top, then scrolled to its end), the
# welcome view before and after the consent (Enter). Then, restarted signed out: the
# welcome's sign-in step and the signed-out account view. Each photograph goes into the
# folder given, has the view's size and is not blank.
#   fenetre_compte.sh PROGRAMME SERVEUR_COMPTE DOSSIER clair
#   bus_prive.sh fenetre_compte.sh PROGRAMME SERVEUR_COMPTE DOSSIER sombre SERVEUR_PORTAIL
# The dark look comes from the stand-in settings portal on the session bus.
set -euo pipefail
programme=$1
serveur=$2
captures=$3
theme=$4
bus=${DBUS_SESSION_BUS_ADDRESS:-}
budget_attentes=70  # its TIMEOUT is 90 s
. "$(dirname "$0")/bureau_prive.sh"
programme=$(copie_installee "$programme")
mkdir -p "$captures"
if [[ $theme == sombre ]]; then
  export DBUS_SESSION_BUS_ADDRESS=$bus
  "$5" 1 --pret "$travail/portail" &
  pids+=($!)
  attendre '[[ -s $travail/portail ]]' "le portail de réglages" 5
fi

mkfifo "$travail/entree_serveur"
"$serveur" <"$travail/entree_serveur" >"$travail/adresse" &
pids+=($!)
exec 4>"$travail/entree_serveur"
attendre '[[ -s $travail/adresse ]]' "l'adresse du service de compte" 5
export VARTEL_API_URL=$(head -n1 "$travail/adresse")
export VARTEL_ACCESS_CODE=jeton-camille
export VARTEL_ADRESSE_DEPOT=$travail/adresses

xdotool mousemove 0 0
"$programme" --compte 2>"$travail/erreurs" &
connecte=$!
pids+=($connecte)

# The window's picture, checked for its size and for more than a flat fill; a slow desktop
# gets a few seconds to apply the view's size.
photo_juste() {
  local fenetre
  fenetre=$(xdotool search --name "^Vartel - " | head -n1)
  import -window "$fenetre" "$captures/$1.png"
  couleurs=$(convert "$captures/$1.png" -format '%k' info:)
  dimensions=$(identify -format '%wx%h' "$captures/$1.png")
  ((couleurs > 16)) && [[ $dimensions == "$2" ]]
}
photographier() {
  local couleurs="" dimensions=""
  attendre "photo_juste $1 $2" "la photographie $1 à $2 et non unie" 5 ||
    { echo "$1 : $dimensions au lieu de $2, $couleurs couleurs" >&2; exit 1; }
}

attendre_titre "Vartel - Compte"
sleep 1.5  # the account's load, then a few frames
photographier compte-$theme 540x640
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
xdotool mousemove --window "$fenetre" 270 300 click --repeat 12 --delay 30 5 mousemove 0 0
sleep 0.5
photographier compte-bas-$theme 540x640

borne 20 "le second lancement" "$programme" --accueil
attendre_titre "Vartel - Bienvenue"
sleep 0.6
photographier accueil-$theme 580x520
xdotool key Return
sleep 0.6
photographier accueil-accepte-$theme 580x520

kill "$connecte"
attendre '! kill -0 "$connecte" 2>/dev/null' "la fin du programme connecté" 10
wait "$connecte" 2>/dev/null || true
unset VARTEL_ACCESS_CODE
"$programme" --accueil 2>>"$travail/erreurs" &
pids+=($!)
attendre_titre "Vartel - Bienvenue"
sleep 0.6
xdotool key Return
sleep 0.6
photographier accueil-connexion-$theme 580x520
# "Continuer avec mon e-mail", where the photograph above shows it: the browser sign-in waits.
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
xdotool mousemove --window "$fenetre" 260 270 sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 sleep 0.2 mousemove 0 0
sleep 0.6
photographier accueil-attente-$theme 580x520
borne 20 "le second lancement" "$programme" --compte
attendre_titre "Vartel - Compte"
sleep 0.6
photographier compte-deconnecte-$theme 540x640
echo "compte et accueil photographiés dans $captures"
