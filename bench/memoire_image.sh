#!/usr/bin/env bash
# Resident memory of the running program around one image gesture on a private X server:
# after start, then after a clipboard image has been read (Escape over the zone overlay)
# and the worker has ended, and 1, 2 and 5 s later; the peak, how long the reading took, and
# where the memory lies (/proc/PID/smaps) after start and 5 s after the reading.
# Usage: bench/memoire_image.sh build/coquille/vartel
set -euo pipefail
programme=$1
. "$(dirname "$0")/../tests/coquille/bureau_prive.sh"
programme=$(copie_installee "$programme")
mkdir -p "$travail/l/brumelis/Vartel/data" && echo 1 > "$travail/l/brumelis/Vartel/data/accueil-fait"
convert -size 640x140 xc:white -font DejaVu-Sans -pointsize 44 -fill black -annotate +20+90 \
  'Bonjour tout le monde' "$travail/texte.png"
xclip -quiet -selection clipboard -t image/png -i "$travail/texte.png" 2>/dev/null &
pids+=($!)
# The service answers nothing: the request fails at once and the text read stays in view.
VARTEL_API_URL=http://127.0.0.1:9 VARTEL_ACCESS_CODE=mesure OMP_WAIT_POLICY=passive "$programme" 2>/dev/null &
vartel=$!
pids+=($vartel)
sleep 3
statut() { awk -v c="$1" '$1 == c":" {print $2}' "/proc/$vartel/status"; }
mio() { awk -v k="$1" 'BEGIN { printf "%.1f Mio", k / 1024 }'; }
# Resident kilobytes of each kind of mapping: the heap, anonymous maps (activation zones
# past the heap's threshold, thread stacks, oneDNN's generated code), the program file
# (code and the models built in), the GL driver, fonts, oneDNN, other libraries.
repartition() {
  awk -v prog="$programme" '
    /^[0-9a-f]+-[0-9a-f]+ / {
      nom = $6
      if (nom == "[heap]") k = "tas (heap)"
      else if (nom == "") k = "anonyme"
      else if (nom == prog) k = "programme (code, modèles)"
      else if (nom ~ /dri|gallium|LLVM|libGL|libEGL|glapi|mesa|swrast|libdrm/) k = "pilote GL"
      else if (nom ~ /\.(ttf|otf|ttc)$|fonts?\//) k = "polices"
      else if (nom ~ /libdnnl/) k = "oneDNN"
      else if (nom ~ /\.so/) k = "autres bibliothèques"
      else k = "autres (" nom ")"
      next
    }
    $1 == "Rss:" { rss[k] += $2; total += $2 }
    END { for (k in rss) printf "  %-32s %8.1f Mio\n", k, rss[k] / 1024; printf "  %-32s %8.1f Mio\n", "total", total / 1024 }
  ' "/proc/$vartel/smaps" | sort
}
fils_repos=$(statut Threads)
echo "mémoire résidente après le départ : $(mio "$(statut VmRSS)")"
repartition

"$programme" --geste image
for _ in $(seq 100); do
  id=$(xdotool search --onlyvisible --name '^Vartel - Image vers texte$' 2>/dev/null | head -n1 || true)
  [[ -n $id ]] && xdotool getwindowgeometry "$id" | grep -q 'Geometry: 1280x800' && break
  sleep 0.1
done
sleep 0.3
debut=$(date +%s.%N)
xdotool key Escape
# The worker and the request thread are done when the thread count is back where it was.
vu=0
for _ in $(seq 1200); do
  n=$(statut Threads)
  ((n > fils_repos)) && vu=1
  ((vu == 1 && n <= fils_repos)) && break
  sleep 0.05
done
fin=$(date +%s.%N)
echo "mémoire résidente après un geste image : $(mio "$(statut VmRSS)")"
echo "pic de mémoire résidente : $(mio "$(statut VmHWM)")"
awk -v a="$debut" -v b="$fin" 'BEGIN { printf "lecture de l'\''image (Échap -> fin du fil) : %.2f s\n", b - a }'
for t in 1 2 5; do
  sleep $((t == 1 ? 1 : t == 2 ? 1 : 3))
  echo "mémoire résidente ${t} s après la lecture : $(mio "$(statut VmRSS)")"
done
repartition
