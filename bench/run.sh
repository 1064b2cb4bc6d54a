#!/usr/bin/env bash
# Times rasterkit against other converters on a generated Targa corpus, side by side in one run.
#
#   bench/run.sh [--scale N] [--sets "small hd alpha huge"] [--tools "floor rasterkit ..."]
#                [--outputs "png-none png-z6 jpg-q95"]
#   bench/run.sh --versus-magick "psd dds ppm xpm png jpg tiff" [--pairs N] [--files N]
#
# --versus-magick compares rasterkit with ImageMagick format by format: for each output format,
# rasterkit converts the first 50 files of the small set (640 x 480 photo-like) and `mogrify
# -format <ext>` converts copies of the same files, one process per tool per run, in N pairs of
# runs (rasterkit then mogrify, 5 pairs unless told); it prints each tool's median seconds, the
# median of the pairs' ratios (mogrify's time over rasterkit's: above 1 rasterkit is faster) and
# the sizes written. Both tools use their own defaults for each format.
#
# Besides the tools of the default list, "rasterkit-j2" runs rasterkit with --jobs=2 and
# "rasterkit-verify" with --verify.
#
# For each set (see make_corpus.py) and each output (png without compression, png zlib 1, 6 or
# 9, jpg quality 95 4:4:4; png-z1 and png-z9 only when asked for) every tool converts the whole
# set folder; the table gives files per second, the ratio to the floor (a minimal FreeImage
# load-and-save loop), peak memory and the total size of the files written.
# Needs: the built rasterkit (make build), g++, /usr/bin/time, and for the other tools the
# packages imagemagick, graphicsmagick and libvips-tools (bench/install-deps.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
scale=1
sets="small hd alpha huge"
tools="floor rasterkit magick gm vips"
outputs="png-none png-z6 jpg-q95"
work="${BENCH_WORK:-/tmp/rasterkit-bench}"
versus=""
pairs=5
versus_files=50
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="$2"; shift 2 ;;
    --sets) sets="$2"; shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    --outputs) outputs="$2"; shift 2 ;;
    --versus-magick) versus="$2"; shift 2 ;;
    --pairs) pairs="$2"; shift 2 ;;
    --files) versus_files="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

rasterkit="${RASTERKIT_BINARY:-$root/build/app/rasterkit}"
[ -x "$rasterkit" ] || { echo "build rasterkit first (make build)" >&2; exit 2; }
corpus="$work/corpus-$scale"
mkdir -p "$corpus"

# Seconds (with microseconds) that `bash -c "$1"` takes; "fail" when it fails.
seconds_of() {
  local start end
  start=$EPOCHREALTIME
  bash -c "$1" >/dev/null 2>"$work/stderr.txt" || { echo fail; return; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
bytes_in() { find "$1" -type f ! -name '.*' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

if [ -n "$versus" ]; then
  command -v mogrify >/dev/null || { echo "mogrify missing (bench/install-deps.sh)" >&2; exit 2; }
  /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$scale" small >/dev/null
  input="$work/versus-in"
  rm -rf "$input" && mkdir -p "$input"
  find "$corpus/small" -name '*.tga' | sort | sed -n "1,${versus_files}p" | xargs cp -t "$input"
  count=$(find "$input" -name '*.tga' | wc -l)
  echo "$count files of $corpus/small, $pairs pairs of runs per format"
  printf "%-6s %12s %12s %12s %14s %14s\n" format rasterkit-s mogrify-s "x mogrify" \
    "rasterkit B" "mogrify B"
  for ext in $versus; do
    ratios="" ours="" theirs=""
    for _ in $(seq "$pairs"); do
      rm -rf "$work/versus-rk" && mkdir -p "$work/versus-rk"
      a=$(seconds_of "'$rasterkit' -i '$input' -o '$work/versus-rk' -q -c $ext")
      # mogrify writes beside its inputs: it gets fresh copies, made before the clock starts.
      rm -rf "$work/versus-im" && cp -r "$input" "$work/versus-im"
      b=$(seconds_of "cd '$work/versus-im' && mogrify -format $ext *.tga")
      if [ "$a" = fail ] || [ "$b" = fail ]; then
        echo "$ext: a run failed: $(head -c 300 "$work/stderr.txt")" >&2
        continue 2
      fi
      ours+="$a"$'\n' theirs+="$b"$'\n'
      ratios+=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", (a > 0 ? b / a : 0) }')$'\n'
    done
    rm -f "$work/versus-im"/*.tga
    printf "%-6s %12s %12s %12.2f %14s %14s\n" "$ext" "$(printf '%s' "$ours" | median)" \
      "$(printf '%s' "$theirs" | median)" "$(printf '%s' "$ratios" | median)" \
      "$(bytes_in "$work/versus-rk")" "$(bytes_in "$work/versus-im")"
  done
  exit 0
fi

/usr/bin/python3 "$here/make_corpus.py" "$corpus" "$scale" >/dev/null
g++ -O2 -std=c++17 "$here/floor.cpp" -lfreeimage -o "$work/floor"

# Output settings: name, extension, FreeImage flags for the floor, and each tool's arguments.
ext_of() { case "$1" in png-*) echo png ;; jpg-*) echo jpg ;; esac; }
floor_flags() {  # PNG_Z_NO_COMPRESSION=0x100, PNG_Z_DEFAULT_COMPRESSION=6, JPEG q95 | 4:4:4
  case "$1" in
    png-none) echo 256 ;; png-z1) echo 1 ;; png-z6) echo 6 ;; png-z9) echo 9 ;;
    jpg-q95) echo $((95 | 0x10000)) ;;
  esac
}
rasterkit_args() {
  case "$1" in
    png-none) echo "-c png --png-compression=none" ;;
    png-z1) echo "-c png --png-compression=zlib1" ;;
    png-z6) echo "-c png --png-compression=zlib6" ;;
    png-z9) echo "-c png --png-compression=zlib9" ;;
    jpg-q95) echo "-c jpg --jpg-quality=95 --jpg-chroma=none" ;;
  esac
}
magick_args() {
  case "$1" in
    png-none) echo "-format png -define png:compression-level=0" ;;
    png-z1) echo "-format png -define png:compression-level=1" ;;
    png-z6) echo "-format png -define png:compression-level=6" ;;
    png-z9) echo "-format png -define png:compression-level=9" ;;
    jpg-q95) echo "-format jpg -quality 95 -sampling-factor 1x1" ;;
  esac
}
vips_suffix() {
  case "$1" in
    png-none) echo ".png[compression=0]" ;;
    png-z1) echo ".png[compression=1]" ;;
    png-z6) echo ".png[compression=6]" ;;
    png-z9) echo ".png[compression=9]" ;;
    jpg-q95) echo ".jpg[Q=95,no-subsample]" ;;
  esac
}

# Runs one tool on one set folder; prints "seconds peak_kb".
run_tool() {
  local tool="$1" input="$2" out="$3" output="$4" ext
  ext="$(ext_of "$output")"
  rm -rf "$out" && mkdir -p "$out"
  local cmd
  case "$tool" in
    floor) cmd="'$work/floor' '$input' '$out' $ext $(floor_flags "$output")" ;;
    rasterkit) cmd="'$rasterkit' -i '$input' -o '$out' -q $(rasterkit_args "$output")" ;;
    # Two helpers at once, and every output read back before it is put in place.
    rasterkit-j2) cmd="'$rasterkit' -i '$input' -o '$out' -q --jobs=2 $(rasterkit_args "$output")" ;;
    rasterkit-verify) cmd="'$rasterkit' -i '$input' -o '$out' -q --verify $(rasterkit_args "$output")" ;;
    magick) cmd="mogrify -path '$out' $(magick_args "$output") '$input'/*.tga" ;;
    gm) cmd="cd '$input' && gm mogrify -output-directory '$out' $(magick_args "$output" | sed 's/-define png:compression-level=\([0-9]\)/-quality \10/') *.tga" ;;
    vips) cmd="for f in '$input'/*.tga; do b=\$(basename \"\$f\" .tga); vips copy \"\$f\" '$out'/\"\$b\"'$(vips_suffix "$output")'; done" ;;
  esac
  /usr/bin/time -f "%e %M" -o "$work/time.txt" bash -c "$cmd" >/dev/null 2>"$work/stderr.txt" || {
    echo "fail 0"; return
  }
  cat "$work/time.txt" | tail -1
}

printf "%-6s %-8s %-10s %8s %10s %9s %10s %12s\n" set output tool files "files/s" "x floor" "peak MB" \
  "out bytes"
for set in $sets; do
  input="$corpus/$set"
  count=$(find "$input" -name '*.tga' | wc -l)
  for output in $outputs; do
    floor_rate=""
    for tool in $tools; do
      if [ "$tool" != floor ] && [ "${tool%%-*}" != rasterkit ] && ! command -v "${tool/magick/mogrify}" >/dev/null; then
        continue
      fi
      read -r seconds peak < <(run_tool "$tool" "$input" "$work/out-$tool" "$output")
      if [ "$seconds" = fail ]; then
        printf "%-6s %-8s %-10s %8s %10s\n" "$set" "$output" "$tool" "$count" failed
        continue
      fi
      rate=$(awk -v n="$count" -v s="$seconds" 'BEGIN { printf "%.2f", (s > 0 ? n / s : 0) }')
      [ "$tool" = floor ] && floor_rate="$rate"
      ratio=$(awk -v r="$rate" -v f="${floor_rate:-0}" 'BEGIN { printf "%.3f", (f > 0 ? r / f : 0) }')
      printf "%-6s %-8s %-10s %8s %10s %9s %10s %12s\n" "$set" "$output" "$tool" "$count" "$rate" \
        "$ratio" "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')" \
        "$(find "$work/out-$tool" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
    done
  done
done
