#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, then fetches the
# OCR models into a cache outside the source tree. Idempotent and quiet when all is there.
set -euo pipefail

paquets=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libsodium-dev libpng-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dri fonts-dejavu-core
  libx11-dev libxtst-dev libxfixes-dev libsecret-1-dev libsystemd-dev
  libdnnl-dev libprotobuf-dev protobuf-compiler libonnx-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev openssl
  xvfb x11-utils xdotool imagemagick
  openbox xclip x11-xkb-utils dbus xterm tk gnome-keyring xdg-utils desktop-file-utils
  fonts-dejavu-extra
  dbus-bin
  xfwm4 python3-gi gir1.2-gtk-3.0 python3-tk chromium
)

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if ((${#manquants[@]})); then
  echo "installation de : ${manquants[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${manquants[@]}" >/dev/null
fi
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

"$(dirname "$0")/recuperer-modeles.sh"
