#!/usr/bin/env bash
# The include check refuses each kind of fault: planted one at a time in a copy of the sources,
# each must make it fail with its own message, and the copy as it stands must pass.
#   verifier_inclusions_fautes.sh SOURCES
set -euo pipefail
sources=$(cd "$1" && pwd)
copie=$(mktemp -d)
trap 'rm -rf "$copie"' EXIT

# What the check reads: the sources' text files, README and the check itself.
dossiers=(base core reseau plateforme onnx ocr compte maj ecrans coquille tests bench)
(
  cd "$sources"
  if git rev-parse --is-inside-work-tree &>/dev/null; then
    git ls-files -co --exclude-standard -- "${dossiers[@]}"
  else
    find "${dossiers[@]}" -type f
  fi | grep -E '\.(c|cc|cpp|h|hpp|inc|in)$' | tar -cf - -T - README.md outils/verifier-inclusions.sh
) | tar -xf - -C "$copie"

verifier() { VARTEL_RACINE_VERIFIEE=$copie bash "$copie/outils/verifier-inclusions.sh" 2>&1; }

if ! dit=$(verifier); then
  echo "the unchanged copy fails:"
  echo "$dit"
  exit 1
fi

echecs=0
# file<TAB>planted line<TAB>what the check must say
while IFS=$'\t' read -r fichier ligne attendu; do
  [[ -n $fichier ]] || continue
  cp "$copie/$fichier" "$copie/$fichier.garde"
  printf '%s\n' "$ligne" >>"$copie/$fichier"
  if dit=$(verifier); then
    echo "FAUTE NON VUE: $ligne in $fichier"
    echecs=$((echecs + 1))
  elif [[ $dit != *"$attendu"* ]]; then
    echo "FAUTE MAL DITE: $ligne in $fichier: expected \"$attendu\", the check said:"
    echo "$dit"
    echecs=$((echecs + 1))
  fi
  mv "$copie/$fichier.garde" "$copie/$fichier"
done <<'CAS'
core/src/journal.cpp	#include <curl/curl.h>	core/src/journal.cpp: <curl/curl.h> is included only in reseau
core/src/journal.cpp	#include <thread>	core/src/journal.cpp: <thread> is not included in core/
core/src/journal.cpp	#include <fstream>	core/src/journal.cpp: <fstream> is not included in core/
core/src/journal.cpp	#include <mutex>	core/src/journal.cpp: <mutex> is not included in core/
base/src/png.cpp	#include <sodium.h>	base/src/png.cpp: <sodium.h> is included only in compte maj
ecrans/src/dessin.cpp	#include <X11/Xlib.h>	ecrans/src/dessin.cpp: <X11/Xlib.h> is included only in plateforme
maj/src/installation.cpp	#include <png.h>	maj/src/installation.cpp: <png.h> is included only in base
core/src/journal.cpp	#include <zlib.h>	core/src/journal.cpp: <zlib.h> is in no line of README's list
ecrans/src/dessin.cpp	#include "../../plateforme/src/x11/commun.h"	ecrans/src/dessin.cpp: the include of ../../plateforme/src/x11/commun.h is written with ".."
coquille/gestes/gestes.cpp	#include "gestes/../fenetre/app.h"	coquille/gestes/gestes.cpp: the include of gestes/../fenetre/app.h is written with ".."
coquille/gestes/gestes.cpp	#include "../fenetre/app.h"	coquille/gestes/gestes.cpp: the include of ../fenetre/app.h is written with ".."
tests/coquille/app_test.cpp	#include "../ecrans/theme_test.cpp"	tests/coquille/app_test.cpp: the include of ../ecrans/theme_test.cpp is written with ".."
coquille/gestes/gestes.cpp	#include "fenetre/app.h"	coquille/gestes -> coquille/fenetre is not in README's Layout
core/src/journal.cpp	#include "vartel/compte/session.h"	core -> compte is not in README's Layout
ecrans/src/dessin.cpp	#include "commun.h"	ecrans/src/dessin.cpp: "commun.h" is no private header of ecrans/
CAS

if ((echecs)); then
  echo "$echecs planted faults not refused as they should be"
  exit 1
fi
