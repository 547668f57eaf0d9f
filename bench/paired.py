#!/usr/bin/env python3
"""Times two builds of attribute_bench against each other, turn about on one CPU.

    python3 bench/paired.py OLD NEW [--cpu 12] [--rounds 3] [--filter '^(save|memcpy)/large$']
    python3 bench/paired.py OLD NEW --beside 13 ...

Each round runs OLD then NEW (the order swapped every other round), each with
5 repetitions, pinned with taskset to the same CPU, so that both see the same
cache. With --beside, both run at once, one on each CPU (swapped every other
round), so that both see the same load from other work: on a shared machine
the memory-bound shapes move by a third between runs a minute apart. Prints,
per benchmark, the median CPU time of every run of each binary and NEW's
median over OLD's.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile


def start(binary, cpu, flt, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    proc = subprocess.Popen(["taskset", "-c", str(cpu), binary, f"--benchmark_filter={flt}",
                             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                             f"--benchmark_min_time={min_time}", f"--benchmark_out={out}",
                             "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, out


def finish(started):
    proc, out = started
    try:
        if proc.wait() != 0:
            raise SystemExit(f"{proc.args[3]} failed")
        with open(out) as f:
            data = json.load(f)
    finally:
        os.unlink(out)
    return {b["run_name"]: b["cpu_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}


def us(t):
    # Whole microseconds hide the spread of the in-cache shapes, which take a few.
    return f"{t:9.2f}" if t < 100 else f"{t:9.0f}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--cpu", type=int, default=12)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--filter", default="^(save|memcpy)/large$")
    p.add_argument("--beside", type=int, help="a second CPU: run both at once")
    p.add_argument("--min-time", default="0.5")
    a = p.parse_args()
    times = {"old": {}, "new": {}}
    loads = []
    for r in range(a.rounds):
        order = [("old", a.old), ("new", a.new)]
        if r % 2:
            order.reverse()
        if a.beside is None:
            results = [(which, finish(start(binary, a.cpu, a.filter, a.min_time))) for which, binary in order]
        else:
            started = [(which, start(binary, cpu, a.filter, a.min_time))
                       for (which, binary), cpu in zip(order, (a.cpu, a.beside))]
            results = [(which, finish(s)) for which, s in started]
        loads.append(os.getloadavg()[0])
        for which, result in results:
            for name, t in result.items():
                times[which].setdefault(name, []).append(t)
    where = f"CPUs {a.cpu} and {a.beside} at once" if a.beside is not None else f"CPU {a.cpu}"
    print(f"load {min(loads):.1f} to {max(loads):.1f}; {where}; {a.rounds} rounds; "
          "medians of 5 per run (CPU time, us)")
    for name in times["old"]:
        old, new = times["old"][name], times["new"].get(name, [])
        if not new:
            continue
        ratio = statistics.median(new) / statistics.median(old)
        print(f"{name:24} old {' '.join(map(us, old))}  new {' '.join(map(us, new))}  new/old {ratio:.3f}")


if __name__ == "__main__":
    main()
