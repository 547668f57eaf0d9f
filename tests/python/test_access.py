"""Pythonic access: dotted get with a default, slices and index on the live lists, the JSON text
with the tool's options and back, rows as a DataFrame."""

import itertools
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

OPTIONS = ("kind_words", "int64_as_string", "string_lists", "omit_defaults")
FLAGS = {"kind_words": "--kind-words", "int64_as_string": "--int64-as-string", "string_lists": "--string-lists",
         "omit_defaults": "--omit-defaults"}


def option_sets():
    for chosen in itertools.product((False, True), repeat=len(OPTIONS)):
        yield dict(zip(OPTIONS, chosen))


class Get(unittest.TestCase):
    def test_one_dotted_path_and_defaults(self):
        tree = ma.build_from_pairs({"Pipe.DN": "100", "Pipe.Flange.Rating": "PN16"})
        tree.set("", "Top", 7)
        missing = object()
        cases = [
            (("Pipe.Flange.Rating",), {}, "PN16"),
            (("Pipe.DN",), {}, "100"),
            (("Top",), {}, 7),
            (("Pipe.Flange", "Rating"), {}, "PN16"),
            (("Pipe.DN",), {"kind": ma.Kind.string}, "100"),
            (("Pipe.Nope",), {"default": None}, None),
            (("Nope.Rating",), {"default": missing}, missing),
            (("Pipe", "Nope"), {"default": 0}, 0),
            (("Pipe.DN",), {"kind": ma.Kind.int, "default": -1}, -1),
        ]
        for args, kw, expected in cases:
            with self.subTest(args=args, kw=kw):
                got = tree.get(*args, **kw)
                if expected is None or expected is missing:
                    self.assertIs(got, expected)
                else:
                    self.assertEqual(got, expected)
        for path in ("Pipe.Nope", "Nope.x", "Pipe.Flange"):
            with self.subTest(path=path), self.assertRaises(KeyError):
                tree.get(path)
        with self.assertRaises(TypeError):
            tree.get(5, default=None)


class Slices(unittest.TestCase):
    def test_children_slice_like_a_list_of_names(self):
        slices = [slice(None), slice(1, 3), slice(None, None, -1), slice(-2, None), slice(0, 5, 2), slice(4, 1, -2),
                  slice(10, 20), slice(None, None, 3)]
        for s in slices:
            tree = ma.build_from_pairs({"%s.x" % n: "1" for n in "ABCDE"})
            names = [n.name for n in tree.children]
            with self.subTest(s=s):
                self.assertEqual([n.name for n in tree.children[s]], names[s])
                del tree.children[s]
                del names[s]
                self.assertEqual([n.name for n in tree.children], names)
        with self.assertRaises(ValueError):
            ma.build_from_pairs({"A.x": "1"}).children[::0]

    def test_sliced_views_are_live(self):
        tree = ma.build_from_pairs({"A.x": "1", "B.y": "2"})
        first, second = tree.children[:]
        first.name = "Z"
        self.assertEqual(tree.children[0].name, "Z")
        del tree.children[:1]
        self.assertEqual(second.name, "B")
        self.assertEqual(first.name, "Z")  # moved into a tree of its own

    def test_index_count_and_in(self):
        tree = ma.build_from_pairs({"A.x": "1", "B.y": "2"})
        tree.children.append(tree.children[0])
        a = tree.children[0]
        self.assertEqual(tree.children.index(a), 0)
        self.assertEqual(tree.children.index(a, 1), 2)
        self.assertEqual(tree.children.index(a, -1), 2)
        self.assertEqual(tree.children.count(a), 2)
        self.assertIn(tree.children[1], tree.children)
        self.assertNotIn(ma.Node(), tree.children)
        self.assertNotIn("A", tree.children)
        for args in ((ma.Node(),), (a, 1, 2), ("A",)):
            with self.subTest(args=args), self.assertRaises(ValueError):
                tree.children.index(*args)

    def test_sub_extensions_slice_and_index(self):
        ext = ma.Extension()
        for name in "PQR":
            ext.subExtensions.append(ma.Extension(name))
        self.assertEqual([e.name for e in ext.subExtensions[1:]], ["Q", "R"])
        self.assertEqual(ext.subExtensions.index(ma.Extension("R")), 2)
        del ext.subExtensions[::2]
        self.assertEqual([e.name for e in ext.subExtensions], ["Q"])


class JsonText(unittest.TestCase):
    @trees.needs_attrblock
    def test_every_option_set_gives_the_tools_bytes(self):
        cases = {"awkward": trees.awkward_tree(), "small": trees.small_tree(4)}
        with tempfile.TemporaryDirectory() as tmp:
            for label, tree in cases.items():
                path = os.path.join(tmp, label + ".blk")
                with open(path, "wb") as f:
                    f.write(ma.save(tree))
                node = ma.read(ma.save(tree))
                for options in option_sets():
                    for compact in (False, True):
                        flags = [FLAGS[k] for k, v in options.items() if v] + (["--compact"] if compact else [])
                        with self.subTest(label, flags=flags):
                            tool = subprocess.run([trees.ATTRBLOCK, "to-json", *flags, path], capture_output=True,
                                                  check=True).stdout.decode()
                            self.assertEqual(node.to_json(compact=compact, **options) + "\n", tool)

    def test_indent_widths_lay_out_as_json_dumps(self):
        node = trees.small_tree(3)
        data = node.to_dict()
        for indent in (0, 1, 4):
            with self.subTest(indent=indent):
                self.assertEqual(node.to_json(indent=indent),
                                 json.dumps(data, indent=indent, ensure_ascii=False, separators=(",", ": ")))
        self.assertEqual(node.to_json(indent=None), node.to_json(compact=True))
        self.assertEqual(json.loads(node.to_json(compact=True)), data)

    def test_dicts_are_the_loaded_text(self):
        cases = {"awkward": trees.awkward_tree(), "small": trees.small_tree(2), "deep": trees.deep_tree(300)}
        for label, tree in cases.items():
            with self.subTest(label):
                self.assertEqual(tree.to_dict(), json.loads(tree.to_json(compact=True)))
        pipe = cases["awkward"].children[0]
        self.assertEqual(pipe.children[0].extension.to_dict(), pipe.to_dict()["children"][0]["extension"])
        level, depth = trees.deep_tree(990).to_dict(), 0
        while level["children"]:
            level, depth = level["children"][0], depth + 1
        self.assertEqual((depth, level["intValue"]), (991, 990))  # the root, 989 tables, the leaf, its item
        with self.assertRaisesRegex(ValueError, "nested deeper"):
            trees.deep_tree(1001).to_dict()

    def test_from_json_reads_every_variant_back(self):
        tree = trees.awkward_tree()
        for options in option_sets():
            for compact in (False, True):
                with self.subTest(options=options, compact=compact):
                    text = tree.to_json(compact=compact, **options)
                    self.assertEqual(ma.Node.from_json(text), tree)
                    self.assertEqual(ma.Node.from_json(text.encode()), tree)

    def test_from_json_refusals(self):
        cases = [
            ("syntax", '{"name": ', ValueError, "byte"),
            ("a wrong field", '{"intValue": 2147483648}', ValueError, "at /intValue"),
            ("an unknown key", '{"children": [{"nmae": "x"}]}', ValueError, "at /children/0/nmae"),
            ("U+0000 in a name", '{"name": "a\\u0000"}', ValueError, "at /name: .*U\\+0000"),
            ("a NUL byte", '{"name": "a\x00"}', ValueError, "NUL"),
            ("a lone surrogate in the str", '{"name": "\ud800"}', ValueError, ""),
            ("not text", 5, TypeError, ""),
        ]
        for label, text, error, pattern in cases:
            with self.subTest(label), self.assertRaisesRegex(error, pattern):
                ma.Node.from_json(text)

    def test_option_arguments_are_checked(self):
        node = ma.Node()
        for kw, error in [({"compact": 1}, TypeError), ({"kind_words": None}, TypeError), ({"indent": 1.5}, TypeError),
                          ({"indent": 10**6}, ValueError)]:
            with self.subTest(kw=kw), self.assertRaises(error):
                node.to_json(**kw)


class Frames(unittest.TestCase):
    def setUp(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("no pandas")

    def test_frame_holds_the_typed_rows(self):
        tree = trees.awkward_tree()
        df = ma.rows_frame(tree)
        rows = tree.rows(typed=True)
        self.assertEqual(list(df.columns), list(ma.Row._fields))
        self.assertEqual(len(df), len(rows))
        self.assertEqual({str(df[c].dtype) for c in ("file", "table", "name", "kind", "info")}, {"string"})
        self.assertEqual(repr(list(df["value"])), repr([r.value for r in rows]))
        self.assertEqual(list(ma.rows_frame([tree, tree])["name"]), [r.name for r in rows] * 2)
        self.assertEqual(len(ma.rows_frame([])), 0)

    def test_frame_of_files_raises_or_skips_what_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = os.path.join(tmp, "good.blk")
            with open(good, "wb") as f:
                f.write(ma.save(trees.small_tree(1)))
            paths = [good, os.path.join(tmp, "missing.blk")]
            with self.assertRaises(FileNotFoundError):
                ma.rows_frame(paths)
            df = ma.rows_frame(paths, jobs=2, errors="skip")
            self.assertEqual(set(df["file"]), {good})
            self.assertEqual(list(df["value"]), [r.value for r in ma.read_files([good])[0].rows(typed=True)])
            with self.assertRaises(ValueError):
                ma.rows_frame(paths, errors="ignore")


if __name__ == "__main__":
    unittest.main()
