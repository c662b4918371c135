#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# The one list of system packages: the README's commands and CI both call this.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-dnn-dev
  libssl-dev openssl zlib1g-dev libisal-dev nlohmann-json3-dev
  libx11-dev libxcb1-dev libxtst-dev libxext-dev libxrandr-dev
  xvfb xauth x11-utils openbox
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
