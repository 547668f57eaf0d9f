"""rows and diff on the shapes that once made them quadratic: time and peak memory of each tool given.

    PYTHONPATH=build/dev/python/site python3 bench/rows_diff_shapes.py ATTRBLOCK [ATTRBLOCK...]

The shapes: a table of 160 000 siblings of one name (and a copy with one
more at the front), a chain of tables 990 deep with 2000-character names
(4.1 MB), and 990 nested tables with 1000-character names each holding an
item (2.2 MB; its rows repeat the path above, 490 MB of TSV). Give the tool
before and after a change to see both in one run.
"""

import os
import subprocess
import sys
import tempfile

import mira3d_attr as ma


def wide(count, front=False):
    root = ma.Node()
    root.children.append(ma.Node(ma.Kind.table, "T"))
    table = root.children[0]
    if front:
        table.children.append(ma.Node(ma.Kind.int, "new", 1))
    for i in range(count):
        table.children.append(ma.Node(ma.Kind.int, "x", i))
    return root


def chain(depth, name_length, items):
    root = ma.Node()
    at = root
    for i in range(depth):
        if items:
            at.children.append(ma.Node(ma.Kind.int, "n", i))
        at.children.append(ma.Node(ma.Kind.table, chr(97 + i % 26) * name_length))
        at = at.children[len(at.children) - 1]
    return root


def measure(command):
    """Seconds and peak resident KiB of command, its output thrown away."""
    run = subprocess.run(["/usr/bin/time", "-f", "%e %M", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    seconds, kib = run.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib)


def main():
    tools = sys.argv[1:]
    with tempfile.TemporaryDirectory() as tmp:
        shapes = {"wide": wide(160000), "wide-front": wide(160000, True), "chain": chain(990, 2000, False),
                  "tables": chain(990, 1000, True)}
        paths = {}
        for name, tree in shapes.items():
            paths[name] = os.path.join(tmp, name + ".blk")
            with open(paths[name], "wb") as f:
                f.write(ma.save(tree))
        runs = [("diff, 160 000 siblings against themselves", ["diff", paths["wide"], paths["wide"]]),
                ("diff, one sibling inserted at the front", ["diff", paths["wide"], paths["wide-front"]]),
                ("diff, 4.1 MB chain against itself", ["diff", paths["chain"], paths["chain"]]),
                ("rows, 2.2 MB of deep tables", ["rows", "-j", "1", paths["tables"]])]
        for what, args in runs:
            for tool in tools:
                seconds, kib = measure([tool, *args])
                print("%-45s %-40s %8.2f s %10d KiB" % (what, tool[-40:], seconds, kib))


main()
