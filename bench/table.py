#!/usr/bin/env python3
"""Prints the bench tables (Markdown) from runs of attribute_bench.

    python3 bench/table.py RUN1.json RUN2.json RUN3.json [--readme bench/README.md]

Every figure is CPU time per tree, the worst (slowest) of the runs given,
each run's own median where it made repetitions. With --readme the tables
replace what lies between the "bench tables" markers in that file.
"""
import argparse
import json
import math
import os
import re

SHAPES = ["object", "wide", "deep", "mixed_1k", "mixed_10k", "mixed_100k", "large", "mixed_4m"]
# One tree of each kind, for the geometric means (the mixed sizes are a series
# of the same kind; large stands for them).
MEAN_SHAPES = ["object", "wide", "deep", "large"]
SERIES = [("mixed_1k", "10³"), ("mixed_10k", "10⁴"), ("mixed_100k", "10⁵"), ("large", "10⁶"), ("mixed_4m", "4·10⁶")]
PEERS = [("proto", "Protocol Buffers"), ("msgpack", "MessagePack"), ("flatbuffers", "FlatBuffers"),
         ("capnp", "Cap'n Proto")]
MARK_BEGIN = "<!-- bench tables: made by bench/run.sh, do not edit by hand -->"
MARK_END = "<!-- end of bench tables -->"


def load(paths):
    """Worst per-tree CPU time of every benchmark over the runs, and its counters."""
    times, counters, meta = {}, {}, []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        ctx = data.get("context", {})
        meta.append((ctx.get("num_cpus"), ctx.get("load_avg", [])))
        run = {}
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"]).split("/iterations:")[0]
            if b.get("run_type") == "iteration" and name in run and run[name][1]:
                continue  # a median of this run is already in
            seconds = b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            run[name] = (seconds / b.get("trees", 1), b.get("run_type") == "aggregate")
            counters[name] = b
        for name, (t, _) in run.items():
            times[name] = max(times.get(name, 0.0), t)
    return times, counters, meta


def us(t):
    """Microseconds to a few significant places."""
    if t is None:
        return "-"
    v = t * 1e6
    return f"{v:.0f}" if v >= 100 else f"{v:.1f}" if v >= 10 else f"{v:.2f}"


def x(v):
    return "-" if v is None else f"{v:.2f}"


def table(head, rows):
    widths = [max(len(c) for c in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(c.rjust(w) for c, w in zip(cells, widths)) + " |"
    out = [line(head), "|" + "|".join("-" * (w + 1) + ":" for w in widths) + "|"]
    return "\n".join(out + [line(r) for r in rows])


def geomean(values):
    values = [v for v in values if v]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def build(times, counters, meta):
    t = lambda op, s: times.get(f"{op}/{s}")
    shapes = [s for s in SHAPES if t("save", s)]
    peers = [(p, name) for p, name in PEERS if any(t(f"{p}_save", s) for s in shapes)]

    def over(a, b):  # a's time over b's
        return a / b if a and b else None

    def best(kind, s, skip=()):
        found = [(t(f"{p}_{kind}", s), p) for p, _ in peers if t(f"{p}_{kind}", s) and f"{p}_{kind}" not in skip]
        return min(found) if found else (None, None)

    def size(op, s):
        c = counters.get(f"{op}/{s}")
        return str(int(c["bytes"])) if c else "-"

    parts = []
    cpus = {m[0] for m in meta}
    loads = "; ".join(", ".join(f"{v:.1f}" for v in m[1]) for m in meta)
    parts.append(f"Worst of {len(meta)} runs, CPU time per tree; {'/'.join(map(str, cpus))} CPUs, "
                 f"load averages at the end of each run {loads}.")

    head = ["shape", "nodes", "walk µs", "memcpy µs", "save µs", "save/walk", "memcpy/save"] + \
           [f"{name} µs" for _, name in peers] + ["best peer", "best/save"]
    rows, save_best = [], {}
    for s in shapes:
        b, who = best("save", s)
        save_best[s] = over(b, t("save", s))
        rows.append([s, str(int(counters[f"save/{s}"]["nodes"])), us(t("walk", s)), us(t("memcpy", s)),
                     us(t("save", s)), x(over(t("save", s), t("walk", s))), x(over(t("memcpy", s), t("save", s)))] +
                    [us(t(f"{p}_save", s)) for p, _ in peers] + [who or "-", x(save_best[s])])
    rows.append(["geomean"] + [""] * (len(head) - 2) + [x(geomean([save_best.get(s) for s in MEAN_SHAPES]))])
    parts.append("**Save**: the tree in, the encoding out into storage kept across saves.\n\n" + table(head, rows))

    head = ["shape", "read µs"] + [f"{name} µs" for _, name in peers] + \
           (["FlatBuffers unverified µs"] if t("flatbuffers_read_unverified", shapes[0]) else []) + \
           ["best peer", "best/read", "unverified/read"]
    rows, read_best, unverified = [], {}, {}
    for s in shapes:
        b, who = best("read", s)
        read_best[s] = over(b, t("read", s))
        unverified[s] = over(t("flatbuffers_read_unverified", s), t("read", s))
        rows.append([s, us(t("read", s))] + [us(t(f"{p}_read", s)) for p, _ in peers] +
                    ([us(t("flatbuffers_read_unverified", s))] if "FlatBuffers unverified µs" in head else []) +
                    [who or "-", x(read_best[s]), x(unverified[s])])
    rows.append(["geomean"] + [""] * (len(head) - 3) +
                [x(geomean([read_best.get(s) for s in MEAN_SHAPES])),
                 x(geomean([unverified.get(s) for s in MEAN_SHAPES]))])
    parts.append("**Read**: the encoding in, a tree out (the tree's destruction not timed). "
                 "FlatBuffers verifies the buffer first; unverified it trusts it.\n\n" + table(head, rows))

    own = [("proto_serialize", "Protocol Buffers serialize"), ("proto_parse", "Protocol Buffers parse"),
           ("msgpack_unpack", "MessagePack unpack"), ("flatbuffers_verify", "FlatBuffers verify"),
           ("flatbuffers_walk", "FlatBuffers walk"), ("capnp_walk", "Cap'n Proto walk")]
    own = [(op, name) for op, name in own if any(t(op, s) for s in shapes)]
    head = ["shape"] + [f"{name} µs" for _, name in own]
    rows = [[s] + [us(t(op, s)) for op, _ in own] for s in shapes]
    parts.append("**The peers' own steps**, apart from the tree: serialising a message made beforehand, "
                 "parsing into the format's own objects, and the zero-copy walks that read every field "
                 "in place and make nothing.\n\n" + table(head, rows))

    head = ["shape", "block B"] + [f"{name} B" for _, name in peers]
    rows = [[s, size("save", s)] + [size(f"{p}_save", s) for p, _ in peers] for s in shapes]
    parts.append("**Sizes** of each encoding.\n\n" + table(head, rows))

    ops = ["save", "read", "walk", "memcpy", "copy", "destroy", "builder", "simple_build"] + \
          [f"{p}_{k}" for p, _ in peers for k in ("save", "read")]
    series = [(s, n) for s, n in SERIES if s in shapes]

    def per(op, s, by):
        v, c = t(op, s), counters.get(f"{op}/{s}")
        return v / c[by] if v and c and c.get(by) else None

    for by, unit, scale, digits in (("nodes", "ns per node", 1e9, 0), ("bytes", "ps per byte of its own encoding",
                                                                      1e12, 0)):
        head = ["operation"] + [n for _, n in series] + ["10⁶/10⁴", "4·10⁶/10³"]
        rows = []
        for op in ["save+read"] + ops:
            if op == "save+read":
                vals = [per("save", s, by) + per("read", s, by) if per("save", s, by) and per("read", s, by)
                        else None for s, _ in series]
            else:
                vals = [per(op, s, by) for s, _ in series]
            if not any(vals):
                continue
            pick = dict(zip([s for s, _ in series], vals))
            rows.append([op] + [f"{v * scale:.{digits}f}" if v else "-" for v in vals] +
                        [x(over(pick.get("large"), pick.get("mixed_10k"))),
                         x(over(pick.get("mixed_4m"), pick.get("mixed_1k")))])
        parts.append(f"**Scaling**, mixed trees from 10³ to 4·10⁶ nodes, {unit} (save+read: per node or "
                     "per block byte of both).\n\n" + table(head, rows))

    def sr(s):
        a, b = per("save", s, "nodes"), per("read", s, "nodes")
        return a + b if a and b else None

    small = [save_best.get(s) for s in shapes if s != "mixed_4m" and save_best.get(s)]
    checks = [
        ("save ≥ 1.5× the best peer on every shape up to 10⁶ nodes", min(small) if small else None, 1.5, True),
        ("save ≥ 1.2× the best peer at 4·10⁶", save_best.get("mixed_4m"), 1.2, True),
        ("save ≤ 1.35× the walk at 10⁶", over(t("save", "large"), t("walk", "large")), 1.35, False),
        ("save ≤ 1.8× the walk at 4·10⁶", over(t("save", "mixed_4m"), t("walk", "mixed_4m")), 1.8, False),
        ("read ≥ 1.8× the best peer, geomean", geomean([read_best.get(s) for s in MEAN_SHAPES]), 1.8, True),
        ("read no slower than FlatBuffers unverified on any shape",
         min([v for v in unverified.values() if v], default=None), 1.0, True),
        ("save + read per node, 10⁶ over 10⁴, ≤ 1.15", over(sr("large"), sr("mixed_10k")), 1.15, False),
    ]
    lines = []
    for name, value, bound, higher in checks:
        if value is None:
            lines.append(f"- not measured: {name}")
        else:
            ok = value >= bound if higher else value <= bound
            lines.append(f"- {'met' if ok else '**missed**'}: {name} ({value:.2f})")
    parts.append("**Targets**\n\n" + "\n".join(lines))
    return "\n\n".join(parts) + "\n"


def splice(readme, text):
    with open(readme) as f:
        old = f.read()
    pattern = re.compile(re.escape(MARK_BEGIN) + ".*?" + re.escape(MARK_END), re.S)
    if not pattern.search(old):
        raise SystemExit(f"{readme}: no bench table markers")
    new = pattern.sub(lambda _: f"{MARK_BEGIN}\n\n{text}\n{MARK_END}", old)
    tmp = readme + ".tmp"
    with open(tmp, "w") as f:
        f.write(new)
    os.replace(tmp, readme)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("runs", nargs="+")
    p.add_argument("--readme")
    a = p.parse_args()
    text = build(*load(a.runs))
    print(text)
    if a.readme:
        splice(a.readme, text)


if __name__ == "__main__":
    main()
