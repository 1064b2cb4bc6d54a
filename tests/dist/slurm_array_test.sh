#!/usr/bin/env bash
# A real Slurm run on this machine: starts munge and a one-node Slurm (controller and node daemon)
# from a configuration written into a temporary folder, submits scripts/slurm/convert-array.sbatch
# as an array of 8 shares over about 200 generated Targa files of which two are broken, with a
# filename mask that holds a blank among the script's options, and checks that every good file
# was converted exactly once and equals the single-process output, that each broken file failed
# with its reason in exactly one share's report, and that the summary agrees. Then shares 3 and
# 5 alone are run again (--array=2,4) and must write only their own files; an array whose indices
# go past the share count and a misspelt option are refused before anything is converted; and
# the summary names a share whose report is gone.
# Needs root and Debian's slurm-wlm and munge; skipped (exit 77) without them. Every daemon it
# started is stopped by its process id, whatever happens.
#
#   tests/dist/slurm_array_test.sh BUILT_RASTERKIT SOURCE_FOLDER
set -euo pipefail

rasterkit=$(readlink -f "$1")
source=$(readlink -f "$2")
skip() { echo "SKIPPED: $*"; exit 77; }
[[ $(id -u) == 0 ]] || skip "needs root"
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (slurm-wlm, munge)"
done

work=$(mktemp -d /tmp/rk-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  # munged forks into the background; its pid file names it.
  if [[ -s $work/munged.pid ]]; then
    pid=$(cat "$work/munged.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
}
finish() {
  local code=$?
  stop_daemons
  if [[ $code != 0 && $code != 77 ]]; then
    for log in "$work"/*.log "$work"/rasterkit-*.out; do
      [[ -f $log ]] && { echo "== $log"; tail -n 20 "$log"; }
    done
  fi
  # A daemon may still be closing its files: try again before giving up quietly.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT TERM
fail() { echo "FAILED: $*"; exit 1; }

# ---- The corpus: 200 small Targa files in nested folders, two of them broken ----
python3 - "$work/corpus" <<'PY'
import os, struct, sys
root = sys.argv[1]
for i in range(200):
    folder = os.path.join(root, f"set{i % 5}", f"part{i % 3}")
    os.makedirs(folder, exist_ok=True)
    width, height = 24 + i % 9, 16 + i % 7
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    pixels = bytes((x * 7 + y * 3 + i) % 256 for y in range(height) for x in range(width) for _ in range(3))
    name = "broken" if i in (17, 141) else "tex"
    data = header + (pixels[:20] if name == "broken" else pixels)
    with open(os.path.join(folder, f"{name}{i:03}.tga"), "wb") as out:
        out.write(data)
PY

# ---- The single-process reference ----
mkdir -p "$work/reference" "$work/out" "$work/reports"
mask="%filename% small.%ext%"
"$rasterkit" -i "$work/corpus" -o "$work/reference" -c png -q --filename-mask="$mask" >/dev/null 2>&1 || true
[[ $(find "$work/reference" -name '* small.png' | wc -l) == 198 ]] || fail "the reference run did not write 198 files"

# ---- munge and a one-node Slurm ----
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munged.seed"
for _ in $(seq 50); do [[ -s $work/munged.pid ]] && break; sleep 0.1; done

node=$(hostname -s)
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/spool" "$work/state"
cat > "$work/slurm.conf" <<CONF
ClusterName=rasterkit-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 60); do
  if sinfo -h -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then ready=1; break; fi
  sleep 0.5
done
[[ -n $ready ]] || fail "the Slurm node did not come up"

# ---- The array: 8 shares, the options as the script's arguments ----
export INPUT=$work/corpus OUTPUT=$work/out FORMAT=png REPORTS=$work/reports RASTERKIT=$rasterkit
export SHARES=8
submit() {  # submit ARRAY [OPTIONS...]: one array of the script, waited for
  local array=$1
  shift
  timeout 120 sbatch --wait --array="$array" --cpus-per-task=1 --chdir="$work" \
    --output="$work/rasterkit-%A_%a.out" "$source/scripts/slurm/convert-array.sbatch" "$@" \
    >/dev/null 2>&1 || true
}
submit 0-7 --filename-mask="$mask"

# ---- The checks ----
reports=("$work"/reports/shard-*.jsonl)
[[ ${#reports[@]} == 8 ]] || fail "expected 8 share reports, found ${#reports[@]}"
python3 - "$work" <<'PY' || exit 1
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
converted, failed = {}, {}
errors = []
for share in range(1, 9):
    lines = (work / "reports" / f"shard-{share}.jsonl").read_text().splitlines()
    record = json.loads(lines[0])
    if (record.get("record"), record.get("share"), record.get("shares")) != ("run", share, 8):
        errors.append(f"shard-{share}.jsonl begins with {lines[0]}")
    if record.get("ended") is None or record.get("options", {}).get("--filename-mask") != "%filename% small.%ext%":
        errors.append(f"shard-{share}.jsonl: {lines[0]}")
    for line in lines[1:]:
        entry = json.loads(line)
        table = converted if entry["status"] == "converted" else failed
        table.setdefault(entry["input"], []).append(share)
good = [p for p in (work / "corpus").rglob("tex*.tga")]
broken = [p for p in (work / "corpus").rglob("broken*.tga")]
for path in good:
    if len(converted.get(str(path), [])) != 1:
        errors.append(f"{path} converted {len(converted.get(str(path), []))} times")
for path in broken:
    if len(failed.get(str(path), [])) != 1:
        errors.append(f"{path} failed in {len(failed.get(str(path), []))} reports")
if len(good) != 198 or len(broken) != 2:
    errors.append("the corpus is not 198 good and 2 broken files")
for message in errors:
    print("FAILED:", message)
sys.exit(1 if errors else 0)
PY
diff -r "$work/reference" "$work/out" --exclude=reports --exclude=.rasterkit-outputs >/dev/null || fail "the array's outputs differ from the single-process outputs"
summary=$("$source/scripts/slurm/summary" "$work/reports") && fail "summary: exit 0 with two failed files"
grep -qx "Shares: 8 of 8 reported (8 reports)" <<<"$summary" || fail "summary: $summary"
grep -qx "Converted: 198" <<<"$summary" || fail "summary: $summary"
grep -qx "Failed: 2" <<<"$summary" || fail "summary: $summary"
grep -qx "Files: 200" <<<"$summary" || fail "summary: $summary"
grep -q "Missing share\|Unfinished share" <<<"$summary" && fail "summary: $summary"

# ---- Shares 3 and 5 again, alone: their reports and outputs are made anew, nothing else ----
python3 - "$work" <<'PY' || exit 1
import json, os, pathlib
work = pathlib.Path(__import__("sys").argv[1])
others = {}
for share in range(1, 9):
    report = work / "reports" / f"shard-{share}.jsonl"
    for line in report.read_text().splitlines()[1:]:
        entry = json.loads(line)
        if entry["status"] != "converted":
            continue
        if share in (3, 5):
            os.unlink(entry["output"])
        else:
            others[entry["output"]] = os.stat(entry["output"]).st_mtime_ns
    if share in (3, 5):
        report.unlink()
(work / "others.json").write_text(json.dumps(others))
PY
submit 2,4 --filename-mask="$mask"
[[ -f $work/reports/shard-3.jsonl && -f $work/reports/shard-5.jsonl ]] || fail "the rerun did not write the reports of shares 3 and 5"
python3 - "$work" <<'PY' || exit 1
import json, os, pathlib, sys
work = pathlib.Path(sys.argv[1])
others = json.loads((work / "others.json").read_text())
changed = [path for path, mtime in others.items() if os.stat(path).st_mtime_ns != mtime]
reports = sorted(p.name for p in (work / "reports").glob("*.jsonl"))
errors = [f"the rerun wrote {path}, a file of another share" for path in changed]
if reports != [f"shard-{k}.jsonl" for k in range(1, 9)]:
    errors.append(f"reports after the rerun: {reports}")
for share in (3, 5):
    record = json.loads((work / "reports" / f"shard-{share}.jsonl").read_text().splitlines()[0])
    if (record["share"], record["shares"], record["exit"]) != (share, 8, 0):
        errors.append(f"shard-{share}.jsonl: {record}")
for message in errors:
    print("FAILED:", message)
sys.exit(1 if errors else 0)
PY
diff -r "$work/reference" "$work/out" --exclude=reports --exclude=.rasterkit-outputs >/dev/null || fail "after the rerun the outputs differ from the single-process outputs"

# ---- Wrong combinations are refused before converting ----
mkdir -p "$work/refused"
OUTPUT=$work/refused REPORTS=$work/refused-reports submit 6-8 --filename-mask="$mask"
OUTPUT=$work/refused REPORTS=$work/refused-reports submit 0 --skip-up-todate
[[ -z $(find "$work/refused" -name '*.png') ]] || fail "a refused task converted files"
grep -l "array index 8 does not name a share of SHARES=8" "$work"/rasterkit-*.out >/dev/null || fail "no task named the index past the shares"
grep -l "Error: Unknown option: --skip-up-todate" "$work"/rasterkit-*.out >/dev/null || fail "no task refused the misspelt option"

# ---- A report gone: the summary names its share ----
rm "$work/reports/shard-6.jsonl"
code=0
summary=$("$source/scripts/slurm/summary" "$work/reports") || code=$?
[[ $code == 1 ]] || fail "summary without shard-6.jsonl: exit $code"
grep -qx "Missing share: 6/8 (array index 5): no report" <<<"$summary" || fail "summary: $summary"
echo "Slurm array of 8 shares: 198 converted once each, 2 failed once each, outputs equal the single run; shares 3 and 5 rerun alone; wrong arrays refused; a missing share named"
