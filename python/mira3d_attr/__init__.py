"""Attribute blocks and trees.

    >>> import mira3d_attr as ma
    >>> tree = ma.build_from_pairs({"Pipe.DN": "100"})
    >>> ma.read(ma.save(tree)) == tree
    True
"""

from ._core import (  # noqa: F401
    BlockError,
    Builder,
    Children,
    Extension,
    Kind,
    Node,
    Row,
    SubExtensions,
    Walk,
    __version__,
    build_from_pairs,
    read,
    read_files,
    read_many,
    rows_files,
    rows_many,
    save,
)
from ._frames import rows_frame  # noqa: F401

__all__ = [
    "BlockError", "Builder", "Children", "Extension", "Kind", "Node", "Row", "SubExtensions", "Walk",
    "build_from_pairs", "read", "read_files", "read_many", "rows_files", "rows_frame", "rows_many", "save",
]
