#!/usr/bin/python3
"""Network benchmark in the simulated network (lab/): time to verdict, CPU
time and peak memory of vemochecker and of the standard-tools script
(bench/stdtools-check), against the floor the network sets.

usage: network.py ROOT BUILD_DIR RUNS OUT.json

lab/run is pointed at a stand-in build directory whose "vemochecker" is
bench/lab-measure, so each run is measured inside the client's namespace,
after the peers are up: the lab's own set-up is not counted.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys

# The peers add ANSWER_DELAY_MS to every answer of the web server and of the
# remote-access test server; the test server holds the delayed exchange's
# answer RAS_DELAY_S seconds.
ANSWER_DELAY_MS = 30
RAS_DELAY_S = 3

# What the exchanges an all-passes basic run must make need, in what the
# network takes for them, measured in the lab just before each run: rtt (a
# TCP connect), http (connect and GET, the web server's answer delay
# included) and exchange (one remote-access exchange, its delay included):
#   appliance check: 1 name look-up (no appliance: the name does not exist)
#   name resolution: 3 look-ups
#   HTTP: 1 http
#   HTTPS: 1 http plus the TLS 1.2 handshake's 2 round trips
#   service ports: 2 connects
#   remote access: 10 exchanges, the last one held RAS_DELAY_S
def all_passes_floor_ms(run):
    return (1 + 3 + 2 + 2) * run["rtt_ms"] + 2 * run["http_ms"] + \
        10 * run["exchange_ms"] + RAS_DELAY_S * 1000


# Failing paths and what they wait for (no answer delay there):
#   UDP 8654 dropped: the exchange makes 2 attempts of 5 s each.
#   TCP 2703 dropped: the connect has no time-out of its own; the system's
#   applies, which the lab shortens to one SYN retry (about 3 s). It is
#   measured in the lab before each run (BENCH_DROPPED_CONNECT).
FAILING = [
    ("udp-port-dropped", {}, "one UDP port of the list dropped (2 attempts × 5 s)"),
    ("port-2703-dropped", {"BENCH_DROPPED_CONNECT": "DIAG:2703"},
     "TCP 2703 dropped (the system's connection time-out, about 3 s with the lab's one "
     "SYN retry)"),
]


def timeouts_ms(name, run):
    if name == "udp-port-dropped":
        return 2 * 5000.0
    return run["dropped_connect_ms"]


def run_lab(root, standin, scenario, target, program, out, extra_env, log, allowed):
    """One measured run in its own file `out`: a run that failed (ended with
    a status not `allowed`), or wrote nothing, is an error naming it, never
    the figures of an earlier one."""
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, BENCH_TARGET=target, BENCH_PROGRAM=program, BENCH_OUT=out,
               **extra_env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    with open(log, "a") as f:
        f.write(f"== {scenario} {target} {extra_env}\n")
        f.flush()
        done = subprocess.run([os.path.join(root, "lab", "run"), "--build", standin, scenario],
                              stdout=f, stderr=subprocess.STDOUT, env=env, check=False)
    what = f"{scenario}: {target} ({os.path.basename(out)})"
    if done.returncode not in allowed:
        raise SystemExit(f"{what}: lab/run ended with status {done.returncode}; see {log}")
    if not os.path.exists(out):
        raise SystemExit(f"{what}: the run wrote no figures; see {log}")
    with open(out) as f:
        try:
            return json.load(f)
        except ValueError as error:
            raise SystemExit(f"{what}: unreadable figures ({error}); see {log}")


def median(rows, key):
    return statistics.median(r[key] for r in rows)


def main():
    root, build, runs, out = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3]), \
        sys.argv[4]
    results = os.path.dirname(os.path.abspath(out))
    standin = os.path.join(results, "lab-build")
    shutil.rmtree(standin, ignore_errors=True)
    os.makedirs(standin)
    shutil.copy(os.path.join(build, "endpoints.env"), standin)
    os.symlink(os.path.join(root, "bench", "lab-measure"), os.path.join(standin, "vemochecker"))
    program = os.path.join(build, "vemochecker")
    raw = os.path.join(results, "network-runs")  # one file per run
    shutil.rmtree(raw, ignore_errors=True)
    os.makedirs(raw)
    log = os.path.join(results, "network-lab.log")
    if os.path.exists(log):
        os.remove(log)

    # A failing scenario's verdict is status 4 for the program; the
    # standard tools end with 0 either way.
    def series(scenario, extra_env, allowed=(0,)):
        rows = {"program": [], "stdtools": []}
        for i in range(runs):
            for target in rows:
                print(f"   {scenario} {target} {i + 1}/{runs}", file=sys.stderr)
                out_file = os.path.join(raw, f"{scenario}-{target}-{i + 1}.json")
                rows[target].append(run_lab(root, standin, scenario, target, program, out_file,
                                            extra_env, log, allowed))
        for target, samples in rows.items():
            bad = [r for r in samples if r["exit"] not in allowed]
            if bad:
                raise SystemExit(f"{scenario}: {target} ended with status {bad[0]['exit']}; "
                                 f"see {log}")
        return rows

    table = []
    summary = {}
    passes = series("all-passes", {"LAB_ANSWER_DELAY_MS": str(ANSWER_DELAY_MS),
                                   "LAB_RAS_DELAY": str(RAS_DELAY_S)})
    floor_ms = statistics.median(all_passes_floor_ms(r)
                                 for r in passes["program"] + passes["stdtools"])
    rtt = statistics.median(r["rtt_ms"] for r in passes["program"] + passes["stdtools"])
    v, s = passes["program"], passes["stdtools"]
    summary["all-passes"] = {
        "floor_ms": floor_ms, "rtt_ms": rtt,
        "exchange_ms": median(v + s, "exchange_ms"), "http_ms": median(v + s, "http_ms"),
        "program_first_line_ms": median(v, "first_line_ms"),
        "program": {k: median(v, k) for k in ("wall_ms", "cpu_ms", "maxrss_kib")},
        "stdtools": {k: median(s, k) for k in ("wall_ms", "cpu_ms", "maxrss_kib")}}
    # Each run against the floor measured just before it.
    vr = statistics.median(r["wall_ms"] / all_passes_floor_ms(r) for r in v)
    sr = statistics.median(r["wall_ms"] / all_passes_floor_ms(r) for r in s)
    table.append([f"All passes ({ANSWER_DELAY_MS} ms per answer, {RAS_DELAY_S} s delayed "
                  f"exchange): time to verdict ÷ floor, median of {runs}",
                  f"{vr:.3f}", f"{sr:.3f}", "≤ 1.02", "yes" if vr <= 1.02 else "**no**"])
    vc = median(v, "cpu_ms") / median(v, "wall_ms") * 100
    sc = median(s, "cpu_ms") / median(s, "wall_ms") * 100
    met = vc <= 1.5 and median(v, "cpu_ms") < median(s, "cpu_ms")
    table.append(["All passes, console run: CPU time ÷ wall time", f"{vc:.2f} %", f"{sc:.2f} %",
                  "≤ 1.5 % and below the tools", "yes" if met else "**no**"])
    table.append(["All passes: CPU time, vemochecker ÷ standard tools",
                  f"{median(v, 'cpu_ms') / median(s, 'cpu_ms'):.2f}", "1", "< 1",
                  "yes" if median(v, "cpu_ms") < median(s, "cpu_ms") else "**no**"])
    table.append(["All passes: peak memory (MiB)", f"{median(v, 'maxrss_kib') / 1024:.1f}",
                  f"{median(s, 'maxrss_kib') / 1024:.1f}", "", ""])

    for name, extra_env, what in FAILING:
        if "BENCH_DROPPED_CONNECT" in extra_env:
            with open(os.path.join(build, "endpoints.env")) as f:
                diag = [line.split("=", 1)[1].strip().strip("'") for line in f
                        if line.startswith("VEMO_DIAG_SERVER=")][0]
            extra_env = {"BENCH_DROPPED_CONNECT":
                         extra_env["BENCH_DROPPED_CONNECT"].replace("DIAG", diag)}
        rows = series(name, extra_env, allowed=(0, 4))
        v, s = rows["program"], rows["stdtools"]
        vr = statistics.median(r["wall_ms"] / timeouts_ms(name, r) for r in v)
        sr = statistics.median(r["wall_ms"] / timeouts_ms(name, r) for r in s)
        summary[name] = {"timeouts_ms": statistics.median(timeouts_ms(name, r) for r in v + s),
                         "program_first_line_ms": median(v, "first_line_ms"),
                         "program": {k: median(v, k) for k in ("wall_ms", "cpu_ms", "maxrss_kib")},
                         "stdtools": {k: median(s, k) for k in ("wall_ms", "cpu_ms", "maxrss_kib")}}
        table.append([f"Failing: {what}: time to verdict ÷ sum of time-outs",
                      f"{vr:.3f}", f"{sr:.3f}", "≤ 1.01", "yes" if vr <= 1.01 else "**no**"])

    with open(out, "w") as f:
        json.dump({"rows": table, "summary": summary}, f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
