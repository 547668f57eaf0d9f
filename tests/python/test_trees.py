"""Trees in Python: the JSON form against attrblock, live views, walk and rows."""

import gc
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402


def attrblock(*args, data=None):
    return subprocess.run([trees.ATTRBLOCK, *args], input=data, capture_output=True, check=True).stdout


class JsonForm(unittest.TestCase):
    @trees.needs_attrblock
    def test_dict_and_text_equal_attrblock_to_json(self):
        cases = {"awkward": trees.awkward_tree(), "small": trees.small_tree(5), "deep": trees.deep_tree(60)}
        with tempfile.TemporaryDirectory() as tmp:
            for label, tree in cases.items():
                with self.subTest(label):
                    path = os.path.join(tmp, label + ".blk")
                    with open(path, "wb") as f:
                        f.write(ma.save(tree))
                    text = attrblock("to-json", path).decode()
                    with open(path, "rb") as f:
                        node = ma.read(f.read())
                    self.assertEqual(node.to_json() + "\n", text)
                    self.assertEqual(node.to_dict(), json.loads(text))
                    self.assertEqual(json.loads(json.dumps(node.to_dict())), json.loads(text))

    @trees.needs_attrblock
    def test_from_dict_takes_attrblock_json_back_byte_for_byte(self):
        block = ma.save(trees.awkward_tree())
        text = attrblock("to-json", "-", data=block)
        self.assertEqual(ma.save(ma.Node.from_dict(json.loads(text))), block)
        self.assertEqual(attrblock("from-json", "-", data=json.dumps(ma.read(block).to_dict()).encode()), block)

    def test_bad_dicts_name_the_field(self):
        cases = [
            ({"intValue": 2**31}, "/intValue"),
            ({"children": [{"nmae": "x"}]}, "/children/0/nmae"),
            ({"type": "tabel"}, "/type"),
        ]
        for tree, where in cases:
            with self.subTest(where):
                with self.assertRaises(ValueError) as caught:
                    ma.Node.from_dict(tree)
                self.assertIn(where, str(caught.exception))
        with self.assertRaisesRegex(ValueError, "beyond 64 bits"):
            ma.Node.from_dict({"int64Value": 2**64})
        nested = {}
        for _ in range(3000):
            nested = {"children": [nested]}
        with self.assertRaises(ValueError):
            ma.Node.from_dict(nested)


class Views(unittest.TestCase):
    def test_child_view_outlives_its_parent(self):
        tree = trees.small_tree(1)
        pipe = tree.children[0]
        flange = pipe.children[-1]
        rating = flange.children[0]
        del tree, pipe, flange
        gc.collect()
        self.assertEqual(rating.value, "PN17")
        rating.value = "PN40"
        self.assertEqual(rating.name, "Rating")

    def test_views_follow_their_node_through_edits(self):
        table = ma.Node(ma.Kind.table, "T")
        for i in range(3):
            table.children.append(ma.Node(ma.Kind.int, "x%d" % i, i))
        last = table.children[2]
        last_ext = last.extension
        for i in range(100):  # many reallocations
            table.children.insert(0, ma.Node(ma.Kind.int, "n%d" % i, i))
        self.assertEqual((last.name, last.value), ("x2", 2))
        del table.children[0]
        self.assertEqual(last.name, "x2")
        last_ext.name = "moved"
        self.assertEqual(table.children[-1].extension.name, "moved")

    def test_removed_nodes_live_on_with_their_views(self):
        tree = trees.small_tree(1)
        pipe = tree.children[0]
        flange = pipe.children[-1]
        rating = flange.children[0]
        taken = tree.children.pop(0)
        self.assertEqual(len(tree.children), 0)
        self.assertEqual(pipe, taken)
        self.assertEqual(rating.value, "PN17")
        del taken, pipe
        gc.collect()
        flange.children.insert(0, ma.Node(ma.Kind.int, "first", 1))  # moves rating
        self.assertEqual(rating.value, "PN17")
        self.assertEqual(flange.children[1].name, "Rating")

    def test_replaced_and_cleared_children_keep_their_values(self):
        table = ma.Node(ma.Kind.table, "T")
        table.children.extend([ma.Node(ma.Kind.string, "a", "1"), ma.Node(ma.Kind.string, "b", "2")])
        a, b = table.children
        table.children[0] = ma.Node(ma.Kind.int, "z", 9)
        self.assertEqual(a.value, "1")
        self.assertEqual(table.children[0].value, 9)
        table.children.clear()
        self.assertEqual(b.value, "2")
        ext_child = ma.Extension(name="sub")
        holder = ma.Extension()
        holder.subExtensions.append(ext_child)
        sub = holder.subExtensions[0]
        node = ma.Node(ma.Kind.int, "i", 1)
        node.extension = holder
        inner = node.extension.subExtensions[0]
        node.extension = ma.Extension()
        self.assertEqual((sub.name, inner.name), ("sub", "sub"))

    def test_appending_copies(self):
        child = ma.Node(ma.Kind.int, "x", 1)
        table = ma.Node(ma.Kind.table, "T")
        table.children.append(child)
        child.value = 2
        self.assertEqual(table.children[0].value, 1)
        table.children.append(table)  # a copy of itself as it was
        self.assertEqual(len(table.children[1].children), 1)

    def test_list_protocol(self):
        table = ma.Node(ma.Kind.table, "T")
        table.children.extend(ma.Node(ma.Kind.int, str(i), i) for i in range(4))
        self.assertEqual([n.value for n in table.children], [0, 1, 2, 3])
        self.assertEqual(table.children[-1].value, 3)
        with self.assertRaises(IndexError):
            table.children[4]
        del table.children[-2]
        self.assertEqual([n.name for n in table.children], ["0", "1", "3"])

    def test_kinds_and_value_checks(self):
        self.assertIs(ma.read(ma.save(ma.Node(ma.Kind.guid, "g"))).type, ma.Kind.guid)
        self.assertEqual(ma.Node(77).type, 77)
        for kind, bad in [(ma.Kind.byte, 256), (ma.Kind.int, 2**31), (ma.Kind.uint, -1), (ma.Kind.float, 1e300)]:
            with self.subTest(kind=kind), self.assertRaises(ValueError):
                ma.Node(kind, "x", bad)
        with self.assertRaises(TypeError):
            ma.Node(ma.Kind.bool, "x", 1)


# Trees built in code far deeper than a block may nest, each case run in a
# thread with a small stack and all in one child process, so that an overflow
# fails its case rather than the run; the cases behind a crash run again.
DEEP_PRELUDE = """
import os, sys, threading, traceback
import mira3d_attr as ma
DEPTH = %d

def stop(args):
    traceback.print_exception(args.exc_type, args.exc_value, args.exc_traceback)
    sys.stderr.flush()
    os._exit(3)

threading.excepthook = stop

def table_chain():
    root = ma.Node(ma.Kind.table, "T")
    at = root
    for _ in range(DEPTH):
        at.children.append(ma.Node(ma.Kind.table, "T"))
        at = at.children[0]
    return root, at

def extension_chain():
    root = ma.Extension("E")
    at = root
    for _ in range(DEPTH):
        at.subExtensions.append(ma.Extension("E"))
        at = at.subExtensions[0]
    return root, at

def builder():
    b = ma.Builder()
    b.begin()
    for _ in range(DEPTH):
        b.begin_table("T")
    return b

def builder_item(e):
    b = ma.Builder()
    b.begin()
    b.begin_table("T")
    b.set_item("x", 1, extension=e)

def refused(f):
    try:
        f()
    except ValueError:
        return True
    return False

threading.stack_size(64 * 1024)
"""

DEEP_LEVELS = 2000

DEEP_CASES = {
    "builder dropped while building": "b = builder(); del b",
    "builder restarted": "b = builder(); b.begin(); del b",
    "tree of the builder dropped": "b = builder(); t = b.end(); del b, t",
    "tables dropped": "root, leaf = table_chain(); del root, leaf",
    "extensions dropped": "root, leaf = extension_chain(); del root, leaf",
    "copied and compared": "root, _ = table_chain(); c = root.copy(); assert c == root\n"
    "leaf = c\n"
    "while len(leaf.children): leaf = leaf.children[0]\n"
    "leaf.name = 'other'; assert not c == root",
    "extension copied and compared": "root, _ = extension_chain(); c = root.copy(); assert c == root",
    "deep child erased under a view": "root, leaf = table_chain(); del root.children[0]; assert leaf.name == 'T'",
    "deep child replaced": "root, _ = table_chain(); root.children[0] = ma.Node()",
    "deep extension assigned and replaced": "e, _ = extension_chain(); n = ma.Node(); n.extension = e\n"
    "n.extension = ma.Extension(); s = ma.Extension(); s.subExtensions.append(e); s.subExtensions[0] = ma.Extension()",
    "deep extension refused by to_dict and the builder": "e, _ = extension_chain()\n"
    "assert refused(e.to_dict) and refused(lambda: builder_item(e))",
}


def deep_script(labels):
    script = DEEP_PRELUDE % DEEP_LEVELS
    for i, label in enumerate(labels):
        body = "".join("    " + line + "\n" for line in DEEP_CASES[label].split("\n"))
        script += f"def case{i}():\n{body}\n"
        script += f"t = threading.Thread(target=case{i}); t.start(); t.join(); print({label!r}, flush=True)\n"
    return script


class DeepTrees(unittest.TestCase):
    def test_deep_trees_fit_a_small_stack(self):
        pending = list(DEEP_CASES)
        failed = {}
        while pending:
            run = subprocess.run([sys.executable, "-c", deep_script(pending)], capture_output=True, text=True)
            done = run.stdout.splitlines()
            if run.returncode == 0:
                break
            failed[pending[len(done)]] = f"exit {run.returncode}: {run.stderr[-2000:]}"
            pending = pending[len(done) + 1 :]
        for label in DEEP_CASES:
            with self.subTest(label):
                self.assertIsNone(failed.get(label))


class WalkAndRows(unittest.TestCase):
    def test_walk_yields_dotted_paths_depth_first(self):
        tree = ma.build_from_pairs([("A.x", "1"), ("B.y", "2"), ("A.C.z", "3")])
        self.assertEqual([p for p, _ in tree.walk()], ["A", "A.x", "A.C", "A.C.z", "B", "B.y"])
        for path, node in tree.walk():
            if path == "A.C":
                node.children.clear()  # safe while walking
        self.assertEqual([p for p, _ in tree.walk()], ["A", "A.x", "A.C", "B", "B.y"])

    def test_rows_give_a_text_that_reads_back(self):
        rows = trees.awkward_tree().rows("a.blk")
        by_name = {r[2]: r for r in rows}
        self.assertEqual(by_name["lmin"], ("a.blk", "Pipe", "lmin", "int64", "-9223372036854775808", "ext=0"))
        self.assertEqual(by_name["b"][5], "ext=1")
        self.assertEqual(by_name["nanpayload"][4], "0x7ff0000000000123")
        self.assertEqual(by_name["fsignalling"][4], "0x7fa00001")
        self.assertEqual(by_name["negzero"][4], "-0.0")
        self.assertEqual(by_name["lone"][4:], ("0061d8000062", "ext=0,utf16"))
        self.assertEqual(by_name["pair"][4], "\U0001F600 中文")
        self.assertEqual(by_name["g"][4], "{12345678-9ABC-DEF0-1122-334455667788}")
        list_row = [r for r in trees.small_tree(0).rows() if r[2] == "PN"][0]
        self.assertEqual(list_row[1:], ("Pipe", "PN", "string", "16", "ext=1,list"))
        self.assertEqual(len(trees.deep_tree(1500).rows()), 1)  # no recursion


class Subnode(ma.Node):
    pass


def _assign(obj, attr, value):
    setattr(obj, attr, value)


class Unmade(unittest.TestCase):
    """Objects that __new__ made without __init__ are refused, never read."""

    # (class, what is done with the unmade object x)
    CASES = [
        (ma.Node, "attribute", lambda x: x.name),
        (ma.Node, "payload", lambda x: x.int64Value),
        (ma.Node, "setter", lambda x: _assign(x, "name", "n")),
        (ma.Node, "method", lambda x: x.copy()),
        (ma.Node, "get", lambda x: x.get("A", "x")),
        (ma.Node, "walk", lambda x: x.walk()),
        (ma.Node, "repr", repr),
        (ma.Node, "== on the left", lambda x: x == ma.Node()),
        (ma.Node, "== on the right", lambda x: ma.Node() == x),
        (ma.Node, "appended", lambda x: ma.Node().children.append(x)),
        (Subnode, "attribute of a subclass", lambda x: x.children),
        (ma.Extension, "attribute", lambda x: x.binBlocks),
        (ma.Extension, "method", lambda x: x.to_dict()),
        (ma.Extension, "repr", repr),
        (ma.Extension, "assigned", lambda x: _assign(ma.Node(), "extension", x)),
        (ma.Extension, "argument", lambda x: ma.Node(ma.Kind.table).set("", "i", 1, extension=x)),
        (ma.Extension, "builder argument", lambda x: ma.Builder().set_item("i", 1, extension=x)),
        (ma.Children, "len", len),
        (ma.Children, "getitem", lambda x: x[0]),
        (ma.Children, "iter", iter),
        (ma.Children, "repr", repr),
        (ma.Children, "method", lambda x: x.append(ma.Node())),
        (ma.SubExtensions, "len", len),
        (ma.SubExtensions, "getitem", lambda x: x[0]),
        (ma.SubExtensions, "iter", iter),
        (ma.SubExtensions, "method", lambda x: x.clear()),
        (ma.Walk, "next", next),
        (ma.Walk, "for loop", list),
        (ma.Builder, "method", lambda x: x.begin()),
        (ma.Builder, "end", lambda x: x.end()),
    ]

    def test_every_use_raises_type_error(self):
        for cls, label, use in self.CASES:
            with self.subTest(cls=cls.__name__, use=label):
                with self.assertRaisesRegex(TypeError, "__init__"):
                    use(cls.__new__(cls))

    def test_init_after_a_refusal_makes_a_working_object(self):
        node = ma.Node.__new__(ma.Node)
        self.assertRaises(TypeError, lambda: node.name)
        node.__init__(ma.Kind.table, "T")
        self.assertEqual((node.name, ma.read(ma.save(node))), ("T", node))
        builder = ma.Builder.__new__(ma.Builder)
        self.assertRaises(TypeError, builder.begin)
        builder.__init__()
        builder.begin()
        builder.begin_table("A")
        self.assertEqual([n.name for n in builder.end().children], ["A"])


if __name__ == "__main__":
    unittest.main()
