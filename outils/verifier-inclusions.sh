#!/usr/bin/env bash
# Lists every include arrow between the folders of README's "Layout" and fails on one the
# Layout does not name, on a project header spelled another way than the one way, and on a
# system header outside the folder allowed to include it.
#   bash outils/verifier-inclusions.sh          checks (quiet when all is well)
#   bash outils/verifier-inclusions.sh --liste  prints every arrow, then checks
set -euo pipefail
cd "$(dirname "$0")/.."

liste=0
[[ ${1:-} == --liste ]] && liste=1

# The Layout's bullets, as "folder<TAB>folders it may include": a bullet names its folder first,
# then what it includes in the sentence that starts with "Includes"; "every library (folder)
# above" names the bullets before it at the same depth.
autorises=$(awk '
  /^## Layout/ { dans = 1; next }
  dans && /^## / { dans = 0 }
  !dans { next }
  function fin() {
    if (dossier == "") return
    phrase = texte
    if (!sub(/.*Includes /, "", phrase)) { phrase = "" }
    sub(/\. .*/, "", phrase)
    noms = ""
    if (phrase ~ /^every (library|folder) above/) {
      for (i = 1; i < n[prof]; i++) noms = noms " " vus[prof, i]
    }
    while (match(phrase, /`[a-z_]+\/[a-z_]*\/?`/)) {
      nom = substr(phrase, RSTART + 1, RLENGTH - 2); sub(/\/$/, "", nom)
      if (nom != "include") noms = noms " " nom
      phrase = substr(phrase, RSTART + RLENGTH)
    }
    printf "%s\t%s\n", dossier, noms
    dossier = ""
  }
  /^ *- `[a-z_\/]+\/`:/ {
    fin()
    match($0, /^ */); prof = RLENGTH
    match($0, /`[a-z_\/]+\/`/); dossier = substr($0, RSTART + 1, RLENGTH - 3)
    vus[prof, ++n[prof]] = dossier
    texte = $0
    next
  }
  /^ +[^ -]/ { ligne = $0; sub(/^ +/, "", ligne); texte = texte " " ligne; next }
  { fin() }
  END { fin() }
' README.md)

declare -A permis
while IFS=$'\t' read -r dossier noms; do
  permis[$dossier]=" $noms "
done <<<"$autorises"
# A folder inside another may include what its parent may; the parent, its own folders.
for dossier in "${!permis[@]}"; do
  parent=${dossier%/*}
  [[ $parent != "$dossier" && -n ${permis[$parent]+x} ]] || continue
  permis[$dossier]+="${permis[$parent]} "
done
for dossier in "${!permis[@]}"; do
  parent=${dossier%/*}
  [[ $parent != "$dossier" && -n ${permis[$parent]+x} ]] && permis[$parent]+="$dossier "
done

# The folder an arrow starts or ends at: the top folder, or coquille's own folders.
# Sets REPLY (no subshell: it runs for every include line).
dossier_de() {
  local f=$1
  case $f in
    coquille/*/*) f=${f#coquille/}; REPLY="coquille/${f%%/*}" ;;
    *) REPLY=${f%%/*} ;;
  esac
}

# System headers that only one folder may include (the rest of the program goes through it).
systeme_reserve() {
  case $1 in
    X11/* | GLFW/* | GL/* | systemd/* | libsecret/* | imgui_impl_*) echo plateforme ;;
    unistd.h | fcntl.h | poll.h | signal.h | spawn.h | sched.h | dirent.h | malloc.h | pthread.h | \
      sys/* | netinet/* | arpa/* | netdb.h | pwd.h | termios.h) echo plateforme ;;
    dlfcn.h) echo "base plateforme" ;;
    *) echo "" ;;
  esac
}

motif_inclusion='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
fautes=0
faute() { echo "$1" >&2; fautes=$((fautes + 1)); }
declare -A fleches

# The sources of the libraries and the application (the test doubles are built only from tests/).
if git rev-parse --is-inside-work-tree &>/dev/null; then
  tous=$(git ls-files -co --exclude-standard -- base core reseau plateforme onnx ocr compte maj ecrans coquille)
else
  tous=$(find base core reseau plateforme onnx ocr compte maj ecrans coquille -type f)
fi
tous=$(grep -E '\.(c|cc|cpp|h|hpp|inc)$' <<<"$tous" | grep -v '^plateforme/test/' || true)

for f in $tous; do
  [[ -f $f ]] || continue
  dossier_de "$f"; de=$REPLY
  [[ -n ${permis[$de]+x} ]] || faute "$f: the Layout names no folder $de"
done

# Every include line, as "file:line".
while IFS= read -r entree; do
  f=${entree%%:*}
  ligne=${entree#*:}
  dossier_de "$f"; de=$REPLY
  [[ -n ${permis[$de]+x} ]] || continue
  {
    [[ $ligne =~ $motif_inclusion ]] || continue
    genre=${BASH_REMATCH[1]}
    nom=${BASH_REMATCH[2]}
    cible=""
    if [[ $nom == vartel/* ]]; then
      [[ $genre == '"' ]] || faute "$f: <$nom> is spelled \"$nom\""
      case $nom in
        vartel/resultat.h) cible=base/include/$nom ;;
        vartel/plateforme/test/* | vartel/essais/* | vartel/test/*) faute "$f: includes the test helper $nom" ; continue ;;
        *) m=${nom#vartel/}; m=${m%%/*}; cible=$m/include/$nom ;;
      esac
      [[ -f $cible ]] || { faute "$f: $nom is no header of an include/ folder"; continue; }
    elif [[ $genre == '"' ]]; then
      if [[ $de == coquille/* || $de == coquille ]]; then
        # In the application, its own headers are named from coquille/.
        cible=coquille/$nom
        [[ $nom == */* && -f $cible ]] || { faute "$f: \"$nom\" is named from coquille/ (\"folder/file.h\")"; continue; }
      else
        # A library's private headers are named by their file name alone, inside the library.
        haut=${f%%/*}
        trouves=$(grep -E "^$haut/(.*/)?${nom//./\\.}\$" <<<"$tous" | grep -v /include/ || true)
        [[ $nom != */* && -n $trouves && $(wc -l <<<"$trouves") -eq 1 ]] || {
          # Made at build time, from a template beside the sources or by protoc.
          [[ $nom == *.pb.h || -f ${f%/*}/$nom.in || -f $haut/$nom.in ]] && continue
          faute "$f: \"$nom\" is no private header of $haut/ named by its file name"; continue; }
        cible=$trouves
      fi
    else
      reserve=$(systeme_reserve "$nom")
      if [[ -n $reserve && " $reserve " != *" ${f%%/*} "* ]]; then
        faute "$f: <$nom> is included only in $reserve/"
      fi
      continue
    fi
    dossier_de "$cible"; vers=$REPLY
    [[ $vers == "$de" ]] && continue
    fleches["$de -> $vers"]+="$f "
  }
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include' $(ls -d $tous 2>/dev/null) /dev/null || true)

for fleche in $(printf '%s\n' "${!fleches[@]}" | sed 's/ -> /→/' | sort); do
  de=${fleche%%→*}
  vers=${fleche#*→}
  fichiers=$(tr ' ' '\n' <<<"${fleches["$de -> $vers"]}" | sort -u | tr '\n' ' ')
  ((liste)) && echo "$de -> $vers ($(wc -w <<<"$fichiers") files)"
  if [[ ${permis[$de]} != *" $vers "* ]]; then
    faute "$de -> $vers is not in README's Layout: ${fichiers% }"
  fi
done

if ((fautes)); then
  echo "verifier-inclusions: $fautes faults" >&2
  exit 1
fi
