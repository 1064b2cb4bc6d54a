#!/usr/bin/env bash
# The other converters the benchmark compares against (not needed to build or test rasterkit).
set -euo pipefail
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get install -y --no-install-recommends imagemagick graphicsmagick libvips-tools time
