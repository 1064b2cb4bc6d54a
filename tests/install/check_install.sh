#!/usr/bin/env bash
# Installs the build tree with DESTDIR into a temporary folder and checks that every file a user
# needs lands where the program, man, the shells and the desktop look for it, and that the
# desktop entry and the AppStream data pass their validators. Each install component (one
# Debian package each) is also installed alone: `console` must hold the console program's files
# and none of the window's, `gui` the window's and none of the console program's.
# Usage: check_install.sh BUILD_DIR [gui]
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage/all cmake --install "$build" > /dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage/all$prefix

console=(bin/rasterkit
         share/doc/rasterkit/rasterkit.html
         share/doc/rasterkit/copyright
         share/doc/rasterkit/changelog.Debian.gz
         share/doc-base/rasterkit
         share/lintian/overrides/rasterkit
         share/man/man1/rasterkit.1.gz
         share/bash-completion/completions/rasterkit
         share/zsh/vendor-completions/_rasterkit
         lib/systemd/user/rasterkit-watch@.service)
window=()
if [ "${2:-}" = gui ]; then
  window+=(libexec/rasterkit/rasterkit-window
           share/applications/rasterkit.desktop
           share/metainfo/rasterkit.metainfo.xml
           share/icons/hicolor/scalable/apps/rasterkit.svg
           share/rasterkit/gfx/handdrawn.zip
           share/doc/rasterkit-gui/copyright
           share/doc/rasterkit-gui/changelog.Debian.gz
           share/lintian/overrides/rasterkit-gui)
  for size in 16 22 24 32 48 64 128 256; do
    window+=("share/icons/hicolor/${size}x${size}/apps/rasterkit.png")
  done
fi
status=0
for file in "${console[@]}" "${window[@]}"; do
  if [ ! -s "$root/$file" ]; then
    echo "missing after install: $file"
    status=1
  fi
done

# The components alone: each holds exactly its own files, so the two packages neither overlap
# nor miss a file of the full install.
DESTDIR=$stage/console cmake --install "$build" --component console > /dev/null
(cd "$stage/console$prefix" && find . -type f -printf '%P\n' | sort) > "$stage/console.list"
printf '%s\n' "${console[@]}" | sort > "$stage/console.want"
if [ "${2:-}" = gui ]; then
  DESTDIR=$stage/gui cmake --install "$build" --component gui > /dev/null
  (cd "$stage/gui$prefix" && find . -type f -printf '%P\n' | sort) > "$stage/gui.list"
  printf '%s\n' "${window[@]}" | sort > "$stage/gui.want"
  extra=$(comm -23 "$stage/gui.list" "$stage/gui.want")
  [ -z "$extra" ] || { echo "component gui holds more than the window's files: $extra"; status=1; }
  lacking=$(comm -13 "$stage/gui.list" "$stage/gui.want")
  [ -z "$lacking" ] || { echo "component gui lacks: $lacking"; status=1; }
fi
extra=$(comm -23 "$stage/console.list" "$stage/console.want")
[ -z "$extra" ] || { echo "component console holds more than its files: $extra"; status=1; }
lacking=$(comm -13 "$stage/console.list" "$stage/console.want")
[ -z "$lacking" ] || { echo "component console lacks: $lacking"; status=1; }
[ -x "$root/bin/rasterkit" ] || { echo "bin/rasterkit is not executable"; status=1; }

# The console program (every console run and every helper process) needs no window toolkit.
if command -v readelf > /dev/null; then
  qt=$(readelf -d "$root/bin/rasterkit" | grep -o 'libQt[^]]*' || true)
  [ -z "$qt" ] || { echo "bin/rasterkit needs the window toolkit: $qt"; status=1; }
fi
# The installed console program finds the installed window program: without a display, it is
# the window program that answers.
if [ "${2:-}" = gui ]; then
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/rasterkit" 2>&1 || true)
  case "$said" in
    "Error: no display"*) ;;
    *) echo "the installed program did not hand over to the window program: $said"; status=1 ;;
  esac
fi

# Each icon is as large as the folder it sits in says.
if [ "${2:-}" = gui ]; then
  for size in 16 22 24 32 48 64 128 256; do
    icon=$root/share/icons/hicolor/${size}x${size}/apps/rasterkit.png
    [ -s "$icon" ] || continue
    read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
      awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
      echo "icon ${size}x${size} is ${width}x${height}"
      status=1
    fi
  done
fi

# The validators, where they are installed: any message of theirs fails the check.
man_page=$root/share/man/man1/rasterkit.1.gz
if command -v groff > /dev/null && [ -s "$man_page" ]; then
  warnings=$(zcat "$man_page" | groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || { echo "groff: $warnings"; status=1; }
fi
if [ "${2:-}" = gui ] && command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$root/share/applications/rasterkit.desktop" || status=1
fi
if [ "${2:-}" = gui ] && command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/rasterkit.metainfo.xml" \
    > "$stage/appstream.log" 2>&1 ||
    { cat "$stage/appstream.log"; status=1; }
fi
exit $status
