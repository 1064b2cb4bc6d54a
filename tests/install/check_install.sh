#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks that every file a user needs lands
# where the program and the desktop look for it. Usage: check_install.sh BUILD_DIR [gui]
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

expected=(bin/rasterkit share/doc/rasterkit/rasterkit.html)
if [ "${2:-}" = gui ]; then
  expected+=(share/applications/rasterkit.desktop
             share/icons/hicolor/scalable/apps/rasterkit.svg
             share/rasterkit/gfx/handdrawn.zip)
fi
status=0
for file in "${expected[@]}"; do
  if [ ! -s "$prefix/$file" ]; then
    echo "missing after install: $file"
    status=1
  fi
done
[ -x "$prefix/bin/rasterkit" ] || { echo "bin/rasterkit is not executable"; status=1; }
exit $status
