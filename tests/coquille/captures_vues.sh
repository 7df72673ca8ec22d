#!/usr/bin/env bash
# The real program on a private X server with a window manager: the settings, the weekly
# review over a small journal (by pointer, then answered by keyboard alone) and the four
# steps of the tour, each captured into the folder given second; every capture must hold
# more than a couple of colours.
set -euo pipefail
programme=$1
sortie=$2
mkdir -p "$sortie"
budget_attentes=70  # its TIMEOUT is 90 s
. "$(dirname "$0")/bureau_prive.sh"
programme=$(copie_installee "$programme")
donnees=$XDG_DATA_HOME/brumelis/Vartel/data
mkdir -p "$donnees"
chmod 700 "$donnees"

# Three mistakes of today, yesterday and three days back (journal dates count from 2001).
maintenant=$(( $(date +%s) - 978307200 ))
enregistrement() {
  printf '{"date":%s,"language":"fr","rule":"%s","why":"%s","before":"%s","after":"%s","severity":"major","phrase":"%s"}' "$@"
}
{
  printf '['
  enregistrement $((maintenant - 3 * 86400)) "Accord du participe passé" "Avec être, le participe s'accorde avec le sujet." "allé" "allées" "Elles sont allé au marché."
  printf ','
  enregistrement $((maintenant - 86400)) "Homophones ces / ses" "Ses : à lui ou à elle." "ces" "ses" "Il range ces affaires avant de partir."
  printf ','
  enregistrement "$maintenant" "Homophones a / à" "À : on ne peut pas dire « avait »." "a" "à" "Je vais a Paris demain."
  printf ']'
} >"$donnees/journal.json"
chmod 600 "$donnees/journal.json"

# The window opens at the pointer: keep it in the screen's top corner.
xdotool mousemove 10 10
"$programme" --reglages 2>"$travail/erreurs" &
pids+=($!)

capturer() {
  sleep ${ATTENTE_CAPTURE:-0.6}
  import -window root "$travail/ecran.png"
  local f
  f=$(xdotool search --name "^Vartel - " | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$f")"
  convert "$travail/ecran.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$sortie/$1.png"
  local couleurs
  couleurs=$(convert "$sortie/$1.png" -format '%k' info:)
  ((couleurs > 2)) || { echo "capture $1 vide ($couleurs couleurs)" >&2; exit 1; }
}

attendre_titre "Vartel - Réglages"
capturer reglages

echo reviser >"$donnees/demande-entrante"
attendre_titre "Vartel - Réviser"
capturer reviser
# The second option of the first card (a, à, as): the right one.
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
borne 5 "la fenêtre au premier plan" "${sans_erreurs[@]}" xdotool windowactivate --sync "$fenetre" || true
xdotool mousemove --window "$fenetre" 44 116 click 1
capturer reviser-reponse
xdotool mousemove 10 10

# The same review again by keyboard alone: Tab reaches the header's link, then the first
# answer; Return answers; the next Tab reaches "Suivante". At the end, "Journal".
# (By way of the journal, whose title says the review after it is a new one.)
echo journal >"$donnees/demande-entrante"
attendre_titre "Vartel - Journal d'apprentissage"
echo reviser >"$donnees/demande-entrante"
attendre_titre "Vartel - Réviser"
fenetre=$(xdotool search --name "^Vartel - " | head -n1)
borne 5 "la fenêtre au premier plan" "${sans_erreurs[@]}" xdotool windowactivate --sync "$fenetre" || true
xdotool key --delay 150 Tab Tab
capturer reviser-clavier
xdotool key --delay 150 Return Tab Return Tab Return Tab Return Tab Return Tab Return Tab Tab Return
attendre_titre "Vartel - Journal d'apprentissage"

borne 20 "le second lancement" "$programme" --visite
attendre_titre "Vartel - Visite"
for etape in 1 2 3 4; do
  capturer "visite-$etape"
  fenetre=$(xdotool search --name "^Vartel - " | head -n1)
  borne 5 "la fenêtre au premier plan" "${sans_erreurs[@]}" xdotool windowactivate --sync "$fenetre" || true
  xdotool key --window "$fenetre" Return
done
sleep 0.5
[[ -f $donnees/visite-vue ]] || { echo "visite non notée" >&2; cat "$travail/erreurs" >&2; exit 1; }
echo "captures : ok"
