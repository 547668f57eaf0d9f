"""Queries on typed values in rows --sqlite, on a generated collection.

    PYTHONPATH=build/dev/python/site python3 bench/rows_sql.py ATTRBLOCK [BLOCKS]

Writes BLOCKS blocks (default 2000) of a few kinds of items, runs
`ATTRBLOCK rows -r DIR --sqlite` and compares what SQL answers with what the
values say.
"""

import os
import random
import sqlite3
import subprocess
import sys
import tempfile

import mira3d_attr as ma


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(7)
    ints, doubles = [], []
    with tempfile.TemporaryDirectory() as tmp:
        blocks = os.path.join(tmp, "blocks")
        os.mkdir(blocks)
        for n in range(count):
            root = ma.Node()
            table = ma.Node(ma.Kind.table, "Pipe")
            for i in range(rng.randint(1, 8)):
                value = rng.choice([rng.randint(-50, 999), rng.randint(0, 99)])
                ints.append(value)
                table.children.append(ma.Node(ma.Kind.int, "Rating%d" % i, value))
            dn = rng.choice([15.0, 25.0, 100.0, 150.0, 2.5, 1e3])
            doubles.append(dn)
            table.children.append(ma.Node(ma.Kind.double, "DN", dn))
            table.children.append(ma.Node(ma.Kind.string, "Material", rng.choice(["Q235B", "20#", "316L"])))
            root.children.append(table)
            with open(os.path.join(blocks, "%05d.blk" % n), "wb") as f:
                f.write(ma.save(root))
        db = os.path.join(tmp, "items.db")
        subprocess.run([tool, "rows", "-r", blocks, "--sqlite", db], check=True, stderr=subprocess.DEVNULL)
        con = sqlite3.connect(db)
        queries = [
            ("int items with value > 100", "SELECT count(*) FROM items WHERE kind = 'int' AND value > 100",
             sum(v > 100 for v in ints)),
            ("max(value) of int items", "SELECT max(value) FROM items WHERE kind = 'int'", max(ints)),
            ("min(value) of int items", "SELECT min(value) FROM items WHERE kind = 'int'", min(ints)),
            ("double items with value < 20", "SELECT count(*) FROM items WHERE kind = 'double' AND value < 20",
             sum(v < 20 for v in doubles)),
        ]
        print("%d blocks, %d items" % (count, con.execute("SELECT count(*) FROM items").fetchone()[0]))
        for what, sql, right in queries:
            got = con.execute(sql).fetchone()[0]
            print("%-30s SQL %-8s right %-8s %s" % (what, got, right, "ok" if str(got) == str(right) else "WRONG"))


main()
