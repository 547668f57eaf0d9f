"""attrblock view on large blocks: the page's size, the time the tool takes
to write it, and in headless Chromium the time from navigation to the first
drawn frame, then a jump to the middle of the bytes and an unfolding of a
table (each: the script's time to the next frame).

Usage: python3 bench/view_page.py ATTRBLOCK [--sizes 1,30] [--runs 3]
Sizes in MB of block; every figure is the median of the runs."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from headless_chromium import Browser, find_browser  # noqa: E402


def tree_of(megabytes):
    """Tables of 50 mixed items (strings of 20 to 60 characters, integers,
    doubles), as many as make about the size asked for (an item takes some 180
    bytes)."""
    items = int(megabytes * 1024 * 1024 / 180)
    tables = []
    for t in range(max(1, items // 50)):
        children = []
        for i in range(50):
            n = t * 50 + i
            if i % 3 == 0:
                children.append({"name": "Length%d" % i, "type": "double", "doubleValue": n * 0.25})
            elif i % 3 == 1:
                children.append({"name": "Count%d" % i, "type": "int", "intValue": n})
            else:
                children.append({"name": "Note%d" % i, "type": "string",
                                 "stringValue": ("part %d of table %d " % (i, t)) * (1 + n % 3)})
        tables.append({"name": "Table%d" % t, "type": "table", "children": children})
    return {"name": "", "type": "root", "children": [{"name": "Model", "type": "table", "children": tables}]}


FIRST_FRAME = """new Promise(done => {
  const wait = () => window.attrblockView ? requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0))
                                          : setTimeout(wait, 5);
  wait();
})"""

# The script's time from the start of an action to the frame after it.
ACTION = """new Promise(done => {
  const t0 = performance.now();
  (%s)();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
})"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("attrblock")
    parser.add_argument("--sizes", default="1,30")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    browser = find_browser()
    if not browser:
        sys.exit("no Chromium found (set CHROMIUM)")
    with tempfile.TemporaryDirectory() as work:
        print("| block | fields | page | page/block | view (tool) | first frame | to middle | unfold |")
        print("|---|---|---|---|---|---|---|---|")
        for size in (float(s) for s in args.sizes.split(",")):
            source, block, page = (os.path.join(work, "b." + e) for e in ("json", "blk", "html"))
            with open(source, "w") as out:
                json.dump(tree_of(size), out)
            subprocess.run([args.attrblock, "from-json", "--guid-seed", "1", source, "-o", block], check=True)
            tool, first, middle, unfold = [], [], [], []
            for _ in range(args.runs):
                t0 = time.monotonic()
                subprocess.run([args.attrblock, "view", block, "-o", page], check=True)
                tool.append(time.monotonic() - t0)
                with Browser(browser, width=1400, height=900, timeout=300) as b:
                    b.call("Page.navigate", url="file://" + page)
                    first.append(b.evaluate(FIRST_FRAME) / 1000)
                    fields = b.evaluate("attrblockView.views[0].block.fieldCount")
                    middle.append(b.evaluate(ACTION % "() => { const v = attrblockView.views[0];"
                                             " v.selectByte(Math.floor(v.block.size / 2)); }") / 1000)
                    unfold.append(b.evaluate(ACTION % "() => { const v = attrblockView.views[0];"
                                             " v.toggle(v.block.children[v.block.children[0][0]][0]); }") / 1000)
                    assert b.errors() == [], b.errors()
            block_size, page_size = os.path.getsize(block), os.path.getsize(page)
            med = statistics.median
            print("| %.1f MB | %d | %.1f MB | %.2f | %.2f s | %.2f s | %.0f ms | %.0f ms |" % (
                block_size / 2**20, fields, page_size / 2**20, page_size / block_size, med(tool), med(first),
                med(middle) * 1000, med(unfold) * 1000))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
