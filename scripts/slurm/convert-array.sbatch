#!/bin/bash
# Converts one share of a large tree per task of a Slurm job array. Every task runs rasterkit on
# the same input folder with --shard=K/N, so the tasks together convert every file exactly once,
# whatever the number of tasks, and each writes its own report for scripts/slurm/summary.
#
#   INPUT=/data/textures OUTPUT=/data/png FORMAT=png REPORTS=/data/reports \
#     sbatch --array=0-63 scripts/slurm/convert-array.sbatch
#   scripts/slurm/summary /data/reports
#
# Settings, from the environment of the submission (sbatch passes it on):
#   INPUT      the input folder (the same path, or the same share mounted anywhere, on every node)
#   OUTPUT     the output folder; it must exist
#   FORMAT     the output format (rasterkit -c), png when not set
#   REPORTS    the folder for the shard reports shard-K.jsonl, OUTPUT/reports when not set
#   RASTERKIT  the program, rasterkit on the PATH when not set
#   RASTERKIT_OPTIONS  further options, split at blanks (--jpg-quality=90 --width=50% ...)
# Each task uses the cores Slurm gave it (--cpus-per-task) through --jobs. A task that is run
# again (requeued, or the whole array resubmitted) leaves the files that are already up to date.
#SBATCH --job-name=rasterkit
#SBATCH --cpus-per-task=2
#SBATCH --output=rasterkit-%A_%a.out
set -euo pipefail

: "${INPUT:?set INPUT to the input folder}"
: "${OUTPUT:?set OUTPUT to the output folder}"
: "${SLURM_ARRAY_TASK_ID:?submit this script as a job array (sbatch --array=0-N)}"
FORMAT=${FORMAT:-png}
REPORTS=${REPORTS:-$OUTPUT/reports}
RASTERKIT=${RASTERKIT:-rasterkit}

# Shares are numbered from 1; the array may start at any index.
share=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0} + 1))
shares=${SLURM_ARRAY_TASK_COUNT:-1}
mkdir -p "$REPORTS"

# shellcheck disable=SC2086  # the options are meant to be split
exec "$RASTERKIT" -i "$INPUT" -o "$OUTPUT" -c "$FORMAT" -q \
  --jobs="${SLURM_CPUS_PER_TASK:-1}" --skip-up-to-date \
  --shard="$share/$shares" --report="$REPORTS/shard-$share.jsonl" \
  ${RASTERKIT_OPTIONS:-}
