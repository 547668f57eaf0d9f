"""Takes the pictures of attrblock view in docs/: a tree beside its bytes, a
damaged block, two blocks compared. Usage: python3 scripts/view-screenshots.py ATTRBLOCK"""

import os
import subprocess
import sys
import tempfile

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(root, "tests", "support"))
from headless_chromium import Browser, find_browser  # noqa: E402

PAIRS = ["Pipe.Name=Line-01", "Pipe.Material=Q235B", "Pipe.DN=150", "Pipe.Segments=4",
         "Pipe.Flange.Standard=EN 1092-1", "Pipe.Flange.Rating=PN16", "Pipe.Insulation.Thickness=50"]


def main():
    attrblock = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work, Browser(find_browser(), width=1400, height=760) as browser:
        def path(name):
            return os.path.join(work, name)

        def build(name, pairs):
            subprocess.run([attrblock, "build", "--guid-seed", "7", *pairs, "-o", path(name)], check=True)

        def shoot(picture, *blocks, then=""):
            # Run beside the blocks, so that the page names them as a user would.
            subprocess.run([attrblock, "view", *blocks, "-o", "page.html"], cwd=work)
            browser.open(path("page.html"))
            if then:
                browser.evaluate(then)
            browser.evaluate("new Promise(done => requestAnimationFrame(() => setTimeout(done, 50)))")
            browser.screenshot(os.path.join(root, "docs", picture))

        build("pipe.blk", PAIRS)
        shoot("view-tree.png", "pipe.blk",
              then="(() => { const v = attrblockView.views[0]; v.selectRecord(v.rows[4]);"
                   " v.selectByte(v.block.rBegin[v.rows[4]] + 20); })()")
        with open(path("pipe.blk"), "rb") as whole, open(path("cut.blk"), "wb") as cut:
            cut.write(whole.read()[:1500])
        shoot("view-damaged.png", "cut.blk")
        build("pipe2.blk", [p.replace("PN16", "PN25").replace("=150", "=200") for p in PAIRS] + ["Pipe.Coating=Epoxy"])
        shoot("view-diff.png", "pipe.blk", "pipe2.blk",
              then="document.querySelector('.diff-list .line[data-index=\"1\"]').click()")


if __name__ == "__main__":
    main()
