"""Trees, records and block errors pickle, so they cross process pools under fork and spawn, a
damaged block failing its own item only."""

import concurrent.futures
import multiprocessing
import os
import pickle
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

METHODS = [m for m in ("fork", "spawn") if m in multiprocessing.get_all_start_methods()]


def batch():
    """Twenty blocks, the eleventh cut short."""
    blocks = [ma.save(trees.small_tree(i)) for i in range(20)]
    blocks[10] = blocks[10][:-7]
    return blocks


def read_or_error(block):
    try:
        return ma.read(block)
    except ma.BlockError as e:
        return e


def item_count(tree):
    return len(tree.rows())


class Pickling(unittest.TestCase):
    def test_objects_come_back_equal_under_every_protocol(self):
        with_binary = ma.Node(ma.Kind.table, "T")
        with_binary.children.append(ma.Node(ma.Kind.bytes, "b", b"\x00\xff"))
        awkward = trees.awkward_tree()
        cases = {
            "root tree": awkward,
            "child view": awkward.children[0],
            "deep tree": trees.deep_tree(900),
            "binaryValue, which a block does not carry": with_binary,
            "extension": awkward.children[0].children[0].extension,
        }
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for label, value in cases.items():
                with self.subTest(label, protocol=protocol):
                    again = pickle.loads(pickle.dumps(value, protocol))
                    self.assertIs(type(again), type(value))
                    self.assertEqual(again, value)
        self.assertEqual(pickle.loads(pickle.dumps(with_binary)).children[0].binaryValue, b"\x00\xff")

    def test_an_unpickled_view_is_a_tree_of_its_own(self):
        tree = trees.small_tree(1)
        pipe = pickle.loads(pickle.dumps(tree.children[0]))
        pipe.name = "changed"
        self.assertEqual(tree.children[0].name, "Pipe")

    def test_block_error_keeps_offset_path_and_reason(self):
        try:
            ma.read(batch()[10])
        except ma.BlockError as e:
            error = e
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            with self.subTest(protocol=protocol):
                again = pickle.loads(pickle.dumps(error, protocol))
                self.assertIs(type(again), ma.BlockError)
                self.assertEqual((str(again), again.offset, again.path, again.reason),
                                 (str(error), error.offset, error.path, error.reason))


class ProcessPools(unittest.TestCase):
    def expected(self, blocks):
        return [read_or_error(b) for b in blocks]

    def assert_same(self, got, expected):
        self.assertEqual(len(got), len(expected))
        for i, (g, e) in enumerate(zip(got, expected)):
            if isinstance(e, ma.BlockError):
                self.assertIsInstance(g, ma.BlockError, i)
                self.assertEqual((g.offset, g.path, g.reason), (e.offset, e.path, e.reason))
            else:
                self.assertEqual(g, e, i)

    def test_executor_reports_the_damaged_block_and_keeps_going(self):
        blocks = batch()
        for method in METHODS:
            with self.subTest(method), concurrent.futures.ProcessPoolExecutor(
                    2, mp_context=multiprocessing.get_context(method)) as pool:
                futures = [pool.submit(ma.read, b) for b in blocks]
                got = [f.exception() or f.result() for f in futures]
                self.assert_same(got, self.expected(blocks))
                with self.assertRaises(ma.BlockError):
                    list(pool.map(ma.read, blocks))
                # The pool is not broken: trees go to the workers and back.
                self.assertEqual(list(pool.map(item_count, [trees.small_tree(i) for i in range(4)])), [6] * 4)

    def test_multiprocessing_pool_carries_trees_and_errors(self):
        blocks = batch()
        for method in METHODS:
            with self.subTest(method), multiprocessing.get_context(method).Pool(2) as pool:
                self.assert_same(pool.map(read_or_error, blocks), self.expected(blocks))
                with self.assertRaises(ma.BlockError) as caught:
                    pool.map(ma.read, blocks)
                self.assertEqual(caught.exception.offset, read_or_error(blocks[10]).offset)
                sent = [trees.small_tree(i) for i in range(3)]
                self.assertEqual(pool.map(ma.save, sent), [ma.save(t) for t in sent])


if __name__ == "__main__":
    unittest.main()
