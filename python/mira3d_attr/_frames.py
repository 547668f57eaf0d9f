"""Item rows as pandas DataFrames."""

from ._core import Node, rows_files

COLUMNS = ("file", "table", "name", "kind", "value", "info")


def _pandas():
    try:
        import pandas
    except ImportError as e:
        raise ImportError("rows_frame needs pandas (Debian: python3-pandas)") from e
    return pandas


def frame_of(rows):
    """The DataFrame of a list of typed rows: the text columns of dtype string (kind too: a kind
    without a word shows as its number), value the items' Python values."""
    pd = _pandas()
    columns = list(zip(*rows)) if rows else [()] * len(COLUMNS)
    data = {}
    for name, values in zip(COLUMNS, columns):
        if name == "value":
            data[name] = pd.Series(values, dtype=object)
        else:
            data[name] = pd.Series(values, dtype="string")
    return pd.DataFrame(data)


def rows_frame(source, *, jobs=1, errors="raise"):
    """The typed rows of a tree, of several trees, or of block files (read with rows_files on jobs
    C++ threads) as a pandas DataFrame: columns file, table, name, kind, info (dtype string) and
    value (the items' values: int, float, bool, str, uuid.UUID, bytes). A file
    that cannot be read raises its error, or with errors="skip" is left out.

    >>> df = ma.rows_frame(ma.build_from_pairs({"Pipe.DN": "100", "Pipe.PN": "16"}))
    >>> list(df["name"]), str(df["kind"].dtype), str(df["table"].dtype)
    (['DN', 'PN'], 'string', 'string')
    """
    if errors not in ("raise", "skip"):
        raise ValueError('errors is "raise" or "skip"')
    if isinstance(source, Node):
        return frame_of(source.rows(typed=True))
    items = list(source)
    if all(isinstance(i, Node) for i in items):
        return frame_of([row for tree in items for row in tree.rows(typed=True)])
    rows = []
    for path, got in zip(items, rows_files(items, jobs=jobs, typed=True)):
        if isinstance(got, Exception):
            if errors == "raise":
                raise got
            continue
        rows.extend(got)
    return frame_of(rows)


__all__ = ["rows_frame"]
