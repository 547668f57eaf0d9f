"""The builder, build_from_pairs and the visitor's lookups on the worked examples."""

import os
import sys
import unittest
import uuid

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402

NULL = uuid.UUID(int=0)


def shape(node):
    return [(c.name, int(c.type), [g.name for g in c.children]) for c in node.children]


class BuilderCases(unittest.TestCase):
    def test_items_need_a_table_first(self):
        b = ma.Builder()
        for call in (lambda: b.begin_table("A"), b.end_table, lambda: b.set_item("x", 5)):
            with self.assertRaises(ValueError):
                call()
        self.assertEqual(b.end(), ma.Node())
        b.begin()
        with self.assertRaises(ValueError):
            b.set_item("x", 5)
        with self.assertRaises(ValueError):
            b.end_table()
        b.begin_table("A")
        b.set_item("x", 5)
        item = b.end().children[0].children[0]
        self.assertEqual((item.name, item.type, item.intValue), ("x", ma.Kind.int, 5))
        self.assertNotEqual(item.guid, NULL)

    def test_same_name_replaces_in_place_with_a_new_guid(self):
        b = ma.Builder()
        b.begin()
        b.begin_table("A")
        b.set_item("x", True)
        b.set_item("y", "keep")
        first = b.end().children[0].children[0]
        b.set_item("x", 2.5, extension=ma.Extension(name="second"))
        x = b.end().children[0].children[0]
        self.assertEqual((x.type, x.doubleValue, x.boolValue), (ma.Kind.double, 2.5, False))
        self.assertNotEqual(x.guid, first.guid)
        self.assertEqual([e.name for e in x.extension.subExtensions], ["second"])
        self.assertEqual(len(b.end().children[0].children), 2)

    def test_kinds_and_lists(self):
        b = ma.Builder()
        b.begin()
        b.begin_table("T")
        b.set_item("ratio", 2, kind=ma.Kind.double)
        b.set_item("s", "DN100")
        b.set_list_item("PN", "16", ["10", "16"])
        with self.assertRaises(ValueError):
            b.set_item("g", uuid.uuid4(), kind=ma.Kind.guid)
        items = b.end().children[0].children
        self.assertEqual(items[0].value, 2.0)
        self.assertIs(items[1].type, ma.Kind.string)
        pn = items[2]
        self.assertEqual((pn.extension.extType, pn.extension.name, len(pn.extension.binBlocks)),
                         (2, "StringListValues", 1))
        self.assertEqual(pn.extension.displayName, "字符串取值列表")

    def test_end_keeps_building(self):
        b = ma.Builder()
        b.begin()
        b.begin_table("A")
        b.begin_table("B")
        b.set_item("k", 1)
        self.assertEqual(shape(b.end()), [("A", 1, ["B"])])
        b.set_item("m", 2)
        self.assertEqual(len(b.end().children[0].children[0].children), 2)


class PairCases(unittest.TestCase):
    def test_worked_examples(self):
        tree = ma.build_from_pairs([("A.x", "1"), ("B.y", "2"), ("A.z", "3")])
        self.assertEqual(shape(tree), [("A", 1, ["x", "z"]), ("B", 1, ["y"])])
        tree = ma.build_from_pairs([("P.Q", "1"), ("P.Q.R", "2")])
        self.assertEqual(shape(tree), [("P", 1, ["Q", "Q"])])
        self.assertIs(tree.children[0].children[1].type, ma.Kind.table)
        tree = ma.build_from_pairs({"A..x": "v", ".y": "w", "A.": "e", "single": "skipped"}, flag=True)
        self.assertEqual(tree.get("A.", "x"), "v")
        empty = tree.children[1]  # "" names the root, so this table has no path
        self.assertEqual((empty.name, empty.children[0].value), ("", "w"))
        self.assertEqual(tree.get("A", ""), "e")
        self.assertTrue(all(n.flag for _, n in tree.walk()))
        self.assertFalse(tree.flag)
        item = tree.seek("A").children[-1]
        self.assertEqual([e.to_dict() for e in item.extension.subExtensions], [ma.Extension().to_dict()])

    def test_duplicates_and_empty(self):
        tree = ma.build_from_pairs([("T.k", "v"), ("T.k", "v")])
        self.assertEqual(shape(tree), [("T", 1, ["k", "k"])])
        self.assertEqual(len(ma.build_from_pairs([("x", "1"), ("", "2")]).children), 0)
        with self.assertRaises(ValueError):
            ma.build_from_pairs([])
        with self.assertRaises(TypeError):
            ma.build_from_pairs({"T.k": 5})


class VisitorCases(unittest.TestCase):
    def setUp(self):
        b = ma.Builder()
        b.begin()
        b.begin_table("Pipe")
        b.set_item("T", "item first")
        b.begin_table("T")
        b.set_item("n", 7)
        b.end_table()
        b.begin_table("T")
        b.set_item("n", 8)
        b.end_table()
        b.set_item("K", "one")
        b.end_table()
        self.tree = b.end()
        self.tree.children.append(ma.Node(ma.Kind.int, "top", 3))

    def test_seek_takes_the_first_table_and_skips_items(self):
        self.assertEqual(self.tree.seek("Pipe.T").children[0].value, 7)
        self.assertEqual(self.tree.seek("").name, "")
        for missing in ("Pipe.X", "pipe", "Pipe.", "Pipe.T.n"):
            self.assertIsNone(self.tree.seek(missing))

    def test_get_reads_typed_values(self):
        self.assertEqual(self.tree.get("Pipe.T", "n", ma.Kind.int), 7)
        self.assertEqual(self.tree.get("Pipe", "T", "string"), "item first")
        with self.assertRaises(KeyError):
            self.tree.get("Pipe.T", "n", ma.Kind.double)  # no converting between kinds
        with self.assertRaises(KeyError):
            self.tree.get("", "top", ma.Kind.int)  # the visitor reads tables only
        self.assertEqual(self.tree.get("", "top"), 3)  # any kind, below the root too
        with self.assertRaises(KeyError):
            self.tree.get("Nope", "x")

    def test_set_replaces_or_appends(self):
        self.tree.set("Pipe", "K", 2.5)
        self.tree.set("Pipe", "New", uuid.UUID(int=5), kind=ma.Kind.guid)
        pipe = self.tree.seek("Pipe")
        self.assertEqual([c.name for c in pipe.children], ["T", "T", "T", "K", "New"])
        self.assertEqual(self.tree.get("Pipe", "K"), 2.5)
        self.assertEqual(self.tree.get("Pipe", "New"), uuid.UUID(int=5))
        self.tree.set("Pipe", "T", 1)  # the first child of the name, an item here
        self.assertEqual(self.tree.get("Pipe.T", "n"), 7)
        with self.assertRaises(KeyError):
            self.tree.set("Nope", "x", 1)


if __name__ == "__main__":
    unittest.main()
