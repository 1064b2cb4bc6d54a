#!/bin/bash
# The container command of a Kubernetes Indexed Job (scripts/k8s/convert-job.yaml): converts the
# share of a large tree that the pod's completion index names, as the Slurm array script does for
# an array index. Completion index I converts share I+1 of SHARES (--shard=I+1/SHARES), so a Job
# with completions equal to SHARES converts every file exactly once.
#
# To run chosen shares again (the summary names the missing ones), set ONLY_SHARES to their
# numbers and completions to how many there are: with ONLY_SHARES=4,6 index 0 runs share 4 and
# index 1 share 6.
#
# Settings, from the container's environment:
#   JOB_COMPLETION_INDEX  set by Kubernetes for an Indexed Job
#   SHARES      the number of shares, the N of --shard=K/N (required)
#   ONLY_SHARES the shares to run, by number, separated by commas (optional)
#   INPUT, OUTPUT, FORMAT (png when not set), REPORTS (OUTPUT/reports when not set)
#   PROFILE     a profile file with further options, optional
#   JOBS        files converted at once (rasterkit --jobs), 1 when not set
#   RASTERKIT   the program, rasterkit on the PATH when not set
# The container's arguments are further options, each one parameter, blanks included; rasterkit
# reads them with --strict. A wrong index or share list is refused (exit 2) before converting.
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
[[ -n ${JOB_COMPLETION_INDEX:-} ]] || refuse "JOB_COMPLETION_INDEX is not set: run this as an Indexed Job"
whole_number "$JOB_COMPLETION_INDEX" || refuse "completion index $JOB_COMPLETION_INDEX is not a number"
index=$((10#$JOB_COMPLETION_INDEX))

if [[ -n ${ONLY_SHARES:-} ]]; then
  IFS=, read -r -a chosen <<<"$ONLY_SHARES"
  for k in "${chosen[@]}"; do
    if ! whole_number "$k" || ((10#$k < 1 || 10#$k > shares)); then
      refuse "ONLY_SHARES names share '$k', which is not one of 1..$shares"
    fi
  done
  ((index < ${#chosen[@]})) ||
    refuse "completion index $index is past the ${#chosen[@]} shares of ONLY_SHARES=$ONLY_SHARES"
  share=$((10#${chosen[index]}))
else
  ((index < shares)) ||
    refuse "completion index $index does not name a share of SHARES=$shares: index I runs share" \
      "I+1, so completions must equal SHARES"
  share=$((index + 1))
fi

FORMAT=${FORMAT:-png}
REPORTS=${REPORTS:-$OUTPUT/reports}
RASTERKIT=${RASTERKIT:-rasterkit}
mkdir -p "$REPORTS"

options=(-i "$INPUT" -o "$OUTPUT" -c "$FORMAT" -q --strict --jobs="${JOBS:-1}" --skip-up-to-date
  --shard="$share/$shares" --report="$REPORTS/shard-$share.jsonl")
if [[ -n ${PROFILE:-} ]]; then options+=(--profile="$PROFILE"); fi
echo "Completion index $index: share $share/$shares on $(hostname)" >&2
exec "$RASTERKIT" "${options[@]}" "$@"
