"""attrblock rows read by the tools people use: SQL on its database as the docs show it."""

import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "attrblock.md")


def sql_blocks():
    """The SQL blocks of the rows section of the docs: the schema, then the example queries."""
    with open(DOCS, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("**rows**"):text.index("**diff")]
    return re.findall(r"```sql\n(.*?)```", section, re.S)


def statements(block):
    """(comment, statement) for each statement of a block, its comment the line above it."""
    found = []
    for part in [p.strip() for p in block.split(";")]:
        if part:
            lines = part.splitlines()
            found.append((lines[0], "\n".join(lines[1:])))
    return found


def pipe_block(material, dn, rating):
    root = ma.Node()
    table = ma.Node(ma.Kind.table, "Pipe")
    table.children.append(ma.Node(ma.Kind.string, "Material", material))
    table.children.append(ma.Node(ma.Kind.double, "DN", dn))
    table.children.append(ma.Node(ma.Kind.int, "Rating", rating))
    root.children.append(table)
    return ma.save(root)


class Database(unittest.TestCase):
    @trees.needs_attrblock
    def test_the_documented_schema_and_queries_hold(self):
        pipes = [("Q235B", 100.0, 16), ("316L", 25.0, 250), ("Q235B", 150.0, 101), ("20#", 2.5, 100),
                 ("316L", 80.0, 9)]
        with tempfile.TemporaryDirectory() as tmp:
            files = []
            for n, pipe in enumerate(pipes):
                files.append(os.path.join(tmp, "p%d.blk" % n))
                with open(files[-1], "wb") as f:
                    f.write(pipe_block(*pipe))
            cut = os.path.join(tmp, "cut.blk")
            with open(cut, "wb") as f:
                f.write(pipe_block("x", 1.0, 1)[:40])
            db = os.path.join(tmp, "items.db")
            run = subprocess.run([trees.ATTRBLOCK, "rows", "--sqlite", db, *files, cut], capture_output=True)
            self.assertEqual(run.returncode, 1, run.stderr)
            con = sqlite3.connect(db)

            schema, queries = sql_blocks()
            # The documented schema gives the tables, columns and indexes the database has.
            documented = sqlite3.connect(":memory:")
            documented.executescript(schema)

            def shape(c):
                objects = c.execute("SELECT type, name, tbl_name FROM sqlite_master ORDER BY name").fetchall()
                columns = {name: c.execute("SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo(?)",
                                           (name,)).fetchall() for _, name, _ in objects}
                return objects, columns
            self.assertEqual(shape(documented), shape(con))

            answers = [
                [(f, "Pipe", "Rating", r) for f, (_, _, r) in zip(files, pipes) if r > 100],
                sorted((m, sum(p[0] == m for p in pipes), max(p[1] for p in pipes if p[0] == m))
                       for m in {p[0] for p in pipes}),
                [(cut, "damaged", 40, run.stderr.decode().splitlines()[0][len("attrblock: "):])],
            ]
            found = statements(queries)
            self.assertEqual(len(found), 3, found)
            for (comment, query), answer in zip(found, answers):
                with self.subTest(comment):
                    self.assertEqual(con.execute(query).fetchall(), answer)
            con.close()


if __name__ == "__main__":
    unittest.main()
