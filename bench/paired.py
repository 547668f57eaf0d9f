#!/usr/bin/env python3
"""Times two builds of attribute_bench against each other, turn about on one CPU.

    python3 bench/paired.py OLD NEW [--cpu 12] [--rounds 3] [--filter '^(save|memcpy)/large$']

Each round runs OLD then NEW (the order swapped every other round), each with
5 repetitions, pinned with taskset to the same CPU, so that both see the same
load and the same cache. Prints, per benchmark, the median CPU time of every
run of each binary and NEW's median over OLD's.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile


def run(binary, cpu, flt, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    try:
        subprocess.run(["taskset", "-c", str(cpu), binary, f"--benchmark_filter={flt}",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        f"--benchmark_min_time={min_time}", f"--benchmark_out={out}",
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            data = json.load(f)
    finally:
        os.unlink(out)
    return {b["run_name"]: b["cpu_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--cpu", type=int, default=12)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--filter", default="^(save|memcpy)/large$")
    p.add_argument("--min-time", default="0.5")
    a = p.parse_args()
    times = {"old": {}, "new": {}}
    for r in range(a.rounds):
        order = [("old", a.old), ("new", a.new)]
        for which, binary in order if r % 2 == 0 else reversed(order):
            for name, t in run(binary, a.cpu, a.filter, a.min_time).items():
                times[which].setdefault(name, []).append(t)
    print(f"load {', '.join(f'{x:.1f}' for x in os.getloadavg())}; CPU {a.cpu}; {a.rounds} rounds; "
          "medians of 5 per run (CPU time, us)")
    for name in times["old"]:
        old, new = times["old"][name], times["new"].get(name, [])
        if not new:
            continue
        ratio = statistics.median(new) / statistics.median(old)
        print(f"{name:24} old {' '.join(f'{t:9.0f}' for t in old)}  new {' '.join(f'{t:9.0f}' for t in new)}"
              f"  new/old {ratio:.3f}")


if __name__ == "__main__":
    main()
