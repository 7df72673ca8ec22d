#!/usr/bin/env bash
# The real "--desinstaller" on a private X server with a window manager: the question
# window opens, "Garder" keeps the data folder, "Effacer" removes it, and closing the
# window with the window manager keeps it; the arrow keys and Space answer too. Leaves a screenshot of the window in $2.
set -euo pipefail
programme=$1
captures=${2:-}
budget_attentes=70  # its TIMEOUT is 90 s
. "$(dirname "$0")/bureau_prive.sh"
racine=$XDG_DATA_HOME/Vartel
donnees=$XDG_DATA_HOME/brumelis/Vartel/data

echec() {
  echo "$cas : $*" >&2
  cat "$travail/sortie" "$travail/erreurs" >&2 2>/dev/null || true
  exit 1
}

# An installation with its four entries, the device folder and the user's data.
installer() {
  copie=$(copie_installee "$programme")
  echo '{"courante":"essai"}' >"$racine/actuelle.json"
  cp "$copie" "$racine/vartel"
  echo png >"$racine/Vartel.png"
  mkdir -p "$racine/donnees" "$donnees"
  echo 1 >"$racine/donnees/appareil.txt"
  echo '{}' >"$donnees/reglages.json"
  echo '[]' >"$donnees/journal.json"
}

attendre_fenetre() {
  attendre 'fenetre=$(xdotool search --name "^Desinstaller Vartel$" 2>/dev/null | head -n1) && [[ -n $fenetre ]]' \
    "la fenêtre « Desinstaller Vartel »" 10 || echec "pas de fenêtre « Desinstaller Vartel »"
}

attendre_fin() {
  attendre '! kill -0 "$pid" 2>/dev/null' "la fin de la désinstallation" 10 || echec "la fenêtre ne s'est pas fermée"
  wait "$pid" || echec "code de sortie $?"
}

# Closes the window with the window manager. A busy one may let the keys go before the
# window has its focus: asked again while the window is there.
fermer_par_le_gestionnaire() {
  for _ in 1 2 3; do
    borne 5 "Alt+F4 sur la fenêtre au premier plan" "${sans_erreurs[@]}" xdotool windowactivate --sync "$fenetre" key alt+F4 ||
      true
    attendre '! kill -0 "$pid" 2>/dev/null' "la fermeture par le gestionnaire" 3 muet && return 0
  done
}

# The middle of the fill colour's pixels in the window's screenshot, in window coordinates.
centre_couleur() {
  local g
  g=$(convert "$travail/fenetre.png" -fill black +opaque "$1" -trim -format '%w %h %X %Y' info:)
  read -r l h x y <<<"$g"
  echo "$((${x#+} + l / 2)) $((${y#+} + h / 2))"
}

# A key held the way a hand holds it: the toolkit reads keys at each frame.
touche() {
  xdotool keydown "$1"
  sleep 0.15
  xdotool keyup "$1"
  sleep 0.15
}

for cas in garder effacer fermer clavier; do
  installer
  "$programme" --desinstaller >"$travail/sortie" 2>"$travail/erreurs" &
  pid=$!
  pids+=("$pid")
  attendre_fenetre
  xdotool mousemove 0 0
  read -r _ _ largeur hauteur < <(xwininfo -id "$fenetre" | awk '/Width:/{l=$2} /Height:/{h=$2} END{print "x x", l, h}')
  [[ "$largeur x $hauteur" == "360 x 160" ]] || echec "taille $largeur x $hauteur"
  # Drawn once the first frames are on screen: more than a couple of colours.
  attendre 'import -window "$fenetre" "$travail/fenetre.png" 2>/dev/null &&
    (($(convert "$travail/fenetre.png" -format "%k" info:) > 2))' "la fenêtre dessinée" 10 || true
  [[ -n $captures && $cas == garder ]] && cp "$travail/fenetre.png" "$captures/desinstallation_fenetre.png"
  case $cas in
    # Light look: "Garder" on the accent, "Effacer" on the surface colour.
    garder) read -r x y < <(centre_couleur 'rgb(43,86,125)') ;;
    effacer) read -r x y < <(centre_couleur 'rgb(221,233,246)') ;;
  esac
  if [[ $cas == fermer ]]; then
    fermer_par_le_gestionnaire
  elif [[ $cas == clavier ]]; then
    # Nothing has the keyboard yet: Right lands on the row's second button, "Effacer".
    borne 5 "la fenêtre au premier plan" xdotool windowactivate --sync "$fenetre"
    touche Right
    touche space
  else
    xdotool mousemove --window "$fenetre" "$x" "$y" click 1
  fi
  attendre_fin
  grep -qx 'desinstallation terminee' "$travail/sortie" || echec "pas de ligne de fin"
  [[ ! -e $racine/versions && ! -e $racine/vartel && ! -e $racine/actuelle.json ]] || echec "installation restée"
  if [[ $cas == effacer || $cas == clavier ]]; then
    grep -qx '6 éléments retirés' "$travail/sortie" || echec "compte faux"
    [[ ! -e $donnees && ! -e $racine/donnees ]] || echec "données restées"
  else
    grep -qx '4 éléments retirés' "$travail/sortie" || echec "compte faux"
    [[ -f $donnees/journal.json && -f $donnees/reglages.json && -d $racine/donnees ]] || echec "données effacées"
  fi
  echo "$cas : ok"
done

# A running instance is asked to end before anything is removed: its tray and shortcuts go
# with it, and it writes nothing into the removed root afterwards.
cas=instance
installer
"$copie" >"$travail/instance" 2>&1 &
instance=$!
pids+=("$instance")
# Its first view shows once it holds the instance lock (probing the lock would race it).
attendre 'xdotool search --onlyvisible --pid "$instance" >/dev/null 2>&1' "la fenêtre de l'instance" 15 ||
  echec "l'instance n'a pas ouvert sa fenêtre"
"$programme" --desinstaller >"$travail/sortie" 2>"$travail/erreurs" &
pid=$!
pids+=("$pid")
attendre_fenetre
fermer_par_le_gestionnaire
attendre_fin
kill -0 "$instance" 2>/dev/null && echec "l'instance tourne encore"
[[ ! -e $racine/versions && ! -e $racine/actuelle.json && ! -e $racine/vartel ]] || echec "installation restée"
[[ ! -e $donnees/demande-entrante ]] || echec "demande laissée"
echo "$cas : ok"
