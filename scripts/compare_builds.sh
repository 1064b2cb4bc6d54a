#!/usr/bin/env bash
# Compares what two builds of rasterkit write: both convert the same Targa files (the external
# corpus, the hostile files and samples/) into a set of formats with a few option sets, and every
# output file, exit code and message must be the same byte for byte. For changes that must not
# change anything a user sees.
#   scripts/compare_builds.sh OLD_RASTERKIT NEW_RASTERKIT
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
cp -r "$root/tests/data/tga-external/." "$work/in/external"
cp -r "$root/../shared/testdata/tga-hostile/." "$work/in/hostile" 2>/dev/null || true
cp -r "$root/samples/." "$work/in/samples"

formats=(png jpg bmp tga tiff dds ico gif pgm pcx psd webp)
option_sets=(
  ""
  "--greyscale"
  "--width=50 --height=50 --width-unit=percent --height-unit=percent --rotation=90 --flip-horizontal"
  "--brightness=20 --contrast=-10 --fr-solid-left=3 --bmp-bpp=8 --bmp-compression=rle"
)

run() {  # binary, label, format, options
  local bin=$1 label=$2 format=$3 options=$4
  local out="$work/$label/$format/${#options}"
  mkdir -p "$out"
  # shellcheck disable=SC2086
  (cd "$work" && "$bin" -i in -o "$out" -c "$format" -d $options \
      > "$out.stdout" 2> "$out.stderr"; echo "exit $?" >> "$out.stdout") || true
  # Paths differ between the two runs only by the label.
  sed -i "s#$work/$label/#WORK/#g" "$out.stdout" "$out.stderr"
}

for format in "${formats[@]}"; do
  for options in "${option_sets[@]}"; do
    run "$old" old "$format" "$options"
    run "$new" new "$format" "$options"
  done
done
# Timings in the debug output are the only lines allowed to differ.
if diff -r -I 'milliseconds' "$work/old" "$work/new"; then
  echo "same: $(find "$work/new" -type f | wc -l) files compared"
else
  echo "the builds differ" >&2
  exit 1
fi
