"""Threads and the GIL: where releasing it in read pays, and the batch calls against the loop.

    python3 bench/python_threads.py [--blocks N] [--repeat R] [--smoke]

Needs mira3d_attr on PYTHONPATH (a release build: build/release/python/site).

First table: read of blocks of several sizes, one thread calling read in a loop and three
threads sharing the blocks, with the GIL released for every block and with it held throughout;
the smallest size at which the three threads gain from the release is where read starts to
release it. Second table: blocks a second of the one-call-a-block loop against read_many,
read_files, rows_many and rows_files at 1 and 4 jobs, on N small blocks (and files of them).
Each figure is the best of R runs.
"""

import argparse
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402
from python_bench import best  # noqa: E402


def sized_block(items):
    """A block of one table with items string items."""
    b = ma.Builder()
    b.begin()
    b.begin_table("Pipe")
    for i in range(items):
        b.set_item("Item%05d" % i, "value %d" % i)
    b.end_table()
    return ma.save(b.end())


def on_threads(blocks, threads):
    def work(part):
        for b in part:
            ma.read(b)

    parts = [blocks[t::threads] for t in range(threads)]
    running = [threading.Thread(target=work, args=(p,)) for p in parts]
    for t in running:
        t.start()
    for t in running:
        t.join()


def break_even(repeat, total_bytes):
    print("| block | release | 1 thread blocks/s | 3 threads blocks/s |")
    print("|---|---|---|---|")
    default = ma._release_gil_from()
    try:
        for items in (1, 8, 32, 128, 512, 2048, 8192):
            block = sized_block(items)
            count = max(20, total_bytes // len(block))
            blocks = [block] * count
            for label, threshold in (("held", 2**62), ("released", 0)):
                ma._release_gil_from(threshold)
                one = best(lambda: on_threads(blocks, 1), repeat)
                three = best(lambda: on_threads(blocks, 3), repeat)
                print(f"| {len(block):,} B | {label} | {count / one:,.0f} | {count / three:,.0f} |")
    finally:
        ma._release_gil_from(default)
    print(f"\nread releases the GIL from {default:,} bytes on.\n")


def batches(count, repeat):
    blocks = [ma.save(trees.small_tree(i)) for i in range(count)]
    size = sum(map(len, blocks)) / count
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, b in enumerate(blocks):
            paths.append(os.path.join(tmp, "%05d.blk" % i))
            with open(paths[-1], "wb") as f:
                f.write(b)

        def read_loop():
            for p in paths:
                with open(p, "rb") as f:
                    ma.read(f.read())

        rows = [
            ("read, one call a block", lambda: [ma.read(b) for b in blocks]),
            ("read_many, jobs=1", lambda: ma.read_many(blocks, jobs=1)),
            ("read_many, jobs=4", lambda: ma.read_many(blocks, jobs=4)),
            ("open + read, one file at a time", read_loop),
            ("read_files, jobs=1", lambda: ma.read_files(paths, jobs=1)),
            ("read_files, jobs=4", lambda: ma.read_files(paths, jobs=4)),
            ("read(b).rows(), one call a block", lambda: [ma.read(b).rows() for b in blocks]),
            ("rows_many, jobs=1", lambda: ma.rows_many(blocks, jobs=1)),
            ("rows_many, jobs=4", lambda: ma.rows_many(blocks, jobs=4)),
            ("rows_files, jobs=4", lambda: ma.rows_files(paths, jobs=4)),
        ]
        print(f"{count:,} blocks of {size:,.0f} B:\n")
        print("| | blocks/s |")
        print("|---|---|")
        for label, fn in rows:
            print(f"| {label} | {count / best(fn, repeat):,.0f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--blocks", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, to see that it runs")
    args = parser.parse_args()
    if args.smoke:
        args.blocks, args.repeat = 50, 1
    break_even(args.repeat, 200_000 if args.smoke else 8_000_000)
    batches(args.blocks, args.repeat)


if __name__ == "__main__":
    main()
