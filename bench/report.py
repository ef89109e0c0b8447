#!/usr/bin/python3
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
        v, b, p = startup["vemochecker"], startup["bare"], startup["plain"]
        n = v["runs"]
        # Against plain Qt showing the same windows, what the program adds
        # to what it has to show: the time to its main window and the
        # memory.
        plain_limits = {"main_ms": 1.15, "maxrss_kib": 1.1}
        for key, what in (("first_ms", "Start-up to the first window (consent dialog)"),
                          ("main_ms", "Start-up to the main window (consent given at once)"),
                          ("cpu_ms", "Start-up CPU time (to the main window and out)"),
                          ("maxrss_kib", "Peak memory at start-up")):
            r = v[key] / b[key]
            rows.append((f"{what} ÷ bare Qt window, median of {n}", f"{r:.2f}", "", "≤ 1.3",
                         verdict(r, 1.3)))
            r = v[key] / p[key]
            limit = plain_limits.get(key)
            rows.append((f"{what} ÷ plain Qt with the same windows and texts", f"{r:.2f}", "",
                         f"≤ {limit}" if limit else "", verdict(r, limit) if limit else ""))
        if "load_only" in startup:
            # What every start pays before it does anything: loading the
            # program and its libraries (`--version` does nothing else).
            loading = startup["load_only"]
            rows.append((f"`vemochecker --version`: CPU time (ms), median of {n}",
                         f"{loading['cpu_ms']:.1f}", "", "", ""))
            if "maxrss_kib" in loading:
                rows.append((f"`vemochecker --version`: peak memory (MiB), median of {n}",
                             f"{loading['maxrss_kib'] / 1024:.1f}", "", "", ""))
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
        out.append("")
        out.append("Absolute start-up medians, for reference (vemochecker / bare Qt window / "
                   "plain Qt with the same windows):")
        for key, what, scale, unit in (("first_ms", "first window", 1, "ms"),
                                       ("main_ms", "main window", 1, "ms"),
                                       ("cpu_ms", "CPU time", 1, "ms"),
                                       ("maxrss_kib", "peak memory", 1 / 1024, "MiB")):
            values = " / ".join(f"{startup[name][key] * scale:.1f}"
                                for name in ("vemochecker", "bare", "plain"))
            out.append(f"- {what}: {values} {unit}")
        if "load_only" in startup:
            loading = startup["load_only"]
            out.append(f"- loading the program with its libraries and ending at once "
                       f"(`vemochecker --version`): {loading['wall_ms']:.1f} ms, "
                       f"CPU {loading['cpu_ms']:.1f} ms")
    if network:
        out.append("")
        out.append("Absolute medians in the simulated network (vemochecker / standard tools):")
        for name, s in network["summary"].items():
            base = (f"floor {s['floor_ms']:.0f} ms" if "floor_ms" in s
                    else f"time-outs {s['timeouts_ms']:.0f} ms")
            if "exchange_ms" not in s and "program_first_line_ms" in s:
                base += f"; the program's first line after {s['program_first_line_ms']:.0f} ms"
            v, t = s["program"], s["stdtools"]
            if "exchange_ms" in s:
                base += (f"; per exchange {s['exchange_ms']:.1f} ms, per HTTP GET "
                         f"{s['http_ms']:.1f} ms, per round trip {s['rtt_ms']:.3f} ms; the "
                         f"program's first line after {s['program_first_line_ms']:.0f} ms")
            out.append(f"- {name} ({base}): time to verdict {v['wall_ms']:.0f} / "
                       f"{t['wall_ms']:.0f} ms, CPU {v['cpu_ms']:.0f} / {t['cpu_ms']:.0f} ms, "
                       f"peak memory {v['maxrss_kib'] / 1024:.1f} / "
                       f"{t['maxrss_kib'] / 1024:.1f} MiB")
    loadavg = open("/proc/loadavg").read().split()[:3]
    out.append("")
    out.append(f"Load average when the table was printed: {' '.join(loadavg)} "
               f"(other work on the machine stretches wall times).")
    text = "\n".join(out) + "\n"
    with open(os.path.join(directory, "table.md"), "w") as f:
        f.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
