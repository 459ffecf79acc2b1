#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping what is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n libxcb1-dev
  libmupdf-dev libseccomp-dev libharfbuzz-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev libfreetype-dev zlib1g-dev
  xvfb xauth
  # The interface's Korean face, and a face for the symbols on its buttons (the print button's
  # U+2399 is in no Korean or DejaVu face); without them those characters are empty boxes.
  fonts-noto-cjk fonts-symbola
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
