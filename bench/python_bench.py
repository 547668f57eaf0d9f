"""Blocks a second from Python against the library on the same blocks.

    python3 bench/python_bench.py [--blocks N] [--repeat R]

Needs mira3d_attr on PYTHONPATH (a release build: build/bench/python/site) and
for the C++ rows bench/round_trip_bench (build/bench/bench/round_trip_bench, or
--cpp names it; without it those rows are left out). Prints read, save and
read+save from Python, the same round trip in C++ (without Python in the loop:
the blocks written to a file that round_trip_bench reads), and json.loads of
the same trees' JSON. The
round trip is timed two ways on each side, like against like: each result
dropped at once (C++: saved into one reused vector), and every result kept to
the end of the pass (C++: a vector per block). Keeping 1000 results makes the
heap give their 1.6 MB back to the system when the pass frees them and fault
it in again on the next, on both sides alike. Each figure is the best of its
own runs in a row, so that each meets the heap that its own runs leave behind.
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402


def drop_each(blocks):
    for b in blocks:
        ma.save(ma.read(b))


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def cpp_round_trip(program, blocks, repeat):
    """round_trip_bench's best seconds: each result dropped, and every result kept."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "blocks")
        with open(path, "wb") as f:
            for b in blocks:
                f.write(struct.pack("<I", len(b)) + b)
        out = subprocess.run([program, path, str(repeat)], capture_output=True, text=True, check=True).stdout
    figures = dict(line.split() for line in out.splitlines())
    return float(figures["dropped"]), float(figures["kept"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--blocks", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=20)
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser.add_argument("--cpp", default=os.path.join(root, "build", "bench", "bench", "round_trip_bench"),
                        help="the round_trip_bench program")
    args = parser.parse_args()

    blocks = [ma.save(trees.small_tree(i)) for i in range(args.blocks)]
    texts = [ma.read(b).to_json(indent=None) for b in blocks]
    read = best(lambda: [ma.read(b) for b in blocks], args.repeat)
    nodes = [ma.read(b) for b in blocks]
    save = best(lambda: [ma.save(n) for n in nodes], args.repeat)
    both = best(lambda: drop_each(blocks), args.repeat)
    both_kept = best(lambda: [ma.save(ma.read(b)) for b in blocks], args.repeat)
    cpp = kept = None
    if os.path.isfile(args.cpp):
        cpp, kept = cpp_round_trip(args.cpp, blocks, args.repeat)
    loads = best(lambda: [json.loads(t) for t in texts], args.repeat)

    n = len(blocks)
    size = sum(map(len, blocks)) / n
    print(f"{n} blocks of {size:.0f} bytes (best of {args.repeat})")
    rows = [
        ("Python read", read),
        ("Python save", save),
        ("Python read + save", both),
        ("C++ read + save", cpp),
        ("Python, results kept", both_kept),
        ("C++, results kept", kept),
        ("json.loads of the JSON", loads),
    ]
    for label, seconds in rows:
        if seconds is not None:
            print(f"  {label:<24} {seconds * 1e3:8.2f} ms  {n / seconds:12,.0f} blocks/s")
    if cpp is None:
        print(f"  (no C++ rows: {args.cpp} not found; it comes with MIRA3D_BUILD_BENCH)")
        print(f"  json.loads / Python read: {loads / read:.2f}x")
    else:
        print(
            f"  Python read + save / C++: {both / cpp:.2f}x (results kept: {both_kept / kept:.2f}x);"
            f" json.loads / Python read: {loads / read:.2f}x"
        )


if __name__ == "__main__":
    main()
