#!/usr/bin/env python3
"""Prints the ratio table from one run of attribute_bench (its JSON output).

Every ratio compares CPU time per tree (median of the repetitions) measured in
that one run, so all numbers share the machine's state at that time. Several
files (e.g. the biggest shape run alone) are merged, the later ones adding to
the earlier; every ratio still comes from one file, since a shape's operations
all run in the same one.
"""
import json
import math
import sys

SHAPES = ["object", "wide", "deep", "mixed_1k", "mixed_10k", "mixed_100k", "large", "mixed_4m"]
# One tree of each kind, for the geometric means (the mixed sizes are a series
# of the same kind; large stands for them).
MEAN_SHAPES = ["object", "wide", "deep", "large"]
SIZES = [("mixed_1k", "10^3"), ("mixed_10k", "10^4"), ("mixed_100k", "10^5"), ("large", "10^6"),
         ("mixed_4m", "4*10^6")]


def load(paths):
    times, counters, loads = {}, {}, []
    context = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = context or data.get("context", {})
        loads.append(data.get("context", {}).get("load_avg", []))
        read(data, times, counters)
    return context, loads, times, counters


def read(data, times, counters):
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).split("/iterations:")[0]  # smoke runs fix the iterations
        seconds = b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times[name] = seconds / b.get("trees", 1)  # per tree
        counters[name] = b


def geomean(values):
    values = [v for v in values if v]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    context, loads, t, c = load(sys.argv[1:])

    def ratio(a, b):  # how many times faster a is than b, per tree
        return t[b] / t[a] if a in t and b in t else None

    def fmt(x, digits=2):
        return f"{x:.{digits}f}" if x is not None else "-"

    def size(name):
        return str(int(c[name]["bytes"])) if name in c else "-"

    loadavg = "; ".join(", ".join(f"{x:.1f}" for x in run) for run in loads)
    print(f"\nRatios, CPU time per tree, medians ({context.get('num_cpus', '?')} CPUs, load {loadavg}).")
    print("Higher is better for us; 'of memcpy' is memcpy's time over ours. 'lean' is the Protocol Buffers\n"
          "schema with fixed64 GUIDs and the extension only when present.\n")
    columns = [
        ("save/proto", "save", "proto_serialize"),
        ("save/lean", "save", "proto_lean_serialize"),
        ("save/msgpack", "save", "msgpack_pack"),
        ("save of memcpy", "save", "memcpy"),
        ("read/proto", "read", "proto_parse"),
        ("read/lean", "read", "proto_lean_parse"),
        ("read/msgpack->tree", "read", "msgpack_read"),
        ("read/msgpack obj", "read", "msgpack_unpack"),
        ("read of memcpy", "read", "memcpy"),
    ]
    head = ["shape", "nodes", "block B", "proto B", "lean B", "msgpack B"] + [name for name, _, _ in columns]
    rows = []
    for s in SHAPES:
        if f"save/{s}" not in t:
            continue
        rows.append([s, str(int(c[f"save/{s}"]["nodes"])), size(f"save/{s}"), size(f"proto_serialize/{s}"),
                     size(f"proto_lean_serialize/{s}"), size(f"msgpack_pack/{s}")] +
                    [fmt(ratio(f"{ours}/{s}", f"{peer}/{s}")) for _, ours, peer in columns])
    means = {name: geomean([ratio(f"{ours}/{s}", f"{peer}/{s}") for s in MEAN_SHAPES])
             for name, ours, peer in columns}
    rows.append(["geomean", "", "", "", "", ""] + [fmt(means[name]) for name, _, _ in columns])
    table(head, rows)
    print(f"geomean: over {', '.join(MEAN_SHAPES)}")

    print("\nCost per node (ns, CPU time), mixed shape at five sizes:\n")
    head = ["operation"] + [n for _, n in SIZES] + ["4*10^6 / 10^3"]
    rows = []

    def per_node(op, s):
        k = f"{op}/{s}"
        return t[k] * 1e9 / c[k]["nodes"] if k in t else None

    for op in ["save", "read", "destroy", "copy", "builder", "simple_build", "traverse", "proto_serialize",
               "proto_parse", "proto_destroy", "proto_lean_serialize", "proto_lean_parse", "msgpack_pack",
               "msgpack_read", "memcpy"]:
        per = [per_node(op, s) for s, _ in SIZES]
        growth = per[-1] / per[0] if per[0] and per[-1] else None
        rows.append([op] + [fmt(p, 0) for p in per] + [fmt(growth)])
    table(head, rows)

    if "new_guid" in t:
        print(f"\nNew GUID: {t['new_guid'] * 1e9:.0f} ns")

    def both(op, s):
        a, b = per_node(op[0], s), per_node(op[1], s)
        return a + b if a and b else None

    first, last = both(("save", "read"), SIZES[0][0]), both(("save", "read"), SIZES[-1][0])
    builder = per_node("builder", "object")
    print("\nTargets:")
    checks = [
        ("save >= 3x protobuf, lean, geomean", means["save/lean"], 3.0, True),
        ("save >= 0.3 of memcpy, large", ratio("save/large", "memcpy/large"), 0.3, True),
        ("read >= 2x protobuf, lean, geomean", means["read/lean"], 2.0, True),
        ("read >= 1.5x msgpack into the tree, geomean", means["read/msgpack->tree"], 1.5, True),
        ("save + read per node, 4*10^6 within 1.3x of 10^3", last / first if first and last else None, 1.3, False),
        ("builder <= 500 ns per node, object", builder, 500, False),
    ]
    for name, value, bound, higher in checks:
        if value is None:
            print(f"  -     {name}: not measured")
            continue
        ok = value >= bound if higher else value <= bound
        print(f"  {'met ' if ok else 'MISS'}  {name}: {value:.2f}")


def table(head, rows):
    widths = [max(len(x) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(x.rjust(w) for x, w in zip(cells, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


if __name__ == "__main__":
    main()
