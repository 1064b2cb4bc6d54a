#!/usr/bin/env bash
# Tries the two Debian packages as a user gets them, then removes them:
#   1. what apt would install for the console package on a machine with nothing installed (a
#      simulation against an empty package database): no window toolkit, Cairo or Pango;
#   2. the console package alone: version, a conversion of samples/ plain and with a frame and a
#      text watermark (every output must differ from its plain one), a frame without Cairo (the
#      file fails naming the package), the window mode's message, its manual page, completion,
#      doc-base entry and user unit;
#   3. the window package on top: the window opened on a virtual display (Xvfb) and shot, the
#      shot checked to show more than a blank screen; F1's manual; the desktop files;
#   4. both purged: no file of theirs, and no file or folder named after the program in /usr,
#      /etc or the home folder that was not there before.
# The programs run with a home, configuration and runtime folder of their own, so nothing of
# the user's is read or written. Needs root (or sudo) and a machine without either package.
# Usage: check_deb.sh CONSOLE.deb GUI.deb MANUAL_LOOKUP
#   MANUAL_LOOKUP  the manual_lookup tool of the build the packages came from: it answers where
#                  the window's F1 looks for the manual, with the program's own lookup code.
set -euo pipefail
cd "$(dirname "$0")/../.."
console_deb=$(realpath "$1")
gui_deb=$(realpath "$2")
lookup=$(realpath "$3")
work=$(mktemp -d)
chmod 755 "$work"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
packages=(rasterkit-gui rasterkit)
installed=no
cleanup() {
  if [ $installed = yes ]; then
    $sudo apt-get purge -y -qq "${packages[@]}" > /dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "check_deb: $*"; failures=$((failures + 1)); }
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@"; }

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed'; then
    echo "check_deb: $package is installed already; remove it first"
    exit 1
  fi
done

# What is named after the program before anything is installed, to compare after the purge.
leftovers() {
  find /usr /etc "$HOME" -xdev -iname '*rasterkit*' -not -path "$work/*" \
    -not -path "$PWD/*" 2> /dev/null | sort
}
leftovers > "$work/before"

# The programs' own folders: home, configuration, runtime.
mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/run"
run() {
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" "$@"
}

# The control fields: the version carries the packaging's revision, the window package needs
# the console package of exactly that version.
version=$(dpkg-deb -f "$console_deb" Version)
[[ $version =~ ^[0-9.]+-[0-9]+$ ]] || fail "version '$version' has no Debian revision"
[ "$(dpkg-deb -f "$gui_deb" Version)" = "$version" ] || fail "the two packages' versions differ"
dpkg-deb -f "$gui_deb" Depends | grep -q "rasterkit (= $version)" ||
  fail "rasterkit-gui does not depend on rasterkit (= $version): $(dpkg-deb -f "$gui_deb" Depends)"

# 1. On a machine with nothing installed, apt would bring in no window toolkit and no drawing
# library for the console package: not by its Depends, nor by theirs.
: > "$work/empty-status"
apt-get install -s -q --no-install-recommends -o Dir::State::status="$work/empty-status" \
  "$console_deb" > "$work/simulated" 2>&1 ||
  { cat "$work/simulated"; fail "apt cannot resolve the console package's dependencies"; }
grep '^Inst ' "$work/simulated" | awk '{print $2}' > "$work/would-install"
[ -s "$work/would-install" ] || fail "the simulated installation installs nothing"
# (X11 and OpenGL libraries do come in, by Debian's DevIL package, whose one package holds
# its OpenGL helper library too.)
unwanted=$(grep -E '^(libqt|qt6|libcairo|libpango|libgtk)' "$work/would-install" || true)
[ -z "$unwanted" ] || fail "the console package brings in, by its Depends: $(echo $unwanted)"

# 2. The console package alone. Minimal images tell dpkg to leave out manual pages and
# documentation (path-exclude); the check keeps the package's own, which it is about to look at.
keep=(-o "DPkg::Options::=--path-include=/usr/share/man/man1/rasterkit.1.gz"
      -o "DPkg::Options::=--path-include=/usr/share/doc/rasterkit/*"
      -o "DPkg::Options::=--path-include=/usr/share/doc/rasterkit-gui/*"
      -o "DPkg::Options::=--path-include=/usr/share/doc-base/*")
installed=yes
apt_get install --no-install-recommends "${keep[@]}" "$console_deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "check_deb: apt-get install of the console package failed"; exit 1; }
if dpkg-query -W -f='${Status}' rasterkit-gui 2> /dev/null | grep -q 'install ok installed'; then
  fail "installing rasterkit installed rasterkit-gui"
fi
dpkg-query -L rasterkit > "$work/files"

[ "$(command -v rasterkit)" = /usr/bin/rasterkit ] || fail "rasterkit is not /usr/bin/rasterkit"
said=$(cd "$work" && run rasterkit -v) || fail "rasterkit -v exited with $?"
[ "$said" = "${version%-*}" ] || fail "rasterkit -v printed '$said', the package is $version"
qt=$(readelf -d /usr/bin/rasterkit | grep -oE 'lib(Qt|cairo|pango)[^]]*' || true)
[ -z "$qt" ] || fail "/usr/bin/rasterkit links $qt"

# Every sample converted plainly, and again with a frame and a text watermark: each drawn output
# differs from its plain one, so neither was silently left out.
drawing=(--fr-solid-left=5 --fr-solid-right=5 --fr-solid-top=5 --fr-solid-bottom=5
         --fr-solid-left-color=FF0000 --wm-text=Sample)
mkdir "$work/plain" "$work/drawn" "$work/nocairo"
(cd "$work" && run rasterkit -i "$OLDPWD/samples" -o "$work/plain" -c png -q) ||
  fail "converting samples/ exited with $?"
(cd "$work" && run rasterkit -i "$OLDPWD/samples" -o "$work/drawn" -c png -q "${drawing[@]}") ||
  fail "converting samples/ with a frame and a watermark exited with $?"
samples=$(find samples -iname '*.tga' -size +0 | wc -l)
[ "$samples" -gt 0 ] || fail "no samples found"
for dir in plain drawn; do
  converted=$(find "$work/$dir" -name '*.png' -size +0 | wc -l)
  [ "$converted" = "$samples" ] || fail "$dir: $converted of $samples samples converted"
done
while read -r plain; do
  drawn=$work/drawn/${plain#"$work/plain/"}
  if [ -f "$drawn" ] && cmp -s "$plain" "$drawn"; then
    fail "the frame and watermark left ${plain#"$work/plain/"} unchanged"
  fi
done < <(find "$work/plain" -name '*.png')

# A machine without Cairo: the framed file fails naming the package to install, and the run
# ends with the failure exit code, not a crash.
status=0
(cd "$work" && run env RASTERKIT_TEST_MISSING_LIBRARY=libcairo.so.2 rasterkit -q \
  -i "$OLDPWD/samples/gradient-24bit.tga" -o "$work/nocairo" -c png --fr-solid-left=5) \
  2> "$work/nocairo.err" || status=$?
[ $status = 1 ] || fail "a frame without Cairo exited with $status: $(cat "$work/nocairo.err")"
grep -q 'install the package libcairo2' "$work/nocairo.err" ||
  fail "a frame without Cairo does not name the package: $(cat "$work/nocairo.err")"

# Without the window package the window mode says what to install.
status=0
said=$(cd "$work" && run rasterkit 2>&1) || status=$?
[ $status = 2 ] && [[ $said == *"package rasterkit-gui"* ]] ||
  fail "rasterkit without the window package exited $status: $said"

# man finds the page; bash-completion loads the completion from where the package put it; the
# manual has its doc-base entry; the watch mode's user unit is where systemd looks.
[ "$(man -w rasterkit 2> /dev/null)" = /usr/share/man/man1/rasterkit.1.gz ] ||
  fail "man -w rasterkit: $(man -w rasterkit 2>&1)"
MANWIDTH=80 man -P cat rasterkit 2> /dev/null | grep -q -- '--png-compression' ||
  fail "man rasterkit does not show the options"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion
           __load_completion rasterkit && complete -p rasterkit' > "$work/complete" 2>&1 ||
    fail "bash-completion does not load the completion: $(cat "$work/complete")"
fi
doc_base=/usr/share/doc-base/rasterkit
if [ -f "$doc_base" ]; then
  for file in $(sed -n 's/^\(Index\|Files\): //p' "$doc_base"); do
    [ -s "$file" ] || fail "the doc-base entry names $file, which is not installed"
  done
else
  fail "no doc-base entry $doc_base"
fi
unit=/usr/lib/systemd/user/rasterkit-watch@.service
[ -s "$unit" ] || fail "the watch mode's user unit is not at $unit"

# 3. The window package on top: the same /usr/bin/rasterkit now opens the window.
apt_get install --no-install-recommends "${keep[@]}" "$gui_deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install of the window package failed"; }
dpkg-query -L rasterkit-gui >> "$work/files"
[ "$("$lookup" /usr/libexec/rasterkit/)" = /usr/share/doc/rasterkit/rasterkit.html ] ||
  fail "F1 looks for the manual at '$("$lookup" /usr/libexec/rasterkit/ || true)'"
desktop-file-validate /usr/share/applications/rasterkit.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/rasterkit.metainfo.xml > "$work/as.log" 2>&1 ||
  fail "AppStream data: $(cat "$work/as.log")"

# The window on a virtual display, started as the desktop entry starts it; the shot of the
# screen must show the window (many colours), not the blank screen behind it.
cat > "$work/window_shot.sh" << 'EOF'
work=$1
rasterkit > "$work/window.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  if xwininfo -root -tree 2> /dev/null | grep -q '"Brightwell TGA to IMAGE'; then break; fi
  if ! kill -0 $pid 2> /dev/null; then break; fi
  sleep 0.1
done
sleep 1
xwininfo -root -tree > "$work/windows" 2>&1
import -window root "$work/window.png"
kill $pid 2> /dev/null
wait $pid
exit 0
EOF
run xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/window_shot.sh" "$work" ||
  fail "the virtual display did not run: $(cat "$work/window.log" 2> /dev/null)"
grep -q '"Brightwell TGA to IMAGE' "$work/windows" 2> /dev/null ||
  fail "no window was opened: $(cat "$work/window.log" 2> /dev/null)"
colours=$(identify -format '%k' "$work/window.png" 2> /dev/null || echo 0)
[ "$colours" -gt 16 ] || fail "the shot of the window shows $colours colours: a blank screen"

# 4. Removing both leaves no file and no folder of theirs behind.
apt_get purge "${packages[@]}" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=no
for package in "${packages[@]}"; do
  if dpkg-query -W "$package" > /dev/null 2>&1; then fail "dpkg still knows $package"; fi
done
while read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == *rasterkit* ]]; }; then
    fail "left after removal: $path"
  fi
done < "$work/files"
if command -v rasterkit > /dev/null; then fail "rasterkit is still on the path"; fi
leftovers > "$work/after"
new=$(comm -13 "$work/before" "$work/after")
[ -z "$new" ] || fail "left after removal: $(echo $new)"

[ $failures = 0 ] &&
  echo "check_deb: installed, tried and removed $(basename "$console_deb") and $(basename "$gui_deb")"
exit $((failures > 0))
