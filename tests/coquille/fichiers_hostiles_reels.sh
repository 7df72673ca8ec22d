#!/usr/bin/env bash
# The real program on a private X server with, at the name of every file it reads in its
# folders, what another program could leave there: a FIFO, a link to /dev/zero, a link to a
# file outside, a folder, a file past its reader's size. Each time the window opens, a second
# launch still opens another view, memory stays small, and the hand-off files are set aside.
set -euo pipefail
programme=$1
budget_attentes=95  # its TIMEOUT is 120 s
. "$(dirname "$0")/bureau_prive.sh"
programme=$(copie_installee "$programme")
donnees=$XDG_DATA_HOME/brumelis/Vartel/data
fichiers=(reglages.json journal.json compte.json nom-affiche.json rattrapage.json lien-entrant demande-entrante)

poser() {  # case, path
  case $1 in
    fifo) mkfifo "$2" ;;
    zero) ln -s /dev/zero "$2" ;;
    dehors)
      mkdir -p "$travail/dehors"
      echo '{"email":"autre@exemple.fr","nom":"Autre"}' >"$travail/dehors/$(basename "$2")"
      ln -s "$travail/dehors/$(basename "$2")" "$2"
      ;;
    dossier) mkdir -p "$2/dedans" ;;
    grand) truncate -s 40M "$2" ;;
  esac
}

for cas in fifo zero dehors dossier grand; do
  rm -rf "$donnees" "$XDG_CONFIG_HOME"
  mkdir -p "$donnees" "$XDG_CONFIG_HOME"
  for f in "${fichiers[@]}"; do poser "$cas" "$donnees/$f"; done
  poser "$cas" "$XDG_CONFIG_HOME/mimeapps.list"
  "$programme" --journal 2>"$travail/erreurs" &
  vartel=$!
  pids+=($vartel)
  attendre_titre "Vartel - Journal d'apprentissage" || { echo "cas $cas : pas de fenêtre" >&2; exit 1; }
  # Its errors join the program's; what the wait says goes to the test's output.
  borne 20 "le second lancement" bash -c 'exec "$0" --geste traduire 2>>"$1"' "$programme" "$travail/erreurs" ||
    { echo "cas $cas : second lancement refusé" >&2; exit 1; }
  attendre_titre "Vartel - Traduction" || { echo "cas $cas : la fenêtre ne répond plus" >&2; exit 1; }
  memoire=$(awk '/^VmRSS/ {print $2}' "/proc/$vartel/status")
  ((memoire < 1048576)) || { echo "cas $cas : $memoire Kio en mémoire" >&2; exit 1; }
  for f in lien-entrant demande-entrante nom-affiche.json; do
    [[ -e $donnees/$f.illisible || -L $donnees/$f.illisible ]] || {
      echo "cas $cas : $f pas mis de côté" >&2
      cat "$travail/erreurs" >&2
      exit 1
    }
  done
  kill "$vartel"
  attendre '! kill -0 "$vartel" 2>/dev/null' "la fin du programme" 10
  wait "$vartel" 2>/dev/null || true
  echo "cas $cas : ok ($memoire Kio)"
done
