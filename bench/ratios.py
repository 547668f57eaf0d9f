#!/usr/bin/env python3
"""Prints the ratio table from one run of attribute_bench (its JSON output).

Every ratio compares CPU time per tree (median of the repetitions) measured in
that one run, so all numbers share the machine's state at that time.
"""
import json
import sys

SHAPES = ["object", "wide", "deep", "mixed_1k", "mixed_100k", "large"]


def load(path):
    with open(path) as f:
        data = json.load(f)
    times, counters = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        times[name] = b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        counters[name] = b
    return data.get("context", {}), times, counters


def main():
    context, t, c = load(sys.argv[1])

    def r(a, b):  # how many times faster a is than b, per tree
        return f"{t[b] / t[a]:.2f}" if a in t and b in t else "-"

    print(f"\nRatios, CPU time per tree, medians ({context.get('num_cpus', '?')} CPUs, "
          f"load {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}).")
    print("Higher is better for us; 'x memcpy' is how many times memcpy's time.\n")
    head = ["shape", "nodes", "block B", "proto B", "msgpack B", "save/proto", "save/msgpack", "save x memcpy",
            "read/proto", "read/msgpack->tree", "read/msgpack obj", "read x memcpy"]
    rows = []
    for s in SHAPES:
        if f"save/{s}" not in t:
            continue
        nodes = int(c[f"save/{s}"]["nodes"])
        mem = t.get(f"memcpy/{s}")
        rows.append([s, str(nodes), str(int(c[f"save/{s}"]["bytes"])),
                     str(int(c[f"proto_serialize/{s}"]["bytes"])) if f"proto_serialize/{s}" in c else "-",
                     str(int(c[f"msgpack_pack/{s}"]["bytes"])) if f"msgpack_pack/{s}" in c else "-",
                     r(f"save/{s}", f"proto_serialize/{s}"), r(f"save/{s}", f"msgpack_pack/{s}"),
                     f"{t[f'save/{s}'] / mem:.1f}" if mem else "-",
                     r(f"read/{s}", f"proto_parse/{s}"), r(f"read/{s}", f"msgpack_read/{s}"),
                     r(f"read/{s}", f"msgpack_unpack/{s}"),
                     f"{t[f'read/{s}'] / mem:.1f}" if mem else "-"])
    table(head, rows)

    print("\nCost per node (ns, CPU time), mixed shape at three sizes:\n")
    sizes = [("mixed_1k", "1 000"), ("mixed_100k", "100 000"), ("large", "1 000 000")]
    head = ["operation"] + [n for _, n in sizes] + ["1 000 000 / 1 000"]
    rows = []
    for op in ["save", "read", "copy", "builder", "simple_build", "traverse", "proto_serialize", "proto_parse",
               "msgpack_pack", "msgpack_read", "memcpy"]:
        per = []
        for s, _ in sizes:
            k = f"{op}/{s}"
            per.append(t[k] * 1e9 / c[k]["nodes"] if k in t else None)
        ratio = f"{per[2] / per[0]:.2f}" if per[0] and per[2] else "-"
        rows.append([op] + [f"{p:.0f}" if p else "-" for p in per] + [ratio])
    table(head, rows)

    print("\nTargets (large shape):")
    checks = [
        ("save >= 2x protobuf serialise", t["proto_serialize/large"] / t["save/large"], 2.0, True),
        ("save within 4x memcpy", t["save/large"] / t["memcpy/large"], 4.0, False),
        ("read >= 1.5x protobuf parse", t["proto_parse/large"] / t["read/large"], 1.5, True),
        ("save >= msgpack pack", t["msgpack_pack/large"] / t["save/large"], 1.0, True),
        ("read >= msgpack unpack into the tree", t["msgpack_read/large"] / t["read/large"], 1.0, True),
        ("save per node, 1M within 1.5x of 1k",
         (t["save/large"] / c["save/large"]["nodes"]) / (t["save/mixed_1k"] / c["save/mixed_1k"]["nodes"]), 1.5,
         False),
        ("read per node, 1M within 1.5x of 1k",
         (t["read/large"] / c["read/large"]["nodes"]) / (t["read/mixed_1k"] / c["read/mixed_1k"]["nodes"]), 1.5,
         False),
    ]
    for name, value, bound, higher in checks:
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
