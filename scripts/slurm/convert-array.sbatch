#!/bin/bash
# Converts one share of a large tree per task of a Slurm job array. The number of shares is
# given (SHARES); the array index names the share: index I converts share I+1 of SHARES, as
# --shard=K/N numbers them from 1. So the whole run is --array=0-(SHARES-1), and any subset is a
# rerun of exactly those shares, whatever the array looks like:
#
#   SHARES=8 INPUT=/data/textures OUTPUT=/data/png FORMAT=png REPORTS=/data/reports \
#     sbatch --array=0-7 scripts/slurm/convert-array.sbatch --jpg-quality=90
#   scripts/slurm/summary --shares=8 /data/reports        # names missing or unfinished shares
#   SHARES=8 ... sbatch --array=3,5 scripts/slurm/convert-array.sbatch --jpg-quality=90
#
# A step array (--array=0-14:2 with SHARES=15) runs the odd-numbered shares. An index outside
# 0..SHARES-1, or an array whose highest index is, is refused before anything is converted: the
# share count and the array disagree, and converting would leave files out or do them twice.
#
# Settings, from the environment of the submission (sbatch passes it on):
#   SHARES     the number of shares, the N of --shard=K/N (required)
#   INPUT      the input folder (the same path, or the same share mounted anywhere, on every node)
#   OUTPUT     the output folder; it must exist
#   FORMAT     the output format (rasterkit -c), png when not set
#   REPORTS    the folder for the reports shard-K.jsonl, OUTPUT/reports when not set
#   PROFILE    a profile file with further options (rasterkit --profile), optional
#   RASTERKIT  the program, rasterkit on the PATH when not set
# Further options follow the script's name on the sbatch line; each reaches rasterkit as one
# parameter, blanks included (--filename-mask="%filename% small.%ext%"). rasterkit reads them
# with --strict, so a misspelt option stops every task instead of being skipped.
# Each task uses the cores Slurm gave it (--cpus-per-task) through --jobs. A task that is run
# again (requeued, or resubmitted) leaves the files that are already up to date.
#SBATCH --job-name=rasterkit
#SBATCH --cpus-per-task=2
#SBATCH --output=rasterkit-%A_%a.out
set -euo pipefail

refuse() {
  echo "Error: $*" >&2
  exit 2
}
whole_number() { [[ $1 =~ ^[0-9]+$ ]] && ((10#$1 <= 1048576)); }

[[ -n ${SHARES:-} ]] || refuse "set SHARES to the number of shares (the N of --shard=K/N)"
if ! whole_number "$SHARES" || ((10#$SHARES < 1)); then
  refuse "SHARES=$SHARES is not a number of shares"
fi
shares=$((10#$SHARES))
[[ -n ${INPUT:-} ]] || refuse "set INPUT to the input folder"
[[ -n ${OUTPUT:-} ]] || refuse "set OUTPUT to the output folder"
[[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || refuse "submit this script as a job array (sbatch --array=0-$((shares - 1)))"
if [[ -n ${RASTERKIT_OPTIONS:-} ]]; then
  refuse "RASTERKIT_OPTIONS is not read, as splitting it at blanks breaks values with blanks:" \
    "give the options after the script's name, or in a profile file (PROFILE)"
fi
whole_number "$SLURM_ARRAY_TASK_ID" || refuse "array index $SLURM_ARRAY_TASK_ID is not a number"
index=$((10#$SLURM_ARRAY_TASK_ID))
highest=$index
if [[ -n ${SLURM_ARRAY_TASK_MAX:-} ]] && whole_number "$SLURM_ARRAY_TASK_MAX"; then
  highest=$((10#$SLURM_ARRAY_TASK_MAX > index ? 10#$SLURM_ARRAY_TASK_MAX : index))
fi
if ((highest >= shares)); then
  refuse "array index $highest does not name a share of SHARES=$shares: index I runs share" \
    "I+1, so the indices go from 0 to $((shares - 1))"
fi
share=$((index + 1))

FORMAT=${FORMAT:-png}
REPORTS=${REPORTS:-$OUTPUT/reports}
RASTERKIT=${RASTERKIT:-rasterkit}
mkdir -p "$REPORTS"

options=(-i "$INPUT" -o "$OUTPUT" -c "$FORMAT" -q --strict
  --jobs="${SLURM_CPUS_PER_TASK:-1}" --skip-up-to-date
  --shard="$share/$shares" --report="$REPORTS/shard-$share.jsonl")
if [[ -n ${PROFILE:-} ]]; then options+=(--profile="$PROFILE"); fi
echo "Array index $index: share $share/$shares on $(hostname)" >&2
exec "$RASTERKIT" "${options[@]}" "$@"
