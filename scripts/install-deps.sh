#!/usr/bin/env bash
# Installs every Debian package that rasterkit's build, tests and `make run` need.
# Only missing packages are installed; run with root rights or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  clang libclang-rt-14-dev clang-format
  googletest libgtest-dev
  libfreeimage-dev
  libjxr-dev libjxr-tools
  libdevil-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation2
  libarchive-dev zlib1g-dev libpng-dev libjpeg-dev
  libsimpleini-dev
  libdeflate-dev
  libopenjp2-7-dev libsquish-dev
  imagemagick python3-pil
  qt6-base-dev qt6-svg-dev xvfb xauth
  desktop-file-utils
  python3 python3-yaml groff-base man-db bash-completion zsh
  systemd
  dpkg-dev file lintian appstream
  slurm-wlm munge
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
