"""attrblock view in a real browser: pages made from small blocks, loaded in
headless Chromium, clicked and read back, checked against what explain,
check and diff print for the same blocks.

Usage: view_browser_test.py ATTRBLOCK. Exits 77 (skipped) when no Chromium
is installed; CHROMIUM names another browser binary."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_chromium import Browser, find_browser  # noqa: E402

ATTRBLOCK = None
BROWSER = None

HOSTILE = '<script>window.injected = 1</script><img src=x onerror="window.injected = 2">'


def item(name, kind, **values):
    node = {"name": name, "type": kind}
    node.update(values)
    return node


ORDINARY = {"name": "", "type": "root", "children": [
    {"name": "Pipe", "type": "table", "children": [
        item("DN", "int", intValue=100),
        item("Length", "double", doubleValue=1234.5),
        item("Tiny", "double", doubleValue=1e-9),
        item("Ratio", "float", floatValue=0.1),
        item("Big", "int64", int64Value=-9007199254740993),
        item("Open", "bool", boolValue=True),
        item("Material", "string", stringValue="Steel"),
        item(HOSTILE, "string", stringValue=HOSTILE),
        {"name": "Flange", "type": "table", "children": [item("Type", "string", stringValue="PN16")]},
        {"name": "Flange", "type": "table", "children": [item("Type", "string", stringValue="PN10")]},
    ]},
    item("Note", "string", stringValue="top",
         extension={"extType": 7, "name": "Tag", "displayName": "A tag",
                    "subExtensions": [{"extType": 3, "name": "Inner", "binBlocks": ["0a0b0c"]}]}),
]}

CHINESE = {"name": "", "type": "root", "children": [
    {"name": "管道", "type": "table", "children": [item("材料", "string", stringValue="钢"),
                                                   item("说明", "string", stringValue="公称直径 100")]}]}

STRING_LIST = {"name": "", "type": "root", "children": [
    item("Colour", "string", stringValue="红",
         extension={"extType": 2, "name": "StringListValues", "stringList": ["红", "Blue", "<b>x</b>"]})]}

CHANGED = json.loads(json.dumps(ORDINARY))
CHANGED["children"][0]["children"][0]["intValue"] = 150
CHANGED["children"][0]["children"][8]["children"][0]["stringValue"] = "PN25"
del CHANGED["children"][0]["children"][5]
CHANGED["children"].append(item("Added", "string", stringValue="new"))


def run(*args, check=True):
    return subprocess.run([ATTRBLOCK, *args], capture_output=True, text=True, encoding="utf-8", check=check)


def explain_rows(block):
    """(begin, end, path, value) of every field explain lists, end exclusive."""
    out = run("explain", "--full-paths", block, check=False).stdout.splitlines()
    heading = out[1]
    columns = [heading.index(word) for word in ("bytes", "field", "hex", "value")]
    rows = []
    for line in out[2:]:
        if not re.match(r"\d", line):
            continue
        cells = [line[a:b].strip() for a, b in zip(columns, columns[1:] + [len(line) + 1])]
        first, _, last = cells[0].partition("-")
        if cells[1].startswith("<"):
            continue
        rows.append((int(first), int(last or first) + 1, cells[1], cells[3]))
    return rows


class ViewPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="attrblock-view-test-")
        cls.blocks = {}
        for name, tree in (("ordinary", ORDINARY), ("chinese", CHINESE), ("list", STRING_LIST),
                           ("changed", CHANGED)):
            source = cls.path(name + ".json")
            with open(source, "w", encoding="utf-8") as out:
                json.dump(tree, out, ensure_ascii=False)
            cls.blocks[name] = cls.path(name + ".blk")
            run("from-json", "--guid-seed", "5", source, "-o", cls.blocks[name])
        cls.browser = Browser(BROWSER, width=1400, height=1000)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.dir.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir.name, name)

    def page(self, *blocks, status=0, options=()):
        page = self.path("page.html")
        result = run(*options, "view", *blocks, "-o", page, check=False)
        self.assertEqual(result.returncode, status, result.stderr)
        self.browser.open(page)
        self.assertTrue(self.js("window.attrblockView.ready"))
        return page

    def js(self, expression):
        return self.browser.evaluate(expression)

    def tearDown(self):
        errors = self.browser.errors()
        self.browser.events.clear()
        self.assertEqual(errors, [], "the page threw or logged errors")

    def rows_of_tree(self, view=0):
        """[record path, record id] of every row the tree holds, unfolded."""
        return self.js("(() => { const v = attrblockView.views[%d];"
                       " return v.rows.map(r => [v.block.path(r), r]); })()" % view)

    def click_row(self, record, view=0):
        self.browser.click('[data-view="%d"] .tree .row[data-rec="%d"] .kind' % (view, record),
                           before="attrblockView.views[%d].tree.reveal(attrblockView.views[%d].rowOf[%d])"
                           % (view, view, record))

    def click_byte(self, offset, view=0):
        self.browser.click('[data-view="%d"] .hex .row:not([hidden]) .b[data-offset="%d"]' % (view, offset),
                           before="attrblockView.views[%d].hex.reveal(Math.floor(%d / 16))" % (view, offset))

    def info(self, name, view=0):
        return self.js("(() => { const e = document.querySelector('[data-view=\"%d\"] .info .%s');"
                       " return e ? e.textContent : null; })()" % (view, name))

    STATE = ("const v = attrblockView.views[%d], out = {cursor: v.block.path(v.cursor)};"
             " for (const e of v.info.querySelectorAll('span[class]')) out[e.classList[e.classList.length - 1]]"
             " = e.textContent; return out;")

    def state(self, view=0):
        """What the information line shows, by the class of its part, and the selected record's path."""
        return self.js("(() => { %s })()" % (self.STATE % view))

    def dom_click_byte(self, offset, view=0):
        """A click event on the byte's cell (no mouse: many clicks in one round trip); the state after it."""
        return self.js("(() => { attrblockView.views[%d].hex.reveal(Math.floor(%d / 16));"
                       " document.querySelector('[data-view=\"%d\"] .hex .row:not([hidden]) .b[data-offset=\"%d\"]').click(); %s })()"
                       % (view, offset, view, offset, self.STATE % view))

    def cursor_path(self, view=0):
        return self.js("(() => { const v = attrblockView.views[%d]; return v.block.path(v.cursor); })()" % view)

    def cells(self, class_name, view=0):
        """The offsets of the shown bytes of a class, and the last byte shown, read
        together once the page has drawn its next frame."""
        return self.js("new Promise(done => requestAnimationFrame(() => {"
                       " const shown = [...document.querySelectorAll('[data-view=\"%d\"] .hex .row:not([hidden])"
                       " .b[data-offset]')];"
                       " done([shown.filter(e => e.classList.contains('%s')).map(e => Number(e.dataset.offset)),"
                       " Math.max(-1, ...shown.map(e => Number(e.dataset.offset)))]); }))" % (view, class_name))

    # -- a node selected shows the bytes explain gives for it

    def test_clicking_a_node_highlights_the_bytes_explain_gives_it(self):
        for name in ("ordinary", "chinese", "list"):
            with self.subTest(block=name):
                rows = explain_rows(self.blocks[name])
                self.page(self.blocks[name])
                tree = self.rows_of_tree()
                self.assertGreaterEqual(len(tree), 3)
                for path, record in tree:
                    inside = [r for r in rows if r[2] == path or r[2].startswith(path + ".")]
                    begin, end = min(r[0] for r in inside), max(r[1] for r in inside)
                    self.click_row(record)
                    self.assertEqual(self.cursor_path(), path)
                    self.assertEqual(self.info("node-range"), "bytes %d-%d" % (begin, end - 1))
                    # Scrolled to the record: its first byte shown highlighted, and
                    # every byte of it in view, none outside.
                    shown, last = self.cells("hl-node")
                    self.assertEqual(shown, list(range(begin, min(end, last + 1))), path)
                    # Its own fields listed; one selected shows its bytes alone.
                    own = [r for r in inside if r[2].rsplit(".", 1)[0] == path and "[" not in r[2].rsplit(".", 1)[1]]
                    if own:
                        f_begin, f_end, f_path, _ = own[len(own) // 2]
                        self.browser.click('[data-view="0"] .info .chip[title^="%s:"]' % f_path)
                        self.assertEqual(self.state()["field-path"], f_path)
                        fields, last = self.cells("hl-field")
                        self.assertEqual(fields, list(range(f_begin, min(f_end, last + 1))), f_path)

    # -- a byte selected names its field as explain does and selects its node

    def test_clicking_a_byte_shows_explains_field_and_selects_its_node(self):
        for name in ("ordinary", "chinese", "list"):
            with self.subTest(block=name):
                rows = explain_rows(self.blocks[name])
                self.page(self.blocks[name])
                records = [path for path, _ in self.rows_of_tree()]
                for n, (begin, end, path, value) in enumerate(rows):
                    for offset in sorted({begin, end - 1}):
                        # The mouse for some, click events for the rest.
                        if n < 12:
                            self.click_byte(offset)
                            shown = self.state()
                        else:
                            shown = self.dom_click_byte(offset)
                        self.assertEqual(shown["field-path"], path)
                        self.assertEqual(shown["field-range"], "bytes %d-%d" % (begin, end - 1))
                        self.assertEqual(shown["field-value"], value, path)
                        # The deepest record in the tree that the field lies in.
                        owner = max((r for r in records if path.startswith(r + ".")), key=len)
                        self.assertEqual(shown["cursor"], owner, path)

    # -- a damaged block: the mark where check says it breaks

    def test_damaged_block_marks_the_offset_check_gives(self):
        with open(self.blocks["ordinary"], "rb") as block:
            whole = block.read()
        for cut in (0, 2, 40, 300, 777, len(whole) - 1):
            with self.subTest(cut=cut):
                damaged = self.path("damaged-%d.blk" % cut)
                with open(damaged, "wb") as out:
                    out.write(whole[:cut])
                check = run("check", damaged, check=False)
                self.assertEqual(check.returncode, 1)
                message = check.stderr.strip().split(": ", 2)[2]  # "byte N: path: reason"
                offset = int(re.match(r"byte (\d+):", message).group(1))
                self.page(damaged, status=1)
                self.assertEqual(self.js("Number(document.querySelector('.damage').dataset.offset)"), offset)
                self.assertIn(message, self.js("document.querySelector('.damage').textContent"))
                marks, _ = self.cells("fail-mark")
                if offset < cut:
                    self.assertEqual(marks, [offset])
                    self.assertEqual(self.info("field-path"), "<not read>")
                    self.assertEqual(self.info("field-value"), message)
                unread, last = self.cells("unread")
                self.assertEqual(unread, list(range(offset, min(cut, last + 1))))
                # Everything read before the break is there, the record it broke in marked.
                fields = explain_rows(damaged)
                self.assertEqual(self.js("attrblockView.views[0].block.fieldCount"), len(fields))
                partial = self.js("[...document.querySelectorAll('.tree .row:not([hidden]).partial')].map(e => e.dataset.path)")
                self.assertTrue(partial and all(message.split(": ")[1].startswith(p) for p in partial), partial)

    # -- untrusted text stays text

    def test_names_and_values_show_as_text(self):
        self.page(self.blocks["ordinary"])
        self.assertIsNone(self.js("window.injected === undefined ? null : window.injected"))
        self.assertEqual(self.js("document.querySelectorAll('script, img').length"), 2)
        names = self.js("[...document.querySelectorAll('.tree .row:not([hidden]) .name')].map(e => e.textContent)")
        self.assertIn(HOSTILE, names)
        values = self.js("[...document.querySelectorAll('.tree .row:not([hidden]) .value')].map(e => e.textContent)")
        self.assertIn(HOSTILE, values)

    def test_chinese_text_and_string_lists(self):
        self.page(self.blocks["chinese"])
        rows = self.js("[...document.querySelectorAll('.tree .row:not([hidden])')].filter(e => !e.hidden)"
                       ".map(e => [e.querySelector('.name') && e.querySelector('.name').textContent,"
                       " e.querySelector('.value') && e.querySelector('.value').textContent])")
        self.assertIn(["管道", None], rows)
        self.assertIn(["材料", "钢"], rows)
        self.assertIn(["说明", "公称直径 100"], rows)
        self.page(self.blocks["list"])
        shown = run("show", self.blocks["list"]).stdout
        listed = re.search(r"list (\[.*\])", shown).group(1)
        values = self.js("[...document.querySelectorAll('.tree .row:not([hidden]) .value')].map(e => e.textContent)")
        self.assertTrue(any("list " + listed in v for v in values), values)
        # Narrow text (GBK here) is shown as the tool reads it in the code page given.
        narrow = self.path("narrow.json")
        with open(narrow, "w") as out:
            json.dump({"name": "", "type": "root", "children": [
                item({"narrow": "b9dcb5c0", "flag": 0}, "string", stringValue="x")]}, out)
        run("from-json", narrow, "-o", self.path("narrow.blk"))
        shown = run("--ansi-codepage", "936", "show", self.path("narrow.blk")).stdout
        name = re.search(r'string "(.*)" = "x"', shown).group(1)
        self.page(self.path("narrow.blk"), options=("--ansi-codepage", "936"))
        names = self.js("[...document.querySelectorAll('.tree .row:not([hidden]) .name')].map(e => e.textContent)")
        self.assertEqual(names, [name])

    # -- search and keys

    def test_search_and_keyboard(self):
        self.page(self.blocks["ordinary"])
        b = self.browser
        b.key("/", code="Slash", text="/")
        self.assertEqual(self.js("document.activeElement.id"), "search")
        b.call("Input.insertText", text="Pipe.Flange.Type")
        b.key("Enter")
        self.assertEqual(self.js("document.querySelector('#search-status').textContent"), "1 of 2")
        self.assertEqual(self.info("node-dotted"), "Pipe.Flange.Type")
        b.key("Enter")
        self.assertEqual(self.cursor_path(), "root.children[0].children[9].children[0]")
        self.js("document.querySelector('#search').value = ''")
        b.call("Input.insertText", text="root.children[1].extension.subExtensions[0].binBlocks[0]")
        b.key("Enter")
        self.assertEqual(self.cursor_path(), "root.children[1].extension.subExtensions[0]")

        self.js("attrblockView.views[0].treePane.focus()")
        self.click_row(0)
        b.key("ArrowDown")
        self.assertEqual(self.cursor_path(), "root.children[0]")
        count = self.js("attrblockView.views[0].rows.length")
        b.key("ArrowLeft")  # folds Pipe
        folded = self.js("attrblockView.views[0].rows.length")
        self.assertLess(folded, count)
        b.key("Enter")  # unfolds it
        self.assertEqual(self.js("attrblockView.views[0].rows.length"), count)
        b.key("ArrowRight")  # to the first child
        self.assertEqual(self.cursor_path(), "root.children[0].children[0]")
        b.key("ArrowLeft")  # to the parent
        self.assertEqual(self.cursor_path(), "root.children[0]")
        # In the bytes, arrows move byte by byte and row by row.
        self.click_byte(20)
        b.key("ArrowRight")
        self.assertEqual(self.js("attrblockView.views[0].byte"), 21)
        b.key("ArrowDown")
        self.assertEqual(self.js("attrblockView.views[0].byte"), 37)

    # -- two blocks

    def test_diff_lines_are_listed_marked_and_select_their_nodes(self):
        a, b = self.blocks["ordinary"], self.blocks["changed"]
        lines = run("diff", a, b, check=False).stdout.splitlines()
        self.assertTrue(any(l.startswith("added ") for l in lines) and any(l.startswith("removed ") for l in lines))
        self.page(a, b)
        self.assertEqual(self.js("[...document.querySelectorAll('.diff-list .line')].map(e => e.textContent)"), lines)
        for i, line in enumerate(lines):
            what, path = line.split(" ", 1)[0], line.split(" ", 1)[1].split(": ")[0]
            with self.subTest(line=line):
                self.browser.click('.diff-list .line[data-index="%d"]' % i)
                for view, side in ((0, what != "added"), (1, what != "removed")):
                    if not side:
                        continue
                    # Children pair by name and kind, so a node both trees
                    # hold has the same dotted path in each.
                    dotted = self.info("node-dotted", view) or "(root)"
                    self.assertEqual(dotted, re.sub(r"#\d+", "", path))
                    # A moved node that also changed is marked as changed.
                    marks = ("moved", "changed") if what == "moved" else (what,)
                    marked = self.js("[...document.querySelector('[data-view=\"%d\"] .tree .row:not([hidden]).cursor')"
                                     ".classList]" % view)
                    self.assertTrue(any("d-" + m in marked for m in marks), marked)
                    if what == "moved":
                        continue
                    # The difference's bytes outlined in the bytes pane.
                    outlined = self.js("document.querySelectorAll('[data-view=\"%d\"] .hex .row:not([hidden]) .b.diff').length" % view)
                    self.assertGreater(outlined, 0)

    def test_large_block_scrolls_in_proportion(self):
        # Past the height a browser can scroll, rows map to the scroll position in proportion.
        big = self.path("big.json")
        with open(big, "w") as out:
            json.dump({"name": "", "type": "root", "children": [item("Text", "string", stringValue="x" * 5_000_000)]},
                      out)
        block = self.path("big.blk")
        run("from-json", "--guid-seed", "1", big, "-o", block)
        self.page(block)
        self.assertTrue(self.js("attrblockView.views[0].hex.scaled()"))
        size = os.path.getsize(block)
        for offset in (size - 1, size // 2, 200):
            self.click_byte(offset)
            self.assertEqual(self.info("field-path"), "root.children[0].stringValue" if offset != size - 1
                             else "root.children[0].children")


def main():
    global ATTRBLOCK, BROWSER
    if len(sys.argv) < 2:
        sys.exit("usage: view_browser_test.py ATTRBLOCK [unittest arguments]")
    ATTRBLOCK = os.path.abspath(sys.argv.pop(1))
    BROWSER = find_browser()
    if not BROWSER:
        print("SKIPPED: no Chromium found (chromium, chromium-browser, google-chrome on PATH, or CHROMIUM=...);"
              " the browser tests of attrblock view did not run")
        sys.exit(77)
    unittest.main()


if __name__ == "__main__":
    main()
