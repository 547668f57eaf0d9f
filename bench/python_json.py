"""The JSON and dict forms from Python against attrblock's per-block time.

    python3 bench/python_json.py [--blocks N] [--repeat R] [--attrblock PATH]

Needs mira3d_attr on PYTHONPATH (a release build: build/release/python/site) and attrblock (a
release build: build/release/tools/attrblock/attrblock). Prints microseconds a block for: the
tool writing the JSON of N block files (indented, and compact lines: to-json -r DIR), to_json of
the trees already read (indented and compact), read + to_json, to_dict, and json.loads of the
compact text, on N small blocks (builder-made pipes of 1.6 KB) and on one large tree. Best of R.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402
from python_bench import best  # noqa: E402


def compact(tree):
    try:
        return tree.to_json(compact=True)
    except TypeError:  # a module from before the options
        return tree.to_json(indent=None)


def tool_time(attrblock, blocks, repeat, flags):
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "blocks")
        os.mkdir(folder)
        for i, b in enumerate(blocks):
            with open(os.path.join(folder, "%05d.blk" % i), "wb") as f:
                f.write(b)
        out = os.path.join(tmp, "out")
        command = [attrblock, "to-json", *flags, "-r", folder, "-o", out] if len(blocks) > 1 else \
            [attrblock, "to-json", *flags, os.path.join(folder, "00000.blk"), "-o", out]

        def run():
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(out, ignore_errors=True) if os.path.isdir(out) else os.remove(out)

        return best(run, repeat)


def large_tree():
    b = ma.Builder()
    b.begin()
    for t in range(200):
        b.begin_table("Table%03d" % t)
        for i in range(40):
            b.set_item("Item%02d" % i, "value %d" % i if i % 2 else i * 1.5)
        b.end_table()
    return b.end()


def figures(label, tree_list, repeat, attrblock):
    blocks = [ma.save(t) for t in tree_list]
    read = [ma.read(b) for b in blocks]
    texts = [compact(t) for t in read]
    n = len(read)
    us = 1e6 / n
    rows = [
        ("to_json(), indented", lambda: [t.to_json() for t in read]),
        ("to_json(compact=True)", lambda: [compact(t) for t in read]),
        ("read + to_json(compact=True)", lambda: [compact(ma.read(b)) for b in blocks]),
        ("to_dict()", lambda: [t.to_dict() for t in read]),
        ("json.loads(compact text)", lambda: [json.loads(s) for s in texts]),
        ("json.loads(to_json(compact=True))", lambda: [json.loads(compact(t)) for t in read]),
    ]
    print(f"\n{label}: {n} blocks of {sum(map(len, blocks)) / n:,.0f} B, microseconds a block\n")
    print("| | µs |")
    print("|---|---|")
    if attrblock:
        flags = [] if n == 1 else ["--jsonl"]
        print(f"| attrblock to-json {' '.join(flags)} (whole run, a block) | {tool_time(attrblock, blocks, repeat, flags) * us:,.2f} |")
        if n == 1:
            print(f"| attrblock to-json --compact | {tool_time(attrblock, blocks, repeat, ['--compact']) * us:,.2f} |")
    for name, fn in rows:
        print(f"| {name} | {best(fn, repeat) * us:,.2f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--blocks", type=int, default=5000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--attrblock", default=os.environ.get("ATTRBLOCK", ""))
    args = parser.parse_args()
    figures("small", [trees.small_tree(i) for i in range(args.blocks)], args.repeat, args.attrblock)
    figures("large", [large_tree()], args.repeat, args.attrblock)


if __name__ == "__main__":
    main()
