#!/usr/bin/python3
"""Start-up benchmark: time from process start to the painted window, and
peak memory, for vemochecker, for a bare Qt window and for plain Qt showing
the same two windows with the same texts, on the offscreen platform. Run it inside tests/support/private-shm-run so the single-instance
block never meets a vemochecker the user has open.

usage: startup.py BUILD_DIR RUNS OUT.json
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(binary, tmpdir):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=tmpdir)
    start = time.monotonic_ns()
    proc = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    stamps = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            stamps[parts[0]] = int(parts[1])
    if proc.returncode != 0 or "main_shown" not in stamps:
        raise SystemExit(f"{binary}: exit {proc.returncode}, output {out!r}")
    return {
        "first_ms": (stamps["first_shown"] - start) / 1e6,
        "main_ms": (stamps["main_shown"] - start) / 1e6,
        "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3,
        "maxrss_kib": usage.ru_maxrss,
    }


def main():
    build, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    programs = {
        "vemochecker": os.path.join(build, "bench", "bench_vemochecker_startup"),
        "bare": os.path.join(build, "bench", "bench_bare_window"),
        "plain": os.path.join(build, "bench", "bench_plain_equivalent"),
    }
    samples = {name: [] for name in programs}
    with tempfile.TemporaryDirectory() as tmpdir:
        for name, binary in programs.items():  # warm the page cache first
            run_once(binary, tmpdir)
        for _ in range(runs):  # interleaved, so drift hits both alike
            for name, binary in programs.items():
                samples[name].append(run_once(binary, tmpdir))
    # Loading the program and its libraries and ending at once: the part of
    # every start that no window and no diagnosis can do without.
    loads = []
    for _ in range(runs):
        start = time.monotonic_ns()
        proc = subprocess.Popen([os.path.join(build, "vemochecker"), "--version"],
                                stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"vemochecker --version: exit {os.waitstatus_to_exitcode(status)}")
        loads.append({"wall_ms": (time.monotonic_ns() - start) / 1e6,
                      "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3,
                      "maxrss_kib": usage.ru_maxrss})
    result = {"load_only": {key: statistics.median(r[key] for r in loads) for key in loads[0]}}
    for name, rows in samples.items():
        result[name] = {key: statistics.median(r[key] for r in rows) for key in rows[0]}
        result[name]["runs"] = len(rows)
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
