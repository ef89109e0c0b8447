#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from the result files of one
`make bench`: startup.json and, when the network part ran, network.json.

usage: report.py RESULTS_DIR
"""
import datetime
import json
import os
import platform
import subprocess
import sys


def load(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = os.cpu_count()
    try:
        mem_kib = int(open("/proc/meminfo").readline().split()[1])
        mem = f"{mem_kib / 1048576:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        mem = "unknown RAM"
    try:
        debian = open("/etc/debian_version").read().strip()
        system = f"Debian {debian}"
    except OSError:
        system = platform.system()
    qt = subprocess.run(["sh", "-c", "dpkg-query -W -f '${Version}' libqt6core6 2>/dev/null"],
                        capture_output=True, text=True).stdout.strip()
    return f"{cpu}, {cores} cores, {mem}, {system}, kernel {platform.release()}, Qt {qt or '?'}"


def verdict(value, limit, lower_is_better=True):
    if value is None:
        return "-"
    return "yes" if (value <= limit if lower_is_better else value >= limit) else "**no**"


def main():
    directory = sys.argv[1]
    rows = []  # (measure, vemochecker, standard tools, target, met)
    startup = load(directory, "startup.json")
    if startup:
        v, b = startup["vemochecker"], startup["bare"]
        n = v["runs"]
        r = v["first_ms"] / b["first_ms"]
        rows.append((f"Start-up to the first window (consent dialog) ÷ bare Qt window, median of {n}",
                     f"{r:.2f}", "", "≤ 1.3", verdict(r, 1.3)))
        r = v["main_ms"] / b["main_ms"]
        rows.append(("Start-up to the main window, consent given at once ÷ bare Qt window",
                     f"{r:.2f}", "", "≤ 1.3", verdict(r, 1.3)))
        r = v["maxrss_kib"] / b["maxrss_kib"]
        rows.append(("Peak memory at start-up ÷ bare Qt window", f"{r:.2f}", "", "≤ 1.3",
                     verdict(r, 1.3)))
    network = load(directory, "network.json")
    if network:
        for row in network["rows"]:
            rows.append(tuple(row))
    out = []
    out.append(f"Measured {datetime.date.today().isoformat()} on {machine()}.")
    out.append("")
    out.append("| Measure | vemochecker | standard tools | Target | Met |")
    out.append("|---|---|---|---|---|")
    for row in rows:
        out.append("| " + " | ".join(row) + " |")
    if network is None:
        out.append("")
        out.append("(Network part not run: the simulated network `lab/` is not available.)")
    if startup:
        v, b = startup["vemochecker"], startup["bare"]
        out.append("")
        out.append(f"Absolute medians, for reference: first window {v['first_ms']:.0f} ms vs "
                   f"{b['first_ms']:.0f} ms, main window {v['main_ms']:.0f} ms vs "
                   f"{b['main_ms']:.0f} ms, peak memory {v['maxrss_kib'] / 1024:.1f} MiB vs "
                   f"{b['maxrss_kib'] / 1024:.1f} MiB.")
    text = "\n".join(out) + "\n"
    with open(os.path.join(directory, "table.md"), "w") as f:
        f.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
