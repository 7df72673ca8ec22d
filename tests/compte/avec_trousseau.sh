#!/usr/bin/env bash
# Runs a test program on a private session bus: with gnome-keyring's secret store unlocked
# (empty password), or, with --sans-coffre, on a bus that cannot start any secret store.
set -euo pipefail
prive=$(mktemp -d)
trap 'rm -rf "$prive"' EXIT
# The keyring lives in the private folder, never in the user's.
export HOME="$prive" XDG_DATA_HOME="$prive/data" XDG_CONFIG_HOME="$prive/config" XDG_CACHE_HOME="$prive/cache"
export XDG_RUNTIME_DIR="$prive/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
if [[ "${1:-}" == "--sans-coffre" ]]; then
  shift
  # A session bus without service folders: nothing can be activated on it.
  cat >"$prive/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$prive/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  exec dbus-run-session --config-file="$prive/bus.conf" -- "$@"
fi
# An empty line as the password: the login keyring is created unlocked and made the default.
exec dbus-run-session -- bash -c 'echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' trousseau "$@"
