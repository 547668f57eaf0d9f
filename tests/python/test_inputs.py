"""Wrong inputs raise the documented exception types; buffers of any layout are taken in their
own order; strings holding U+0000, which a block would cut short, are refused."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

BIG = 2**70


def table():
    return ma.build_from_pairs({"A.x": "1"})


def builder_item(value, **kw):
    b = ma.Builder()
    b.begin()
    b.begin_table("T")
    b.set_item("x", value, **kw)


# (label, call, exception type): out-of-range values are ValueError, wrong types TypeError,
# indices IndexError, unknown code pages LookupError, as docs/python.md says.
WRONG_INPUTS = [
    ("kind beyond 64 bits", lambda: ma.Node(BIG), ValueError),
    ("kind below -2**63", lambda: ma.Node(-BIG), ValueError),
    ("kind assigned beyond 64 bits", lambda: setattr(ma.Node(), "type", BIG), ValueError),
    ("kind of get beyond 64 bits", lambda: table().get("A", "x", kind=BIG), ValueError),
    ("kind of set_item beyond 64 bits", lambda: builder_item(1, kind=BIG), ValueError),
    ("kind a float", lambda: ma.Node(1.5), TypeError),
    ("double from a huge int", lambda: ma.Node(ma.Kind.double, "x", 2**2000), ValueError),
    ("float from a huge int", lambda: ma.Node(ma.Kind.float, "x", 2**2000), ValueError),
    ("set_item double from a huge int", lambda: builder_item(2**2000, kind=ma.Kind.double), ValueError),
    ("floatBits beyond 32 bits", lambda: setattr(ma.Node(ma.Kind.float), "floatBits", 2**32), ValueError),
    ("floatBits negative", lambda: setattr(ma.Node(ma.Kind.float), "floatBits", -1), ValueError),
    ("floatBits a str", lambda: setattr(ma.Node(ma.Kind.float), "floatBits", "1"), TypeError),
    ("extType negative", lambda: setattr(ma.Extension(), "extType", -1), ValueError),
    ("extType beyond 32 bits", lambda: ma.Extension(extType=2**32), ValueError),
    ("extType a str", lambda: setattr(ma.Extension(), "extType", "1"), TypeError),
    ("child index beyond 64 bits", lambda: table().children[BIG], IndexError),
    ("child deleted beyond 64 bits", lambda: table().children.__delitem__(-BIG), IndexError),
    ("child replaced beyond 64 bits", lambda: table().children.__setitem__(BIG, ma.Node()), IndexError),
    ("child popped beyond 64 bits", lambda: table().children.pop(BIG), IndexError),
    ("child index a str", lambda: table().children["a"], TypeError),
    ("subExtension index beyond 64 bits", lambda: ma.Extension().subExtensions[BIG], IndexError),
    ("extend with ints", lambda: table().children.extend([1]), TypeError),
    ("to_json indent beyond 32 bits", lambda: table().to_json(indent=BIG), ValueError),
    ("to_json indent a str", lambda: table().to_json(indent="x"), TypeError),
    ("from_dict integer beyond 64 bits", lambda: ma.Node.from_dict({"type": 1004, "intValue": BIG}), ValueError),
    ("from_dict integer below -2**63", lambda: ma.Node.from_dict({"type": 1004, "intValue": -BIG}), ValueError),
    ("Extension.from_dict beyond 64 bits", lambda: ma.Extension.from_dict({"extType": BIG}), ValueError),
    ("from_dict a set", lambda: ma.Node.from_dict({"children": {1}}), TypeError),
    ("code page beyond 64 bits", lambda: ma.read(ma.save(ma.Node()), codepage=BIG), LookupError),
    ("code page a float", lambda: ma.read(ma.save(ma.Node()), codepage=1.5), TypeError),
    ("int out of range", lambda: ma.Node(ma.Kind.int, "x", 2**31), ValueError),
    ("bytes from a str", lambda: ma.Node(ma.Kind.bytes, "x", "ab"), TypeError),
    ("block an int", lambda: ma.read(5), TypeError),
]


class WrongInputs(unittest.TestCase):
    def test_each_raises_its_documented_type(self):
        for label, call, expected in WRONG_INPUTS:
            with self.subTest(label):
                with self.assertRaises(Exception) as caught:
                    call()
                self.assertIs(type(caught.exception), expected, repr(caught.exception))


class Buffers(unittest.TestCase):
    def test_strided_views_give_their_own_bytes(self):
        data = bytes(range(40))
        cases = {
            "reversed": (memoryview(data)[::-1], data[::-1]),
            "every second byte": (memoryview(data)[::2], data[::2]),
            "two-byte items, every second": (memoryview(data).cast("H")[::2],
                                             b"".join(data[i:i + 2] for i in range(0, 40, 4))),
            "empty": (memoryview(data)[5:5:-1], b""),
        }
        for label, (view, expected) in cases.items():
            with self.subTest(label):
                self.assertEqual(ma.Node(ma.Kind.bytes, "b", view).binaryValue, expected)
                self.assertEqual(ma.Extension(binBlocks=[view]).binBlocks, [expected])

    def test_a_large_reversed_view_is_copied_whole(self):
        data = bytes(range(256)) * 40_000
        self.assertEqual(ma.Node(ma.Kind.bytes, "b", memoryview(data)[::-1]).binaryValue, data[::-1])


class NulInStrings(unittest.TestCase):
    def test_strings_holding_nul_are_refused(self):
        cases = {
            "node name": lambda: ma.Node(ma.Kind.table, "a\0b"),
            "name assigned": lambda: setattr(ma.Node(), "name", "\0"),
            "string value": lambda: ma.Node(ma.Kind.string, "x", "a\0b"),
            "extension name": lambda: ma.Extension(name="a\0"),
            "displayName": lambda: setattr(ma.Extension(), "displayName", "\0b"),
            "builder item": lambda: builder_item("a\0b"),
            "builder table": lambda: (lambda b: (b.begin(), b.begin_table("\0")))(ma.Builder()),
            "list value": lambda: (lambda b: (b.begin(), b.begin_table("T"), b.set_list_item("x", "1", ["a\0"])))(
                ma.Builder()),
            "pairs": lambda: ma.build_from_pairs({"A.x": "a\0b"}),
            "set": lambda: table().set("A", "y", "a\0b"),
        }
        for label, call in cases.items():
            with self.subTest(label):
                self.assertRaisesRegex(ValueError, "U\\+0000", call)

    def test_from_dict_names_the_field_holding_nul(self):
        cases = {
            "/children/0/stringValue": {"children": [{"type": "string", "stringValue": "a\0b"}]},
            "/children/0/name": {"children": [{"name": {"utf16": "00610000"}}]},
            "/extension/subExtensions/0/displayName": {"extension": {"subExtensions": [{"displayName": "\0"}]}},
        }
        for pointer, tree in cases.items():
            with self.subTest(pointer):
                with self.assertRaisesRegex(ValueError, "at " + pointer + ": .*U\\+0000"):
                    ma.Node.from_dict(tree)
        with self.assertRaisesRegex(ValueError, "at /name: .*U\\+0000"):
            ma.Extension.from_dict({"name": "x\0"})

    def test_text_around_nul_still_round_trips(self):
        tree = ma.Node(ma.Kind.string, "x", "a\u0001b\uffff")
        self.assertEqual(ma.Node.from_dict(tree.to_dict()), tree)
        self.assertEqual(ma.read(ma.save(trees.awkward_tree())), trees.awkward_tree())


if __name__ == "__main__":
    unittest.main()
