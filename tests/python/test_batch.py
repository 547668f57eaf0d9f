"""Batches of blocks and files read, or turned into rows, on C++ threads: the results of the
one-at-a-time calls, in input order, each failure in its own place."""

import os
import pathlib
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

JOBS = [1, 4, 0]


def blocks_with_damage():
    """Forty blocks, some cut, one with trailing bytes, one empty."""
    blocks = [ma.save(trees.small_tree(i)) for i in range(40)]
    blocks[3] = blocks[3][:50]
    blocks[17] = blocks[17] + b"\x00\x00"
    blocks[25] = b""
    blocks.append(ma.save(trees.awkward_tree()))
    return blocks


def one_at_a_time(call, items):
    out = []
    for item in items:
        try:
            out.append(call(item))
        except (ma.BlockError, OSError) as e:
            out.append(e)
    return out


class Same(unittest.TestCase):
    def assert_same(self, got, expected):
        self.assertEqual(len(got), len(expected))
        for i, (g, e) in enumerate(zip(got, expected)):
            with self.subTest(item=i):
                self.assertIs(type(g), type(e))
                if isinstance(e, ma.BlockError):
                    self.assertEqual((str(g), g.offset, g.path, g.reason), (str(e), e.offset, e.path, e.reason))
                elif isinstance(e, OSError):
                    self.assertEqual((g.errno, g.filename), (e.errno, e.filename))
                elif isinstance(e, list):
                    self.assertEqual(repr(g), repr(e))  # NaN values are not equal to themselves
                else:
                    self.assertEqual(g, e)


class ReadMany(Same):
    def test_equals_read_of_each_block_in_order(self):
        blocks = blocks_with_damage()
        for jobs in JOBS:
            with self.subTest(jobs=jobs):
                self.assert_same(ma.read_many(blocks, jobs=jobs), one_at_a_time(ma.read, blocks))
        allowed = ma.read_many(blocks, jobs=2, allow_trailing=True)
        self.assertEqual(allowed[17], ma.read(blocks[17], allow_trailing=True))

    def test_takes_any_buffer_and_any_iterable(self):
        block = ma.save(trees.small_tree(5))
        spread = bytearray(2 * len(block))
        spread[::2] = block
        inputs = [bytearray(block), memoryview(block), memoryview(spread)[::2], block]
        got = ma.read_many(iter(inputs), jobs=3)
        self.assertEqual([ma.save(t) for t in got], [block] * 4)
        self.assertEqual(ma.read_many([], jobs=4), [])

    def test_python_threads_share_the_module(self):
        blocks = blocks_with_damage()
        expected = one_at_a_time(ma.read, blocks)
        failures = []

        def work():
            for _ in range(5):
                got = ma.read_many(blocks, jobs=2)
                if [type(g) for g in got] != [type(e) for e in expected]:
                    failures.append(got)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])

    def test_wrong_arguments_raise_before_any_read(self):
        block = ma.save(ma.Node())
        cases = [
            ("an item no buffer", lambda: ma.read_many([block, "text"]), TypeError),
            ("blocks not iterable", lambda: ma.read_many(5), TypeError),
            ("jobs negative", lambda: ma.read_many([block], jobs=-1), ValueError),
            ("jobs a str", lambda: ma.read_many([block], jobs="2"), TypeError),
            ("jobs beyond 64 bits", lambda: ma.read_many([block], jobs=2**70), ValueError),
            ("unknown code page", lambda: ma.read_many([block], codepage=12345), LookupError),
            ("a path no path", lambda: ma.read_files([5]), TypeError),
            ("files of another length", lambda: ma.rows_many([block], files=["a", "b"]), ValueError),
        ]
        for label, call, expected in cases:
            with self.subTest(label):
                self.assertRaises(expected, call)


class ReadFiles(Same):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.paths = []
        for i, block in enumerate(blocks_with_damage()):
            path = os.path.join(self.dir.name, "%02d.blk" % i)
            with open(path, "wb") as f:
                f.write(block)
            self.paths.append(path)
        os.mkdir(os.path.join(self.dir.name, "folder.blk"))
        self.paths[7:7] = [os.path.join(self.dir.name, "missing.blk"), os.path.join(self.dir.name, "folder.blk")]

    def read_file(self, path):
        with open(path, "rb") as f:
            return ma.read(f.read())

    def test_equals_reading_each_file_in_order(self):
        expected = one_at_a_time(self.read_file, self.paths)
        self.assertIsInstance(expected[7], FileNotFoundError)
        self.assertIsInstance(expected[8], IsADirectoryError)
        for jobs in JOBS:
            with self.subTest(jobs=jobs):
                self.assert_same(ma.read_files(self.paths, jobs=jobs), expected)
        as_paths = ma.read_files([pathlib.Path(p) for p in self.paths[:3]], jobs=2)
        self.assertEqual(as_paths, expected[:3])

    def test_rows_equal_the_rows_of_each_tree(self):
        trees_read = one_at_a_time(self.read_file, self.paths)
        for typed in (False, True):
            expected = [t if isinstance(t, Exception) else t.rows(path, typed=typed)
                        for t, path in zip(trees_read, self.paths)]
            with self.subTest(typed=typed):
                got = ma.rows_files(self.paths, jobs=3, typed=typed)
                self.assert_same(got, expected)
                self.assertEqual(got[0][0].file, self.paths[0])


class RowsMany(Same):
    def test_equals_rows_of_each_tree(self):
        blocks = blocks_with_damage()
        files = ["f%d" % i for i in range(len(blocks))]
        for typed in (False, True):
            expected = [t if isinstance(t, Exception) else t.rows(f, typed=typed)
                        for t, f in zip(one_at_a_time(ma.read, blocks), files)]
            for jobs in JOBS:
                with self.subTest(typed=typed, jobs=jobs):
                    self.assert_same(ma.rows_many(blocks, files=files, jobs=jobs, typed=typed), expected)
        self.assertEqual(ma.rows_many(blocks[:1])[0][0].file, "")

    def test_typed_values_are_the_items_values(self):
        tree = trees.awkward_tree()
        items = [n for _, n in tree.walk() if n.type not in (ma.Kind.root, ma.Kind.table)]
        rows = tree.rows(typed=True)
        self.assertEqual(len(rows), len(items))
        for row, node in zip(rows, items):
            with self.subTest(row.name):
                self.assertEqual(row.kind, ma.Kind(node.type).name)
                self.assertEqual(repr(row.value), repr(node.value))
        text = tree.rows()
        self.assertEqual([r[:4] + r[5:] for r in rows], [r[:4] + r[5:] for r in text])


if __name__ == "__main__":
    unittest.main()
