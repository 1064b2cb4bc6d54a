#!/usr/bin/env python3
"""scripts/slurm/summary on reports made up here: a complete run of 4 shares, then the same
with a share missing, one killed (its run record has no end), one interrupted by a signal, a
file in two shares, a share count that disagrees, and a reader that stops early.

    tests/dist/summary_test.py SOURCE_FOLDER
"""
import json
import pathlib
import subprocess
import sys
import tempfile

source = pathlib.Path(sys.argv[1]).resolve()
summary = source / "scripts/slurm/summary"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run_record(share, shares, ended=True, signal=None, code=0):
    return {"record": "run", "program": "rasterkit", "version": "2.9", "arguments": [],
            "options": {}, "input": "/in/", "output": "/out/", "format": "png",
            "share": share, "shares": shares, "host": f"node{share}", "pid": 100 + share,
            "started": "2026-01-01T10:00:00Z",
            "ended": "2026-01-01T10:05:00Z" if ended else None,
            "exit": (128 + 15 if signal else code) if ended else None,
            "signal": signal if ended else None}


def file_line(name, status="converted", reason=None):
    source = f"/in/{name}" if name.endswith("/") else f"/in/{name}.tga"
    return {"input": source, "output": f"/out/{name}.png" if status == "converted"
            else None, "status": status, "reason": reason, "warnings": [], "source": None,
            "output_image": None, "milliseconds": 250}


def write(folder, share, record, lines):
    path = folder / f"shard-{share}.jsonl"
    path.write_text("".join(json.dumps(x) + "\n" for x in [record] + lines))
    return path


def complete_run(folder, shares=4):
    folder.mkdir(parents=True, exist_ok=True)
    for k in range(1, shares + 1):
        write(folder, k, run_record(k, shares), [file_line(f"s{k}-{i}") for i in range(3)])


def summarise(*arguments):
    done = subprocess.run([sys.executable, str(summary), *map(str, arguments)],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


with tempfile.TemporaryDirectory() as temporary:
    work = pathlib.Path(temporary)

    # A complete run: every share, every file converted once.
    complete_run(work / "whole")
    code, out, err = summarise(work / "whole")
    check(code == 0, f"complete run: exit {code}\n{out}{err}")
    for line in ("Shares: 4 of 4 reported (4 reports)", "Files: 12", "Converted: 12",
                 "Failed: 0", "Interrupted: 0", "Total time: 3.0 s"):
        check(line in out.splitlines(), f"complete run: no line {line!r} in\n{out}")
    code, out, _ = summarise("--json", work / "whole")
    account = json.loads(out)
    check(code == 0 and account["complete"] and account["shares"] == 4 and
          account["counts"] == {"converted": 12, "skipped": 0, "failed": 0, "interrupted": 0,
                                "unreadable": 0}, f"complete run as JSON: {out}")

    # One report removed: the share is named, with the array index to run again, exit 1; so
    # also when the expected count is given and the folder holds fewer reports.
    complete_run(work / "gap")
    (work / "gap/shard-3.jsonl").unlink()
    code, out, _ = summarise(work / "gap")
    check(code == 1, f"missing share: exit {code}")
    check("Missing share: 3/4 (array index 2): no report" in out.splitlines(), out)
    check("Run again: --array=2" in out.splitlines(), out)
    (work / "gap/shard-4.jsonl").unlink()
    code, out, _ = summarise("--shares=4", work / "gap")
    check(code == 1 and "Missing share: 4/4 (array index 3): no report" in out, out)
    # Reports of another split do not stand for shares of this one.
    code, out, _ = summarise("--json", "--shares=6", work / "gap")
    account = json.loads(out)
    check(account["missing_shares"] == [1, 2, 3, 4, 5, 6] and
          len(account["reports_of_another_share_count"]) == 2, out)

    # A killed share (run record without an end), an interrupted one with files left over, a
    # file in two shares, a skipped one, a failed one and an unreadable folder.
    complete_run(work / "troubles")
    write(work / "troubles", 2, run_record(2, 4, ended=False), [])
    write(work / "troubles", 3, run_record(3, 4, signal="TERM"),
          [file_line("s3-0"), file_line("s3-1", "failed", "run interrupted"),
           file_line("s3-2", "failed", "run interrupted")])
    write(work / "troubles", 4, run_record(4, 4, code=1),
          [file_line("s1-0"), file_line("s4-1", "skipped", "up to date"),
           file_line("s4-2", "failed", "refused by the Targa check: header is cut short"),
           file_line("private/", "unreadable", "cannot read /in/private/: Permission denied")])
    code, out, _ = summarise(work / "troubles")
    lines = out.splitlines()
    check(code == 1, f"troubles: exit {code}")
    check(any(line.startswith("Unfinished share: 2/4 (array index 1): its run never ended")
              for line in lines), out)
    check(any(line.startswith("Unfinished share: 3/4 (array index 2): interrupted by SIGTERM")
              for line in lines), out)
    for line in ("Converted: 5", "Skipped: 1", "Failed: 1", "Interrupted: 2", "Unreadable: 1",
                 "Run again: --array=1,2"):
        check(line in lines, f"troubles: no line {line!r} in\n{out}")
    check(any(line.startswith("  /in/s1-0.tga: in 2 reports") for line in lines), out)
    check(any("header is cut short (shard-4.jsonl)" in line for line in lines), out)

    # Reports of runs with different share counts: refused unless the count is given, and
    # then the strays are named.
    complete_run(work / "mixed")
    write(work / "mixed", 9, run_record(1, 8), [])
    code, _, err = summarise(work / "mixed")
    check(code == 2 and "different share counts" in err, f"mixed: exit {code} {err}")
    code, out, _ = summarise("--shares=4", work / "mixed")
    check(code == 1 and "Report of share 1/8, not of 4 shares" in out, f"mixed: {out}")

    # A line that is not JSON is an error that names its place.
    complete_run(work / "broken")
    with open(work / "broken/shard-2.jsonl", "a") as report:
        report.write("{not json\n")
    code, _, err = summarise(work / "broken")
    check(code == 2 and "shard-2.jsonl:5 is not a report line" in err, f"broken: {code} {err}")

    # A reader that stops after the first line: no traceback, and the exit code still tells.
    big = work / "big"
    big.mkdir()
    write(big, 1, run_record(1, 2),
          [file_line(f"f{i}", "failed", "x" * 200) for i in range(5000)])
    done = subprocess.run(f"'{sys.executable}' '{summary}' '{big}' | head -n 1; "
                          "echo \"status ${PIPESTATUS[0]}\"",
                          shell=True, executable="/bin/bash", capture_output=True, text=True,
                          timeout=60)
    check(done.stderr == "", f"closed pipe: {done.stderr}")
    check(done.stdout.splitlines()[-1] == "status 1", f"closed pipe: {done.stdout[-200:]}")

for message in failures:
    print("FAILED:", message)
sys.exit(1 if failures else 0)
