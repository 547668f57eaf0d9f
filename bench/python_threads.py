"""Threads and the GIL: where releasing it in read pays, and the batch calls against the loop.

    python3 bench/python_threads.py [--blocks N] [--repeat R] [--smoke]

Needs mira3d_attr on PYTHONPATH (a release build: build/bench/python/site).

First table: read of blocks of several sizes, one thread calling read in a loop and three
threads sharing the blocks, with the GIL released for every block and with it held throughout;
the smallest size at which the three threads gain from the release is where read starts to
release it (kReleaseGilFrom in python/src/Blocks.h). The two ways are two builds of the module,
the targets mira3d_attr_gil_released and mira3d_attr_gil_held of a build with MIRA3D_BUILD_BENCH
(--gil-builds names the folder that holds their gil-released/ and gil-held/); each runs in a
process of its own. Without them the table is left out. Second table: blocks a second of the one-call-a-block loop against read_many,
read_files, rows_many and rows_files at 1 and 4 jobs, on N small blocks (and files of them).
Each figure is the best of R runs.
"""

import argparse
import json
import os
import subprocess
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


SIZES = (1, 8, 32, 128, 512, 2048, 8192)


def sizes_rates(repeat, total_bytes):
    """Per block size: its bytes, and blocks a second on one and on three threads."""
    out = []
    for items in SIZES:
        block = sized_block(items)
        count = max(20, total_bytes // len(block))
        blocks = [block] * count
        one = best(lambda: on_threads(blocks, 1), repeat)
        three = best(lambda: on_threads(blocks, 3), repeat)
        out.append((len(block), count / one, count / three))
    return out


def break_even(repeat, total_bytes, builds):
    runs = {}
    for label in ("held", "released"):
        site = os.path.join(builds, "gil-" + label)
        if not os.path.isdir(os.path.join(site, "mira3d_attr")):
            print(f"(no table of the GIL's release: {site} not built; see the targets mira3d_attr_gil_*)\n")
            return
        env = dict(os.environ, PYTHONPATH=site)
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--sizes", str(repeat), str(total_bytes)],
                             env=env, capture_output=True, text=True, check=True).stdout
        runs[label] = json.loads(out)
    print("| block | release | 1 thread blocks/s | 3 threads blocks/s |")
    print("|---|---|---|---|")
    for k in range(len(SIZES)):
        for label in ("held", "released"):
            size, one, three = runs[label][k]
            print(f"| {size:,} B | {label} | {one:,.0f} | {three:,.0f} |")
    print()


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
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser.add_argument("--gil-builds", default=os.path.join(root, "build", "bench", "python"),
                        help="the folder of gil-released/ and gil-held/")
    parser.add_argument("--sizes", nargs=2, type=int, metavar=("REPEAT", "BYTES"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.sizes:
        # One build's rows of the first table, for break_even.
        print(json.dumps(sizes_rates(*args.sizes)))
        return
    if args.smoke:
        args.blocks, args.repeat = 50, 1
    break_even(args.repeat, 200_000 if args.smoke else 8_000_000, args.gil_builds)
    batches(args.blocks, args.repeat)


if __name__ == "__main__":
    main()
