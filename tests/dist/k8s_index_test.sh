#!/usr/bin/env bash
# The Kubernetes Indexed Job without a cluster: reads scripts/k8s/convert-job.yaml, runs the
# container's command line with its arguments and environment once per completion index (as the
# pods would, with JOB_COMPLETION_INDEX set) against the built program on a small tree, and checks
# that the indices together convert every file exactly once, that the arguments arrive whole (the
# manifest's filename mask has a blank), that an index naming no share is refused before anything
# is converted, and that ONLY_SHARES runs just the shares the summary found missing.
# Needs python3 with its yaml module; skipped (exit 77) without it.
#
#   tests/dist/k8s_index_test.sh BUILT_RASTERKIT SOURCE_FOLDER
set -euo pipefail

rasterkit=$(readlink -f "$1")
source=$(readlink -f "$2")
python3 -c "import yaml" 2>/dev/null || { echo "SKIPPED: python3 has no yaml module"; exit 77; }
work=$(mktemp -d /tmp/rk-k8s.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# ---- The container of the manifest: its command, arguments and environment ----
python3 - "$source/scripts/k8s/convert-job.yaml" "$work" <<'PY'
import pathlib, shlex, sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
work = pathlib.Path(sys.argv[2])
spec = job["spec"]
assert job["kind"] == "Job" and spec["completionMode"] == "Indexed", "not an Indexed Job"
(container,) = spec["template"]["spec"]["containers"]
env = {e["name"]: e["value"] for e in container["env"]}
assert int(env["SHARES"]) == spec["completions"], "completions and SHARES differ"
command = container["command"]
assert command[-1] == "/opt/rasterkit/convert-share.sh", command
# The script comes from the ConfigMap mounted at /opt/rasterkit; here it is the source's.
(work / "command").write_text("\0".join(command[:-1]) + "\0")
(work / "args").write_text("".join(a + "\0" for a in container["args"]))
(work / "shares").write_text(env["SHARES"])
(work / "format").write_text(env["FORMAT"])
PY
mapfile -d '' -t command <"$work/command"
mapfile -d '' -t args <"$work/args"
shares=$(cat "$work/shares")
format=$(cat "$work/format")
[[ " ${args[*]} " == *"%filename% small.%ext%"* ]] || fail "the manifest's mask has changed: ${args[*]}"

# ---- A tree of 40 small Targa files ----
python3 - "$work/in" <<'PY'
import os, struct, sys
for i in range(40):
    folder = os.path.join(sys.argv[1], f"d{i % 4}")
    os.makedirs(folder, exist_ok=True)
    w, h = 8 + i % 5, 6 + i % 3
    with open(os.path.join(folder, f"t{i:02}.tga"), "wb") as out:
        out.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0))
        out.write(bytes((x + y + i) % 256 for y in range(h) for x in range(w) for _ in range(3)))
PY
mkdir -p "$work/out"

pod() {  # pod INDEX [VARIABLE=VALUE...]: one pod's container, as Kubernetes starts it
  local index=$1
  shift
  env JOB_COMPLETION_INDEX="$index" SHARES="$shares" FORMAT="$format" INPUT="$work/in" \
    OUTPUT="$work/out" REPORTS="$work/reports" RASTERKIT="$rasterkit" "$@" \
    "${command[@]}" "$source/scripts/k8s/convert-share.sh" "${args[@]}"
}
summary() { python3 "$source/scripts/slurm/summary" "$@"; }

# ---- Every index, once ----
for ((index = 0; index < shares; index++)); do
  pod "$index" 2>>"$work/pods.log" || fail "index $index: exit $? ($(tail -n 3 "$work/pods.log"))"
done
for ((share = 1; share <= shares; share++)); do
  head -n 1 "$work/reports/shard-$share.jsonl" | grep -q "\"share\":$share,\"shares\":$shares," ||
    fail "shard-$share.jsonl is not the report of share $share/$shares"
done
out=$(summary --shares="$shares" "$work/reports") || fail "summary after every index: $out"
grep -qx "Converted: 40" <<<"$out" || fail "summary: $out"
[[ $(find "$work/out" -name '* small.png' | wc -l) == 40 ]] || fail "not 40 outputs named '* small.png'"
[[ $(find "$work/out" -name '*.png' | wc -l) == 40 ]] || fail "outputs other than the 40 expected"

# ---- Indices and share lists that name no share are refused before converting ----
rm -rf "$work/out"/* "$work/reports"
mkdir -p "$work/out"
refused() {  # refused WORDS_OF_THE_ERROR INDEX [VARIABLE=VALUE...]
  local words=$1 code=0
  shift
  pod "$@" 2>"$work/err" || code=$?
  [[ $code == 2 ]] || fail "pod $* exited $code, not 2"
  grep -q "^Error: .*$words" "$work/err" || fail "pod $*: $(cat "$work/err")"
  [[ -z $(find "$work/out" -name '*.png') ]] || fail "pod $* converted files"
}
refused "index $shares does not name a share" "$shares"
refused "index 99 does not name a share" 99
refused "is not a number" -1
refused "index 2 is past the 2 shares" 2 ONLY_SHARES=4,6
refused "share '9'" 0 ONLY_SHARES=4,9
refused "SHARES" 0 SHARES=

# ---- Shares found missing are run again by number ----
for ((index = 0; index < shares; index++)); do pod "$index" 2>>"$work/pods.log"; done
rm "$work/reports/shard-4.jsonl" "$work/reports/shard-6.jsonl"
rm -rf "$work/out"/*
out=$(summary --shares="$shares" "$work/reports") && fail "summary with two reports gone: exit 0"
grep -q "Missing share: 4/$shares" <<<"$out" || fail "summary: $out"
grep -q "Missing share: 6/$shares" <<<"$out" || fail "summary: $out"
pod 0 ONLY_SHARES=4,6 2>>"$work/pods.log" || fail "ONLY_SHARES index 0"
pod 1 ONLY_SHARES=4,6 2>>"$work/pods.log" || fail "ONLY_SHARES index 1"
out=$(summary --shares="$shares" "$work/reports") || fail "summary after the rerun: $out"
# Only the outputs of shares 4 and 6 were written again, each by its own share.
written=$(find "$work/out" -name '*.png' | wc -l)
from46=$(cat "$work/reports/shard-4.jsonl" "$work/reports/shard-6.jsonl" | grep -c '"status":"converted"')
[[ $written == "$from46" && $written -gt 0 ]] || fail "the rerun wrote $written files, shares 4 and 6 hold $from46"
echo "Indexed Job: $shares indices convert 40 files once each; bad indices refused; shares 4 and 6 rerun alone"
