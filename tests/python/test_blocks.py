"""Blocks in and out: byte-identical round trips, damage, code pages, threads."""

import array
import os
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402


class RoundTrip(unittest.TestCase):
    def test_generated_trees_come_back_byte_for_byte(self):
        cases = {
            "awkward": trees.awkward_tree(),
            "deep": trees.deep_tree(300),
            "small": trees.small_tree(3),
            "empty root": ma.Node(),
        }
        for label, tree in cases.items():
            with self.subTest(label):
                block = ma.save(tree)
                again = ma.read(block)
                self.assertEqual(ma.save(again), block)
                self.assertEqual(again, tree)

    def test_values_keep_their_bits(self):
        tree = ma.read(ma.save(trees.awkward_tree()))
        pipe = tree.children[0]
        got = {n.name: n for n in pipe.children}
        self.assertEqual(got["lmin"].value, -(2**63))
        self.assertEqual(got["lmax"].value, 2**63 - 1)
        self.assertEqual(got["lone"].value, "a\ud800b")
        self.assertEqual(got["pair"].value, "\U0001F600 中文")
        self.assertEqual(got["fsignalling"].floatBits, 0x7FA00001)
        self.assertEqual(str(got["negzero"].value), "-0.0")
        nan = got["nanpayload"].value
        self.assertEqual(trees.struct.pack("<d", nan), trees.struct.pack("<Q", 0x7FF0000000000123))
        self.assertEqual(pipe.children[0].extension.displayName, "\udfff")

    def test_calls_read_and_save_take_and_refuse(self):
        block = ma.save(trees.small_tree(1))
        self.assertEqual(ma.save(ma.read(block=block)), block)
        self.assertEqual(ma.save(ma.read(block, codepage=None, allow_trailing=False)), block)
        refused = {
            "no block": lambda: ma.read(),
            "two blocks": lambda: ma.read(block, block),
            "unknown keyword": lambda: ma.read(block, code_page=936),
            "block twice": lambda: ma.read(block, block=block),
            "not a buffer": lambda: ma.read("text"),
            "save of a str": lambda: ma.save("tree"),
            "save of an extension": lambda: ma.save(ma.Extension()),
        }
        for label, call in refused.items():
            with self.subTest(label):
                self.assertRaises(TypeError, call)

    def test_buffers_of_every_kind_read(self):
        block = ma.save(trees.small_tree(1))

        class Bytes(bytes):
            pass

        around = bytearray(b"\xee" * 7 + block + b"\xee" * 9)
        buffers = {
            "bytes": block,
            "bytearray": bytearray(block),
            "memoryview": memoryview(block),
            "bytes subclass": Bytes(block),
            "slice of a larger buffer": memoryview(around)[7:-9],
            "array": array.array("B", block),
        }
        for label, data in buffers.items():
            with self.subTest(label):
                self.assertEqual(ma.save(ma.read(data)), block)
        with self.assertRaises(ma.BlockError):
            ma.read(memoryview(around)[7:-10])

    def test_strided_buffers_are_read_in_their_own_order(self):
        block = ma.save(trees.small_tree(1))
        spread = bytearray(2 * len(block))
        spread[::2] = block
        cases = {
            "every second byte": memoryview(spread)[::2],
            "reversed": memoryview(block[::-1])[::-1],
        }
        for label, view in cases.items():
            with self.subTest(label):
                self.assertFalse(view.c_contiguous)
                self.assertEqual(ma.save(ma.read(view)), block)

    def test_a_tree_too_deep_for_a_block_is_refused_by_save(self):
        self.assertEqual(ma.read(ma.save(trees.deep_tree(990))), trees.deep_tree(990))
        with self.assertRaisesRegex(ValueError, "nested too deep"):
            ma.save(trees.deep_tree(1000))

    def test_save_takes_nodes_of_subclasses_and_refuses_an_unmade_one(self):
        class Tagged(ma.Node):
            def __init__(self, tag):
                super().__init__(ma.Kind.table, "T")
                self.tag = tag

        tagged = Tagged("x")
        self.assertEqual(ma.save(tagged), ma.save(ma.Node(ma.Kind.table, "T")))
        self.assertRaises(TypeError, ma.save, ma.Node.__new__(ma.Node))


class Damage(unittest.TestCase):
    @trees.needs_attrblock
    def test_every_cut_names_offset_path_and_reason_like_attrblock_check(self):
        block = ma.save(trees.small_tree(2))
        with tempfile.TemporaryDirectory() as tmp:
            for cut in range(0, len(block), 37):
                with self.subTest(cut=cut):
                    with self.assertRaises(ma.BlockError) as caught:
                        ma.read(block[:cut])
                    e = caught.exception
                    self.assertLessEqual(e.offset, cut)
                    self.assertTrue(e.reason)
                    path = os.path.join(tmp, "cut.blk")
                    with open(path, "wb") as f:
                        f.write(block[:cut])
                    check = subprocess.run([trees.ATTRBLOCK, "check", path], capture_output=True, text=True)
                    self.assertNotEqual(check.returncode, 0)
                    self.assertIn(str(e), check.stdout + check.stderr)

    def test_cuts_of_a_crafted_block_give_offset_path_and_reason(self):
        # GUID (16 bytes), name "AB" (flag and length, 5 bytes, then 3 code units), type at 27, ...
        block = ma.save(ma.Node(ma.Kind.root, "AB"))
        cases = [
            (3, 0, "root", "a block holds at least 4 bytes, this one 3"),
            (20, 16, "root.name", "needed 5 bytes, 4 remain"),
            (30, 27, "root.type", "needed 4 bytes, 3 remain"),
            (len(block) - 3, len(block) - 4, "root.children", "needed 4 bytes, 1 remain"),
        ]
        for cut, offset, path, reason in cases:
            with self.subTest(cut=cut):
                with self.assertRaises(ma.BlockError) as caught:
                    ma.read(block[:cut])
                e = caught.exception
                self.assertEqual((e.offset, e.path, e.reason), (offset, path, reason))
                self.assertEqual(str(e), f"byte {offset}: {path}: {reason}")
                self.assertIsInstance(e, ValueError)

    def test_trailing_bytes_are_refused_unless_allowed(self):
        block = ma.save(trees.small_tree(2))
        with self.assertRaises(ma.BlockError) as caught:
            ma.read(block + b"\x00\x01")
        self.assertEqual(caught.exception.offset, len(block))
        self.assertEqual(ma.save(ma.read(block + b"\x00", allow_trailing=True)), block)

        class Undecided:
            def __bool__(self):
                raise ZeroDivisionError("no truth")

        # The flag's own error, not a SystemError for a result with an error set.
        with self.assertRaises(ZeroDivisionError):
            ma.read(block, allow_trailing=Undecided())

    def test_unknown_code_page_is_a_lookup_error(self):
        block = ma.save(ma.Node())
        with self.assertRaises(LookupError):
            ma.read(block, codepage=12345)
        with self.assertRaises(LookupError):
            ma.read(block, codepage="xx_XX.NOPE")


def narrow_name_block(text_bytes):
    """A root whose name field is narrow text (flag 2) holding text_bytes."""
    tree = ma.Node(ma.Kind.root, "AB")
    block = ma.save(tree)
    wide = bytes.fromhex("0106000000420041000000")  # 'AB' as the writer stores it
    at = block.index(wide)
    narrow = b"\x02" + trees.struct.pack("<I", len(text_bytes) + 1) + text_bytes + b"\x00"
    return block[:at] + narrow + block[at + len(wide):]


class CodePage(unittest.TestCase):
    def test_gbk_text_reads_under_code_page_936_without_a_locale(self):
        # A code page converts through its code set, never through an
        # installed locale: none is found here.
        with tempfile.TemporaryDirectory() as empty:
            os.environ["LOCPATH"] = empty
            try:
                # The reader reverses what it decodes, as it does for UTF-16.
                block = narrow_name_block("文中".encode("gbk"))
                self.assertEqual(ma.read(block, codepage=936).name, "中文")
                self.assertEqual(ma.read(block, codepage=54936).name, "中文")
                # Under UTF-8 each bad sequence becomes U+FFFD, as on Windows.
                self.assertEqual(ma.read(block, codepage=65001).name, "\ufffd" * 4)
                # A byte 936 lacks becomes "?", the rest is kept.
                self.assertEqual(ma.read(narrow_name_block(b"AB\xb9"), codepage=936).name, "?BA")
            finally:
                del os.environ["LOCPATH"]

    def test_code_page_setting_lasts_one_read(self):
        block = narrow_name_block(b"\xe9")
        default = ma.read(block).name  # in the environment's locale
        self.assertEqual(ma.read(block, codepage=1252).name, "é")
        self.assertEqual(ma.read(block).name, default)

    def test_utf8_code_page(self):
        block = narrow_name_block("yx".encode())
        self.assertEqual(ma.read(block, codepage=65001).name, "xy")


class Threads(unittest.TestCase):
    def test_four_threads_read_separate_blocks(self):
        blocks = [ma.save(trees.small_tree(i)) for i in range(200)]
        failures = []

        def work(part):
            try:
                for _ in range(5):
                    for block in blocks[part::4]:
                        if ma.save(ma.read(block)) != block:
                            failures.append(part)
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))

        threads = [threading.Thread(target=work, args=(p,)) for p in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
