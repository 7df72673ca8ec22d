# Sourced: a private X server with openbox and a private home in a temporary folder, all
# removed on exit. Sets `travail`, DISPLAY, HOME and the XDG folders; `pids` lists what to
# stop, and callers add their own processes to it.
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
for _ in $(seq 50); do [[ -s $travail/ecran ]] && break; sleep 0.1; done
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
# Waits up to 15 s for a window titled exactly $1; says so, with the program's errors
# (kept by the caller in $travail/erreurs), when none comes.
attendre_titre() {
  for _ in $(seq 150); do
    if xdotool search --name "^$1\$" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "pas de fenêtre « $1 »" >&2
  cat "$travail/erreurs" >&2 2>/dev/null || true
  return 1
}
