"""The examples in the module's docstrings run as written, and every function has one."""

import doctest
import inspect
import os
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


if __name__ == "__main__":
    unittest.main()
