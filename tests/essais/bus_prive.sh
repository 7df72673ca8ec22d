#!/usr/bin/env bash
# Runs a command on a private session bus of its own: its configuration lists only an empty
# service folder of this run, so that no service installed on the machine (a notification
# daemon, a secret store) is ever activated. With --trousseau, gnome-keyring's secret store
# is started on it, unlocked with an empty password, in a private home. Everything started
# here ends with the command; its exit code is the command's.
#   bus_prive.sh [--trousseau] COMMAND ARGS...
set -euo pipefail
trousseau=0
if [[ "${1:-}" == "--trousseau" ]]; then
  trousseau=1
  shift
fi
prive=$(mktemp -d)
mkdir -p "$prive/services" "$prive/run"
chmod 700 "$prive/run"
cat >"$prive/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$prive/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$prive/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
trap 'rm -rf "$prive"' EXIT
if ((trousseau == 0)); then
  set +e
  dbus-run-session --config-file="$prive/bus.conf" -- "$@"
  code=$?
  exit $code
fi
# The keyring lives in the private folder, never in the user's; it runs in the foreground,
# as a child of this run, so that it is ended with it.
export HOME="$prive" XDG_DATA_HOME="$prive/data" XDG_CONFIG_HOME="$prive/config" XDG_CACHE_HOME="$prive/cache"
export XDG_RUNTIME_DIR="$prive/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset DISPLAY
set +e
dbus-run-session --config-file="$prive/bus.conf" -- bash -c '
  echo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  trousseau=$!
  trap "kill $trousseau 2>/dev/null; wait $trousseau 2>/dev/null" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
  code=$?
  exit $code' trousseau "$@"
code=$?
exit $code
