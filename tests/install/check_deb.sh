#!/usr/bin/env bash
# Installs the Debian package on this machine with apt-get, tries the installed program (version,
# a conversion of samples/, its manual page, the manual F1 opens, the shells' completion, the
# desktop files), then removes the package and checks that nothing of it is left. Needs root (or
# sudo) and a machine without rasterkit installed.
# Usage: check_deb.sh PACKAGE.deb MANUAL_LOOKUP
#   MANUAL_LOOKUP  the manual_lookup tool of the build the package came from: it answers where
#                  the window's F1 looks for the manual, with the program's own lookup code.
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "$1")
lookup=$(realpath "$2")
work=$(mktemp -d)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
installed=no
cleanup() {
  if [ $installed = yes ]; then $sudo apt-get purge -y -qq rasterkit > /dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "check_deb: $*"; failures=$((failures + 1)); }

if dpkg-query -W -f='${Status}' rasterkit 2>/dev/null | grep -q 'install ok installed'; then
  echo "check_deb: rasterkit is installed already; remove it first"
  exit 1
fi

# Minimal images tell dpkg to leave out manual pages and documentation (path-exclude); the check
# keeps the package's own, which it is about to look at.
keep=(-o "DPkg::Options::=--path-include=/usr/share/man/man1/rasterkit.1.gz"
      -o "DPkg::Options::=--path-include=/usr/share/doc/rasterkit/*")
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${keep[@]}" \
  "$deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "check_deb: apt-get install failed"; exit 1; }
installed=yes
dpkg-query -L rasterkit > "$work/files"

# The installed program: on the path, its version, a conversion of every sample.
[ "$(command -v rasterkit)" = /usr/bin/rasterkit ] || fail "rasterkit is not /usr/bin/rasterkit"
version=$(cd "$work" && rasterkit -v) || fail "rasterkit -v exited with $?"
[ "$version" = "$(dpkg-deb -f "$deb" Version)" ] || fail "rasterkit -v printed '$version'"
mkdir "$work/out"
(cd "$work" && rasterkit -i "$OLDPWD/samples" -o "$work/out" -c png -q) ||
  fail "converting samples/ exited with $?"
samples=$(find samples -iname '*.tga' -size +0 | wc -l)
converted=$(find "$work/out" -name '*.png' -size +0 | wc -l)
[ "$samples" -gt 0 ] && [ "$converted" = "$samples" ] ||
  fail "$converted of $samples samples converted"

# man finds the page and renders it; F1 finds the installed manual.
[ "$(man -w rasterkit 2>/dev/null)" = /usr/share/man/man1/rasterkit.1.gz ] ||
  fail "man -w rasterkit: $(man -w rasterkit 2>&1)"
MANWIDTH=80 man -P cat rasterkit 2>/dev/null | grep -q -- '--png-compression' ||
  fail "man rasterkit does not show the options"
[ "$("$lookup" /usr/bin/)" = /usr/share/doc/rasterkit/rasterkit.html ] ||
  fail "F1 looks for the manual at '$("$lookup" /usr/bin/ || true)'"

# bash-completion loads the completion on demand from where the package put it.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion
           __load_completion rasterkit && complete -p rasterkit' > "$work/complete" 2>&1 ||
    fail "bash-completion does not load the completion: $(cat "$work/complete")"
fi
desktop-file-validate /usr/share/applications/rasterkit.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/rasterkit.metainfo.xml > "$work/as.log" 2>&1 ||
  fail "AppStream data: $(cat "$work/as.log")"

# Removing it leaves no file and no folder of its own behind.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq rasterkit > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=no
if dpkg-query -W rasterkit > /dev/null 2>&1; then fail "dpkg still knows rasterkit"; fi
while read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == *rasterkit* ]]; }; then
    fail "left after removal: $path"
  fi
done < "$work/files"
if command -v rasterkit > /dev/null; then fail "rasterkit is still on the path"; fi

[ $failures = 0 ] && echo "check_deb: installed, tried and removed $(basename "$deb")"
exit $(( failures > 0 ))
