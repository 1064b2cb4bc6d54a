#!/usr/bin/python3
"""Feeds small Targa files through a watch of the built program and prints the resident memory
of the watching process (and of its helpers) after 1,000 and after all files were converted.

Usage: /usr/bin/python3 bench/watch_memory.py [--build DIR] [--files N] [--jobs N]

The files land in batches of 500, spread over subfolders of 1,000, each batch once the watch has
caught up with the one before, as a scanner or a render farm writes them. Every file is a copy
of one 64 x 40 picture written in place (closed after writing), so the watch's own memory is
what is measured, not the pictures'.
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

BATCH = 500
PER_FOLDER = 1000


def targa(width, height):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    pixels = bytes((x * 4 + y * 3 + c * 50) & 0xFF
                   for y in range(height) for x in range(width) for c in range(3))
    return header + pixels


def resident_kib(pid):
    """VmRSS of `pid` in KiB, 0 when it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    """The processes started by any thread of `pid` (its helpers)."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as listed:
                found += [int(p) for p in listed.read().split()]
    except OSError:
        pass
    return found


def finished(report, status=b'"status":'):
    """The files the report has a line for (with `status`: of that status)."""
    try:
        with open(report, "rb") as lines:
            return sum(1 for line in lines if status in line)
    except OSError:
        return 0


def wait_for(report, count, process, seconds=600):
    end = time.monotonic() + seconds
    while finished(report) < count:
        if process.poll() is not None:
            sys.exit("the watch ended early with exit code %d" % process.returncode)
        if time.monotonic() > end:
            sys.exit("the watch did not catch up: %d of %d" % (finished(report), count))
        time.sleep(0.05)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build"))
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--jobs", type=int, default=1)
    args = parser.parse_args()
    program = os.path.join(args.build, "app", "rasterkit")

    work = tempfile.mkdtemp(prefix="rasterkit-watch-")
    try:
        os.makedirs(os.path.join(work, "in"))
        os.makedirs(os.path.join(work, "out"))
        report = os.path.join(work, "report.json")
        picture = targa(64, 40)
        # Standard error goes to a file: a pipe nobody reads would fill and hold the watch.
        errors_path = os.path.join(work, "errors.txt")
        with open(errors_path, "wb") as errors_file:
            process = subprocess.Popen(
                [program, "-i", "in", "-o", "out", "-c", "bmp", "--watch", "-q",
                 "--jobs=%d" % args.jobs, "--report=" + report],
                cwd=work, stdout=subprocess.DEVNULL, stderr=errors_file)
        # The watch has begun once its run record is there and the first look is done.
        time.sleep(1)
        start = time.monotonic()
        figures = []
        fed = 0
        while fed < args.files:
            count = min(BATCH, args.files - fed)
            for i in range(fed, fed + count):
                folder = os.path.join(work, "in", "f%03d" % (i // PER_FOLDER))
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "p%05d.tga" % i), "wb") as out:
                    out.write(picture)
            fed += count
            wait_for(report, fed, process)
            if fed in (1000, 5000, 10000, args.files):
                helpers = sum(resident_kib(child) for child in children(process.pid))
                figures.append((fed, resident_kib(process.pid), helpers))
        seconds = time.monotonic() - start
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=120)
        with open(errors_path, "rb") as errors_file:
            errors = errors_file.read().decode(errors="replace").strip()
        for files, watch, helpers in figures:
            print("after %6d files: watch %6d KiB resident, helpers %6d KiB" %
                  (files, watch, helpers))
        print("%d files in %.1f s (%.0f files/s), %d converted, exit code %d" %
              (args.files, seconds, args.files / seconds,
               finished(report, b'"status":"converted"'), code))
        if errors:
            print("standard error:\n" + errors)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
