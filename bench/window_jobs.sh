#!/usr/bin/env bash
# Times the window face's Convert command on the small set (640 x 480, see make_corpus.py) with
# one helper and with two, in turns, through the built window program and its helpers; the
# window's default settings, offscreen.
#
#   bench/window_jobs.sh [--build DIR] [--format EXT] [--rounds N] [--scale N]
#
# Prints one line per run: the files, the seconds from the command to the end of the batch, files
# per second and what the progress window said. Needs the build's window_batch tool (built here
# on request) and Pillow for the corpus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(dirname "$here")/build"
format=jpg
rounds=3
scale=1
work="${BENCH_WORK:-/tmp/rasterkit-bench}"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --format) format="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target window_batch rasterkit-window -j2 > /dev/null
corpus="$work/corpus-$scale"
/usr/bin/python3 "$here/make_corpus.py" "$corpus" "$scale" small > /dev/null
jobs=()
for ((i = 0; i < rounds; i++)); do jobs+=(1 2); done
"$build/bench/window_batch" "$build/app/rasterkit-window" "$corpus/small" "$work/window-out" \
  "$format" "${jobs[@]}"
