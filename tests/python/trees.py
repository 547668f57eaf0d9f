"""Trees shared by the Python tests: every kind, the awkward values, depth."""

import math
import os
import struct
import unittest
import uuid

import mira3d_attr as ma

# attrblock of the same build; the cases that compare with it need it.
ATTRBLOCK = os.environ.get("ATTRBLOCK", "")
needs_attrblock = unittest.skipUnless(ATTRBLOCK, "attrblock is not built")


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def f64(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def item(kind, name, value):
    return ma.Node(kind, name, value)


def awkward_tree():
    """One item of every kind with edge values, nested tables, extensions."""
    root = ma.Node()
    root.guid = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
    table = ma.Node(ma.Kind.table, "Pipe")
    values = [
        (ma.Kind.byte, "b", 255),
        (ma.Kind.bool, "t", True),
        (ma.Kind.uint, "u", 2**32 - 1),
        (ma.Kind.ulong, "ul", 0),
        (ma.Kind.int, "imin", -(2**31)),
        (ma.Kind.int64, "lmin", -(2**63)),
        (ma.Kind.int64, "lmax", 2**63 - 1),
        (ma.Kind.double, "negzero", -0.0),
        (ma.Kind.double, "nanpayload", f64(0x7FF0000000000123)),
        (ma.Kind.double, "neginf", -math.inf),
        (ma.Kind.double, "tiny", 5e-324),
        (ma.Kind.float, "fnegzero", -0.0),
        (ma.Kind.float, "fquiet", math.nan),
        (ma.Kind.string, "lone", "a\ud800b"),
        (ma.Kind.string, "pair", "\U0001F600 中文"),
        (ma.Kind.string, "", ""),
        (ma.Kind.guid, "g", uuid.UUID("{12345678-9abc-def0-1122-334455667788}")),
    ]
    for kind, name, value in values:
        table.children.append(item(kind, name, value))
    f = ma.Node(ma.Kind.float, "fsignalling")
    f.floatBits = 0x7FA00001
    table.children.append(f)
    ext = ma.Extension(name="Note", displayName="\udfff", extType=7, binBlocks=[b"", b"\x00\xff"])
    ext.subExtensions.append(ma.Extension(name="inner"))
    table.children[0].extension = ext
    root.children.append(table)
    return root


def deep_tree(depth):
    node = ma.Node(ma.Kind.table, "leaf")
    node.children.append(ma.Node(ma.Kind.int, "x", depth))
    for i in range(depth - 1):
        parent = ma.Node(ma.Kind.table, "t%d" % i)
        parent.children.append(node)
        node = parent
    root = ma.Node()
    root.children.append(node)
    return root


def small_tree(i):
    """A block the size of a typical pipe's attributes."""
    b = ma.Builder()
    b.begin()
    b.begin_table("Pipe")
    b.set_item("Name", "P-%04d" % i)
    b.set_item("DN", 100 + i % 7)
    b.set_item("Length", 1.5 * i)
    b.set_item("Insulated", i % 2 == 0)
    b.set_list_item("PN", "16", ["10", "16", "25"])
    b.begin_table("Flange")
    b.set_item("Rating", "PN%d" % (16 + i % 3))
    b.end_table()
    b.end_table()
    return b.end()
