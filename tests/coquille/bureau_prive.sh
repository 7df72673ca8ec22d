# Sourced: a private X server with openbox and a private home in a temporary folder, all
# removed on exit. Sets `travail`, DISPLAY, HOME and the XDG folders; `pids` lists what to
# stop, and callers add their own processes to it. Gives the bounded waits: attendre,
# attendre_titre and borne, within the caller's `budget_attentes`.
travail=$(mktemp -d)
pids=()
fin_bureau() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$travail"
}
trap fin_bureau EXIT
exec 3<> "$travail/ecran"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
# Every wait gives up at its own limit or at the end of the script's budget of waits
# ($budget_attentes seconds from here, set by the caller well under its test's TIMEOUT),
# whichever comes first, and then says where it waited, how long and for what.
maintenant_ms() { local t=${EPOCHREALTIME//[.,]/}; echo $((t / 1000)); }
fin_budget_ms=$(($(maintenant_ms) + ${budget_attentes:-45} * 1000))
ou_attendu() {
  local i ou=""
  for ((i = 2; i < ${#BASH_SOURCE[@]}; i++)); do ou+="${ou:+ < }${BASH_SOURCE[i]##*/}:${BASH_LINENO[i - 1]}"; done
  echo "$ou"
}
# The milliseconds a wait of at most $1 seconds may take from now, within the budget, into
# `permis_ms`, and the reason it would stop into `raison_fin`.
duree_permise() {
  local maintenant
  maintenant=$(maintenant_ms)
  local fin=$((maintenant + $1 * 1000))
  raison_fin="limite de $1 s"
  if ((fin_budget_ms < fin)); then
    fin=$fin_budget_ms
    raison_fin="budget des attentes du script épuisé : ${budget_attentes:-45} s"
  fi
  permis_ms=$((fin > maintenant ? fin - maintenant : 0))
}
# attendre CONDITION QUOI [LIMITE_S=15] [muet]: evaluates CONDITION until it holds; 1 when it
# gives up (silently with `muet`, for a try that is made again).
attendre() {
  local debut permis raison
  debut=$(maintenant_ms)
  duree_permise "${3:-15}"
  permis=$permis_ms raison=$raison_fin
  while :; do
    if eval "$1"; then return 0; fi
    (($(maintenant_ms) - debut >= permis)) && break
    sleep 0.1
  done
  [[ ${4:-} == muet ]] && return 1
  echo "$(ou_attendu): attente vaine pendant $(($(maintenant_ms) - debut)) ms ($raison) : $2" >&2
  cat "$travail/erreurs" >&2 2>/dev/null || true
  return 1
}
# borne LIMITE_S QUOI COMMANDE...: runs the command, killed past its limit (within the budget).
# A redirection of borne's output would take its message along: a command whose errors are
# not wanted runs as `borne LIMITE_S QUOI "${sans_erreurs[@]}" COMMANDE...`.
sans_erreurs=(bash -c 'exec "$@" 2>/dev/null' _)
borne() {
  local limite=$1 quoi=$2 secondes code=0
  shift 2
  duree_permise "$limite"
  secondes=$(((permis_ms + 999) / 1000))
  ((secondes > 0)) || secondes=1
  local raison=$raison_fin
  timeout -k 2 "$secondes" "$@" || code=$?
  if ((code == 124 || code == 137)); then
    echo "$(ou_attendu): $quoi : pas fini en $secondes s ($raison)" >&2
    cat "$travail/erreurs" >&2 2>/dev/null || true
  fi
  return $code
}
attendre '[[ -s $travail/ecran ]]' "l'écran de Xvfb" 5
export DISPLAY=":$(head -n1 "$travail/ecran")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
export HOME=$travail XDG_DATA_HOME=$travail/l XDG_CONFIG_HOME=$travail/c
# No session bus, and none started behind our back: an address where nothing listens stops
# the desktop libraries from launching one (with the machine's services) that would outlive us.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$travail/sans-bus"
# A program started from outside its installation root installs itself and hands over to
# the installed launcher, out of the callers' reach: they run it as an installed version.
copie_installee() {
  local copie=$XDG_DATA_HOME/Vartel/versions/essai/vartel
  mkdir -p "$(dirname "$copie")"
  ln "$1" "$copie" 2>/dev/null || cp "$1" "$copie"
  echo "$copie"
}
# Waits up to $2 s (15) for a window titled exactly $1; says so, with the program's errors
# (kept by the caller in $travail/erreurs), when none comes.
attendre_titre() {
  attendre "xdotool search --name $(printf %q "^$1\$") >/dev/null 2>&1" "une fenêtre « $1 »" "${2:-15}"
}
