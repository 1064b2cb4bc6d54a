#!/usr/bin/env bash
# Checks that the libraries are layered one way:
#  - no file in a layer's folder, and none in the folder of that layer's tests, includes a header
#    of a layer it may not use (one above it, or one beside it);
#  - no test suite links a library of a layer it may not use, and each links its own layer;
#  - nothing compiled into the console program includes a header of the window face, directly or
#    through headers of ours, whatever folder it sits in and whatever #if surrounds the include:
#    the console program (console runs and the helpers of every batch) must never need the
#    window toolkit.
# Usage: check_layers.sh SOURCE_ROOT [SUITE_LINKS [CONSOLE_SOURCES]]
#   SUITE_LINKS has one line per suite: its name, then every target it links, directly or not.
#   CONSOLE_SOURCES has one source file a line (absolute, or relative to SOURCE_ROOT): every
#   file compiled into the console program.
# Prints one line per breach; exits 1 when there is any.
set -euo pipefail

root=$1
links=${2:-}
console_sources=${3:-}

# The layers each layer may use besides itself.
declare -A uses=(
  [base]=""
  [settings]="base"
  [i18n]="base"
  [engine]="settings base"
  [batch]="engine settings base"
  [app]="batch engine i18n settings base"
  [ui]="batch engine i18n settings base"
  [prefs_ui]="ui batch engine i18n settings base"
  [start]="app batch engine i18n settings base"
  [console]="start app batch engine i18n settings base"
  [window]="start prefs_ui ui batch engine i18n settings base"
)
# Folders that hold a layer; the window face (ui, with prefs_ui on it) sits beside app, above the
# others. The start both programs share (start/) sits on app; the console program's entry
# (app/main.cpp) is a layer of its own on start, and the window program's entry (window/) sits
# on start and the window face.
layer_folders=" base settings i18n engine batch app ui prefs_ui start window "
# The folders of the window face: none of their headers may reach the console program.
window_folders=" ui prefs_ui window "
# Each test folder and the layer its suite tests.
test_folders="base settings i18n engine batch cli gui"
declare -A tested=([base]=base [settings]=settings [i18n]=i18n [engine]=engine [batch]=batch
  [cli]=app [gui]=prefs_ui)
# The layer of each of our libraries.
declare -A library_layer=([rk_base]=base [rk_settings]=settings [rk_i18n]=i18n
  [rk_engine]=engine [rk_batch]=batch [rasterkit_core]=app [rasterkit]=app [rasterkit_ui]=ui [rk_ui_themes]=ui
  [rk_prefs_ui]=prefs_ui [rk_start]=start)

breaches=0
breach() {
  echo "$1"
  breaches=$((breaches + 1))
}

# True when `layer` may use `other`.
may_use() {
  local layer=$1 other=$2 allowed
  [ "$layer" = "$other" ] && return 0
  for allowed in ${uses[$layer]}; do
    [ "$allowed" = "$other" ] && return 0
  done
  return 1
}

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'

# Names every quoted include under `folder` (a folder or one file) of a header in a layer
# `layer` may not use; files matching `skip` are left out.
check_includes() {
  local folder=$1 layer=$2 skip=${3:-} file line text included top
  local pattern=$include_pattern
  [ -e "$root/$folder" ] || return 0
  while IFS=: read -r file line text; do
    [ -n "$skip" ] && [ "${file#"$root"/}" = "$skip" ] && continue
    [[ "$text" =~ $pattern ]] || continue
    included=${BASH_REMATCH[1]}
    top=${included%%/*}
    [ "$top" != "$included" ] || continue
    [[ "$layer_folders" == *" $top "* ]] || continue
    may_use "$layer" "$top" || breach "${file#"$root"/}:$line: $layer includes $included"
  done < <(grep -rnHE --include='*.cpp' --include='*.h' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" | sort -t: -k1,1 -k2,2n)
}

# Names every quoted include of a window header in `file` (relative to the root) and in the
# headers of ours it includes, following them down; each file is read once.
declare -A console_seen=()
check_console_file() {
  local file=$1 line text included top found
  [ -z "${console_seen[$file]:-}" ] || return 0
  console_seen[$file]=1
  [ -f "$root/$file" ] || return 0
  while IFS=: read -r line text; do
    [[ "$text" =~ $include_pattern ]] || continue
    included=${BASH_REMATCH[1]}
    top=${included%%/*}
    if [ "$top" != "$included" ] && [[ "$window_folders" == *" $top "* ]]; then
      breach "$file:$line: the console program includes $included"
      continue
    fi
    found=""
    if [ -f "$root/$included" ]; then
      found=$included
    elif [ -f "$root/$(dirname "$file")/$included" ]; then
      found=$(dirname "$file")/$included
    fi
    [ -z "$found" ] || check_console_file "$found"
  done < <(grep -nE "$include_pattern" "$root/$file" || true)
}

for layer in base settings i18n engine batch ui prefs_ui start window; do
  check_includes "$layer" "$layer"
done
check_includes app app app/main.cpp
check_includes app/main.cpp console
for folder in $test_folders; do
  check_includes "tests/$folder" "${tested[$folder]}"
done

if [ -n "$links" ]; then
  while read -r suite libraries; do
    [ -n "$suite" ] || continue
    folder=${suite%_tests}
    layer=${tested[$folder]:-}
    if [ -z "$layer" ]; then
      breach "$suite: not the suite of any layer"
      continue
    fi
    own=no
    for library in $libraries; do
      other=${library_layer[$library]:-}
      [ -n "$other" ] || continue
      [ "$other" != "$layer" ] || own=yes
      may_use "$layer" "$other" || breach "$suite links $library, of the $other layer"
    done
    [ "$own" = yes ] || breach "$suite does not link the $layer layer"
  done <"$links"
fi

if [ -n "$console_sources" ]; then
  while read -r source; do
    [ -n "$source" ] || continue
    source=${source#"$root"/}
    [ "${source#/}" = "$source" ] || continue  # outside the source tree: generated
    check_console_file "$source"
  done < <(sort -u "$console_sources")
fi

if [ "$breaches" -gt 0 ]; then
  echo "$breaches layer breaches"
  exit 1
fi
echo "every layer uses only the layers below it"
