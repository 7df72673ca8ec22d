#!/usr/bin/env bash
# Side-by-side timings on a shared machine, rounds interleaved (which one goes first
# alternates), each round's ratio taken in the round, then the median of those ratios:
#   comparer.sh ort BENCH_ONNX [ROUNDS] [RUNS]   the runner beside ONNX Runtime: same models,
#       input shapes, thread counts (1 and 4) and pinned cores; ONNX Runtime (npm
#       onnxruntime-node) is installed in a cache outside the tree at its first use
#   comparer.sh tesseract VARTEL [ROUNDS]        `vartel --lire-image` beside Tesseract
#       (Debian's tesseract-ocr-fra) on one page of ten French lines, pinned cores
#   comparer.sh OLD_BENCH NEW_BENCH [ROUNDS] [RUNS_PER_ROUND] [SHAPE [THREADS]]
#       two builds of bench_onnx: each shape's median run time over every round, per build
# Cores: COEURS_1 (one thread, default the last core) and COEURS_4 (default the last four).
# CAS=recognition (any part of a case's name) keeps the ORT cases that hold it.
# Each side waits between steps the way it does on its own (no OMP_WAIT_POLICY is set).
set -euo pipefail
ici=$(cd "$(dirname "$0")" && pwd)
. "$ici/../../outils/chemins.sh"
n=$(nproc)
coeurs_1=${COEURS_1:-$((n - 1))}
coeurs_4=${COEURS_4:-$((n > 4 ? n - 4 : 0))-$((n - 1))}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT

mediane() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
etendue() { tr ' ' '\n' | grep -v '^$' | sort -g | awk 'NR == 1 {a = $1} {b = $1} END {printf "%.2f-%.2f", a, b}'; }
ms_depuis() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }

# Each case runs A then B, or B then A, round after round; `mesurer_a` and `mesurer_b` print a
# time in ms. Prints per case the medians of both and of the per-round ratios A / B.
entrelacer() {
  local manches=$1 cle a b
  shift
  for ((m = 0; m < manches; m++)); do
    for cle in "$@"; do
      if ((m % 2 == 0)); then a=$(mesurer_a "$cle"); b=$(mesurer_b "$cle")
      else b=$(mesurer_b "$cle"); a=$(mesurer_a "$cle"); fi
      echo "$a" >>"$sortie/$cle.a"
      echo "$b" >>"$sortie/$cle.b"
      awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$sortie/$cle.r"
    done
  done
  for cle in "$@"; do
    printf '%-28s %9.1f ms %9.1f ms   %5.2f  (%s)\n' "${cle//_/ }" "$(mediane <"$sortie/$cle.a")" \
      "$(mediane <"$sortie/$cle.b")" "$(mediane <"$sortie/$cle.r")" "$(etendue <"$sortie/$cle.r")"
  done
}

# ---- beside ONNX Runtime

installer_ort() {
  local cache=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/vartel/bench-ort
  if [[ ! -f $cache/node_modules/onnxruntime-node/package.json ]]; then
    echo "installing onnxruntime-node into $cache..." >&2
    mkdir -p "$cache"
    # Its install script only fetches GPU libraries; the CPU ones come in the package.
    (cd "$cache" && npm install --no-save --no-audit --no-fund --ignore-scripts onnxruntime-node@1.31.1 >&2)
  fi
  export NODE_PATH=$cache/node_modules
}

# Case names: detection_960x960_1t.
forme_de() { local f=${1#*_}; f=${f%_*}; echo "1,3,${f/x/,}"; }
fils_de() { local f=${1##*_}; echo "${f%t}"; }
modele_de() {
  if [[ $1 == detection* ]]; then echo "$VARTEL_CACHE_MODELES/ch_PP-OCRv4_det_infer.onnx"
  else echo "$ici/../../ocr/modeles/reconnaissance.onnx"; fi
}
coeurs_de() { if (($(fils_de "$1") == 1)); then echo "$coeurs_1"; else echo "$coeurs_4"; fi; }

comparer_ort() {
  local bench=$1 manches=${2:-5} tours=${3:-9}
  installer_ort
  mesurer_a() {
    local f
    f=$(forme_de "$1")
    taskset -c "$(coeurs_de "$1")" "$bench" "$tours" "${f//,/x}" "$(fils_de "$1")" |
      awk '/median/ {print $4; exit}'
  }
  mesurer_b() {
    taskset -c "$(coeurs_de "$1")" node "$ici/temps_ort.js" "$(modele_de "$1")" "$(forme_de "$1")" \
      "$(fils_de "$1")" "$tours" | awk '{print $2}'
  }
  echo "runner beside ONNX Runtime, $manches rounds of $tours runs, cores $coeurs_1 (1 thread) and $coeurs_4 (4)"
  printf '%-28s %12s %12s   %5s  %s\n' "shape, threads" "runner" "ORT" "ratio" "(per-round range)"
  local cas=() c
  for c in detection_960x960_1t detection_544x960_1t recognition_48x320_1t \
    detection_960x960_4t detection_544x960_4t recognition_48x320_4t; do
    [[ $c == *"${CAS:-}"* ]] && cas+=("$c")
  done
  entrelacer "$manches" "${cas[@]}"
}

# ---- beside Tesseract

comparer_tesseract() {
  local vartel=$1 manches=${2:-5}
  if ! tesseract --list-langs 2>/dev/null | grep -qx fra; then
    echo "installing tesseract-ocr-fra from Debian..." >&2
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq tesseract-ocr-fra >&2
  fi
  local page=$sortie/page.png args=() y=110 l
  args=(-size 1600x900 xc:white -font DejaVu-Sans -fill '#1a1a1a' -pointsize 26)
  for l in "Objet : compte rendu de la réunion de mardi" "Bonjour à toutes et à tous," \
    "Voici les points abordés lors de notre réunion." "Le budget de la rentrée a été validé par la direction." \
    "Les nouveaux horaires entrent en vigueur lundi prochain." "Merci de vérifier vos disponibilités pour la formation." \
    "La salle du deuxième étage sera fermée pour travaux." "Nous attendons encore le devis du fournisseur." \
    "La prochaine réunion aura lieu le douze mars." "Bonne fin de semaine, Claire"; do
    args+=(-annotate "+120+$y" "$l")
    y=$((y + 72))
  done
  convert "${args[@]}" -depth 8 -type TrueColor "PNG24:$page"
  mesurer_a() {
    local t0
    t0=$(date +%s%N)
    taskset -c "$coeurs_4" "$vartel" --lire-image "$page" >/dev/null 2>&1
    ms_depuis "$t0"
  }
  mesurer_b() {
    local t0
    t0=$(date +%s%N)
    # Its OpenMP threads wait passively, as the program's own do: spinning on a shared
    # machine, one run took minutes.
    OMP_WAIT_POLICY=passive taskset -c "$coeurs_4" tesseract "$page" - -l fra --psm 6 >/dev/null 2>&1
    ms_depuis "$t0"
  }
  echo "vartel --lire-image beside tesseract -l fra --psm 6, 1600x900, ten lines, $manches rounds, cores $coeurs_4"
  printf '%-28s %12s %12s   %5s  %s\n' "page" "vartel" "tesseract" "ratio" "(per-round range)"
  entrelacer "$manches" page_1600x900
}

# ---- two builds

comparer_builds() {
  local ancien=$1 nouveau=$2 manches=${3:-3} tours=${4:-5} m qui bin
  for ((m = 0; m < manches; m++)); do
    if ((m % 2 == 0)); then ordre=(ancien nouveau); else ordre=(nouveau ancien); fi
    for qui in "${ordre[@]}"; do
      bin=$ancien
      [[ $qui == nouveau ]] && bin=$nouveau
      "$bin" "$tours" "${@:5}" >>"$sortie/$qui" 2>&1
    done
  done
  # "name: load" opens a shape; "  N thread(s): median X ms" lines follow, the generated-code ones first.
  resume() {
    awk '/: load/ {cas = $1 " " $2; sans = 0}
         /without generated code/ {sans = 1}
         /median/ {cle = cas " " $1 "t" (sans ? " sans code" : ""); v[cle] = v[cle] " " $4; if (!(cle in vu)) {vu[cle] = 1; ordre[++n] = cle}}
         END {for (i = 1; i <= n; i++) print ordre[i] "|" v[ordre[i]]}' "$1"
  }
  printf '%-36s %10s %10s %7s\n' "shape, threads" "before" "after" "ratio"
  declare -A avant
  while IFS='|' read -r cle v; do avant[$cle]=$v; done < <(resume "$sortie/ancien")
  resume "$sortie/nouveau" | while IFS='|' read -r cle n; do
    [[ -n ${avant[$cle]:-} ]] || continue
    ma=$(mediane <<<"${avant[$cle]}") mn=$(mediane <<<"$n")
    printf '%-36s %8.1f ms %8.1f ms %7.2f\n' "$cle" "$ma" "$mn" "$(awk -v a="$ma" -v b="$mn" 'BEGIN { print b / a }')"
  done
}

case ${1:-} in
  ort) comparer_ort "${@:2}" ;;
  tesseract) comparer_tesseract "${@:2}" ;;
  *) comparer_builds "$@" ;;
esac
