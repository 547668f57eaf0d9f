"""The examples in the module's docstrings run as written, every function has one, and the
type stubs name what the module has."""

import ast
import contextlib
import doctest
import importlib.util
import inspect
import io
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402

# Methods that Python's protocols document well enough (len, [i], ==, repr).
PROTOCOL = {"__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "__next__", "__eq__", "__repr__",
            "__copy__", "__deepcopy__"}


def documented():
    """(name, object) for the module, its classes and every public function and method."""
    yield "mira3d_attr", ma
    for name, value in vars(ma).items():
        if name.startswith("_") or inspect.ismodule(value):
            continue
        yield name, value
        if inspect.isclass(value):
            for attr, member in vars(value).items():
                if attr in PROTOCOL or (attr.startswith("_") and attr != "__init__"):
                    continue
                # Not constructible from Python, or a Python class the class text covers.
                if attr == "__init__" and not (member.__doc__ or "").startswith("__init__("):
                    continue
                if isinstance(member, staticmethod):
                    member = member.__func__
                if callable(member):
                    yield f"{name}.{attr}", member


class Docstrings(unittest.TestCase):
    def test_every_function_has_an_example(self):
        missing = [name for name, obj in documented() if ">>>" not in (obj.__doc__ or "")]
        self.assertEqual(missing, [])

    def test_examples_run_as_written(self):
        finder = doctest.DocTestFinder(recurse=False)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        for name, obj in documented():
            for test in finder.find(obj, name, globs={"ma": ma}):
                with self.subTest(name):
                    result = runner.run(test, out=lambda text: self.fail("\n" + text))
                    self.assertEqual(result.failed, 0)


DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "python.md")
MARK = "<!-- runs as a test -->\n```python\n"


def doc_programs():
    """(program, the lines it prints) for the programs of docs/python.md marked to run; what they
    print follows them as "prints `line`, `line`."."""
    with open(DOCS, encoding="utf-8") as f:
        text = f.read()
    programs = []
    for part in text.split(MARK)[1:]:
        program, after = part.split("\n```", 1)
        said = after.lstrip().split("\n\n", 1)[0]
        programs.append((program, re.findall(r"`([^`]*)`", said) if said.startswith("prints ") else None))
    return programs


class Guide(unittest.TestCase):
    def test_marked_programs_run_as_written(self):
        programs = doc_programs()
        self.assertGreaterEqual(len(programs), 1)
        for program, printed in programs:
            with self.subTest(program.splitlines()[-1]):
                if "mira3d_attr.dask" in program and importlib.util.find_spec("distributed") is None:
                    continue  # the Dask example, where Dask is not installed
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    exec(compile(program, DOCS, "exec"), {"__name__": "docs_example"})
                if printed is not None:
                    self.assertEqual(out.getvalue().splitlines(), printed)


class Package(unittest.TestCase):
    def test_version_is_the_librarys(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(\s*Mira3DAppAttribute\s+VERSION\s+([0-9.]+)", f.read()).group(1)
        self.assertEqual(ma.__version__, version)
        attrblock = os.environ.get("ATTRBLOCK")
        if attrblock:
            shown = subprocess.run([attrblock, "--version"], capture_output=True, text=True).stdout.split()
            self.assertEqual(shown, ["attrblock", ma.__version__])

    def test_typing_files_lie_beside_the_package(self):
        here = os.path.dirname(ma.__file__)
        for name in ("__init__.pyi", "py.typed"):
            with self.subTest(name):
                self.assertTrue(os.path.isfile(os.path.join(here, name)))


class Stubs(unittest.TestCase):
    def test_stubs_and_module_name_the_same_api(self):
        path = os.path.join(os.path.dirname(ma.__file__), "__init__.pyi")
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        stubbed = set()
        for top in tree.body:
            if isinstance(top, (ast.FunctionDef, ast.ClassDef)):
                stubbed.add(top.name)
            if isinstance(top, ast.ClassDef) and top.name != "Kind":
                for member in top.body:
                    if isinstance(member, ast.FunctionDef):
                        stubbed.add(f"{top.name}.{member.name}")
                    elif isinstance(member, ast.AnnAssign):
                        stubbed.add(f"{top.name}.{member.target.id}")
        public = {name for name, _ in documented() if name != "mira3d_attr"}
        for cls in (ma.Node, ma.Extension):
            public |= {f"{cls.__name__}.{a}" for a, v in vars(cls).items() if isinstance(v, property)}
        public |= {f"Row.{f}" for f in ma.Row._fields}
        public |= {f"BlockError.{a}" for a in vars(ma.BlockError("byte 0: root: r", 0, "root", "r"))}
        self.assertEqual(sorted(public - stubbed), [], "in the module, not in the stubs")
        self.assertEqual(sorted(n for n in stubbed - public if "._" not in n and "__" not in n), [],
                         "in the stubs, not in the module")
        self.assertEqual([m.name for m in ma.Kind], [t.targets[0].id for c in tree.body
                         if isinstance(c, ast.ClassDef) and c.name == "Kind" for t in c.body
                         if isinstance(t, ast.Assign)])


if __name__ == "__main__":
    unittest.main()
