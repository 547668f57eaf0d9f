"""attrblock rows read by the tools people use: Python's csv module and pandas on its text, SQL on its
database, as the docs show them."""

import csv
import json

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


def doc_blocks(language):
    """The code blocks of the rows section of the docs in language."""
    with open(DOCS, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("**rows**"):text.index("**diff")]
    return re.findall(r"```%s\n(.*?)```" % language, section, re.S)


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


def awkward_strings():
    """A tree of strings that break a field of some format or reader, and the table path."""
    values = ['"quoted" at the start', 'a "quote" inside', "tab\there", "line\nfeed", "carriage\rreturn",
              "back\\slash", "\\t not a tab", "comma, too", "", "NA", "null", "NaN", "#hash", "  spaces  ",
              "1e5", "007", "\u7ed9\u6c34", "\\", "end\\"]
    root = ma.Node()
    table = ma.Node(ma.Kind.table, 'T "x"\t1')
    for n, value in enumerate(values):
        table.children.append(ma.Node(ma.Kind.string, "s%d %s" % (n, value), value))
    table.children.append(ma.Node(ma.Kind.double, "NA", float("nan")))
    root.children.append(table)
    return root


class Text(unittest.TestCase):
    @trees.needs_attrblock
    def test_csv_module_and_pandas_read_back_the_module_rows(self):
        namespace = {}
        exec(doc_blocks("python")[0], namespace)
        tree = awkward_strings()
        with tempfile.TemporaryDirectory() as tmp:
            block = os.path.join(tmp, "a.blk")
            with open(block, "wb") as f:
                f.write(ma.save(tree))
            expected = [list(row) for row in ma.read(ma.save(tree)).rows(block)]
            self.assertEqual(len(expected), 20)
            out = {}
            for form in ("tsv", "csv", "jsonl"):
                out[form] = os.path.join(tmp, "rows." + form)
                subprocess.run([trees.ATTRBLOCK, "rows", "--format", form, block, "-o", out[form]], check=True)
            header = ["file", "path", "name", "kind", "value", "info"]

            rows = namespace["read_rows"](out["tsv"])
            self.assertEqual(rows, [header] + expected)
            frame = namespace["read_frame"](out["tsv"])
            self.assertEqual(list(frame.columns), header)
            self.assertEqual(frame.values.tolist(), expected)

            with open(out["csv"], newline="", encoding="utf-8") as f:
                self.assertEqual(list(csv.reader(f)), [header] + expected)
            import pandas as pd
            frame = pd.read_csv(out["csv"], dtype=str, keep_default_na=False)
            self.assertEqual(frame.values.tolist(), expected)

            with open(out["jsonl"], encoding="utf-8") as f:
                self.assertEqual([list(json.loads(line).values()) for line in f], expected)
            self.assertEqual(pd.read_json(out["jsonl"], lines=True, dtype=str).values.tolist(), expected)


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

            schema, queries = doc_blocks("sql")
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
