#!/usr/bin/env bash
# Lists every include arrow between the folders of README's "Layout" and fails on one the
# Layout does not name, on a project header spelled another way than the one way, on a header
# from outside the project in a folder the Layout does not give it to, and on an include
# written with "..".
#   bash outils/verifier-inclusions.sh          checks (quiet when all is well)
#   bash outils/verifier-inclusions.sh --liste  prints every arrow, then checks
set -euo pipefail
# VARTEL_RACINE_VERIFIEE: another tree to check (the check's own test plants faults in a copy).
cd "${VARTEL_RACINE_VERIFIEE:-$(dirname "$0")/..}"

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

# The Layout's list of headers from outside the project, as "pattern<TAB>seul|sauf<TAB>folders":
# each `<...>` of a line, then the folders after its last ": " ("every folder but" gives sauf).
regles_entetes=$(awk '
  /^## Layout/ { dans = 1; next }
  dans && /^## / { dans = 0 }
  !dans { next }
  /^Headers from outside the project/ { liste = 1; next }
  !liste { next }
  function fin() {
    if (texte == "") return
    if (!match(texte, /: (every folder but )?`[a-z_]+\/`(, `[a-z_]+\/`)*\.?$/)) { texte = ""; return }
    entetes = substr(texte, 1, RSTART - 1)
    dossiers = substr(texte, RSTART + 2)
    mode = (dossiers ~ /^every folder but /) ? "sauf" : "seul"
    noms = ""
    while (match(dossiers, /`[a-z_]+\/`/)) {
      noms = noms " " substr(dossiers, RSTART + 1, RLENGTH - 3)
      dossiers = substr(dossiers, RSTART + RLENGTH)
    }
    while (match(entetes, /`<[^>`]+>`/)) {
      printf "%s\t%s\t%s \n", substr(entetes, RSTART + 2, RLENGTH - 4), mode, noms
      entetes = substr(entetes, RSTART + RLENGTH)
    }
    texte = ""
  }
  /^- / { fin(); texte = substr($0, 3); next }
  /^ +[^ ]/ { ligne = $0; sub(/^ +/, "", ligne); texte = texte " " ligne; next }
  { fin() }
  END { fin() }
' README.md)
declare -a motifs_entetes modes_entetes dossiers_entetes
while IFS=$'\t' read -r motif mode dossiers; do
  [[ -n $motif ]] || continue
  motifs_entetes+=("$motif")
  modes_entetes+=("$mode")
  dossiers_entetes+=("$dossiers")
done <<<"$regles_entetes"
((${#motifs_entetes[@]})) || { echo "verifier-inclusions: README's Layout lists no header from outside" >&2; exit 1; }

# Says (REPLY) why `haut` may not include <nom>, or nothing when it may: the first line of the
# list whose pattern matches decides; a header no line names must be one of the C++ standard
# library's (no ".h", no folder).
entete_refuse() {
  local nom=$1 haut=$2 i
  REPLY=""
  for i in "${!motifs_entetes[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob
    [[ $nom == ${motifs_entetes[$i]} ]] || continue
    local dans=0
    [[ ${dossiers_entetes[$i]} == *" $haut "* ]] && dans=1
    if [[ ${modes_entetes[$i]} == seul ]] && ((!dans)); then
      REPLY="<$nom> is included only in${dossiers_entetes[$i]% }"
    elif [[ ${modes_entetes[$i]} == sauf ]] && ((dans)); then
      REPLY="<$nom> is not included in $haut/"
    fi
    return
  done
  [[ $nom == *.* || $nom == */* ]] && REPLY="<$nom> is in no line of README's list of headers from outside"
  return 0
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
    # "..": a path around the include folders, which the arrows above cannot see.
    [[ $nom == *..* ]] && { faute "$f: the include of $nom is written with \"..\""; continue; }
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
      entete_refuse "$nom" "${f%%/*}"
      [[ -z $REPLY ]] || faute "$f: $REPLY"
      continue
    fi
    dossier_de "$cible"; vers=$REPLY
    [[ $vers == "$de" ]] && continue
    fleches["$de -> $vers"]+="$f "
  }
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include' $(ls -d $tous 2>/dev/null) /dev/null || true)

# Tests and benchmarks reach what they use through targets, never through "..".
if git rev-parse --is-inside-work-tree &>/dev/null; then
  autres=$(git ls-files -co --exclude-standard -- tests bench)
else
  autres=$(find tests bench -type f 2>/dev/null || true)
fi
autres=$(grep -E '\.(c|cc|cpp|h|hpp|inc)$' <<<"$autres" || true)
while IFS= read -r entree; do
  [[ -n $entree ]] || continue
  f=${entree%%:*}
  ligne=${entree#*:}
  [[ $ligne =~ $motif_inclusion && ${BASH_REMATCH[2]} == *..* ]] &&
    faute "$f: the include of ${BASH_REMATCH[2]} is written with \"..\""
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include' $(ls -d $autres 2>/dev/null) /dev/null || true)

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
