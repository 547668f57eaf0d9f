"""Collections of block files on Dask: a bag of trees and a DataFrame of typed rows, each
partition a batch of files that read_files or rows_files reads on C++ threads.

    >>> import mira3d_attr.dask as mad
    >>> mad.read_blocks([]).npartitions
    0
"""

import glob
import os

try:
    import dask
    import dask.bag
    import dask.dataframe
except ImportError as e:  # the rest of mira3d_attr does not need Dask
    raise ImportError("mira3d_attr.dask needs Dask (Debian: python3-dask python3-distributed); "
                      "mira3d_attr itself works without it") from e

from ._core import read_files, rows_files
from ._frames import frame_of

ERRORS = ("raise", "skip")


def _paths(paths_or_glob):
    """The files: a glob pattern (sorted matches; ** across folders), one path, or paths."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fspath(paths_or_glob)
        if glob.has_magic(pattern):
            found = sorted(glob.glob(pattern, recursive=True))
            if not found:
                raise ValueError(f"no files match {pattern!r}")
            return found
        return [pattern]
    return [os.fspath(p) for p in paths_or_glob]


def _batches(paths, files_per_partition):
    if not isinstance(files_per_partition, int) or isinstance(files_per_partition, bool):
        raise TypeError("files_per_partition must be int")
    if files_per_partition < 1:
        raise ValueError("files_per_partition is 1 or more")
    return [paths[i:i + files_per_partition] for i in range(0, len(paths), files_per_partition)]


def _kept(results, errors):
    """The results of a batch without its failures, or its first failure raised."""
    kept = []
    for got in results:
        if isinstance(got, Exception):
            if errors == "raise":
                raise got
            continue
        kept.append(got)
    return kept


def _read_batch(paths, jobs, errors):
    return _kept(read_files(paths, jobs=jobs), errors)


def _rows_batch(paths, jobs, errors):
    return frame_of([row for rows in _kept(rows_files(paths, jobs=jobs, typed=True), errors) for row in rows])


def _check(errors, jobs):
    if errors not in ERRORS:
        raise ValueError('errors is "raise" or "skip"')
    if not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 0:
        raise ValueError("jobs is 0 (one a processor) or more")


def read_blocks(paths_or_glob, *, files_per_partition=64, jobs=1, errors="raise"):
    """A dask.bag of the trees of the files, in the order of the paths (a glob's matches sorted),
    one partition per files_per_partition files, each read by read_files on jobs threads of the
    worker. A file that cannot be read fails the computation with its error (BlockError, OSError),
    or with errors="skip" is left out.

    >>> import mira3d_attr.dask as mad
    >>> mad.read_blocks(["a.blk", "b.blk", "c.blk"], files_per_partition=2).npartitions
    2
    """
    _check(errors, jobs)
    batches = _batches(_paths(paths_or_glob), files_per_partition)
    if not batches:
        return dask.bag.Bag({}, "mira3d-attr-empty", 0)
    parts = [dask.delayed(_read_batch, pure=True)(batch, jobs, errors) for batch in batches]
    return dask.bag.from_delayed(parts)


def rows_dataframe(paths_or_glob, *, files_per_partition=64, jobs=1, errors="raise"):
    """A dask.dataframe of the typed rows of the files, with the columns and dtypes of rows_frame
    (file, table, name, kind, info as string, value the items' Python values), one partition per
    files_per_partition files made by rows_files on jobs threads of the worker; errors as for
    read_blocks.

    >>> import mira3d_attr.dask as mad
    >>> list(mad.rows_dataframe(["a.blk"]).columns)
    ['file', 'table', 'name', 'kind', 'value', 'info']
    """
    _check(errors, jobs)
    batches = _batches(_paths(paths_or_glob), files_per_partition)
    meta = frame_of([])
    parts = [dask.delayed(_rows_batch, pure=True)(batch, jobs, errors) for batch in batches]
    if not parts:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)


__all__ = ["read_blocks", "rows_dataframe"]
