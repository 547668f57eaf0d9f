"""A locale given by name decodes narrow text in its code set.

Needs the zh_CN.GBK locale, made here with localedef (Debian's locales
package has its sources); where it cannot be made the file exits 77, which
ctest reports as skipped.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
from test_blocks import narrow_name_block  # noqa: E402

SKIPPED = 77


def make_locale(folder):
    """None once folder holds a zh_CN.GBK locale that loads, else why not."""
    if not shutil.which("localedef"):
        return "no localedef"
    made = subprocess.run(["localedef", "-i", "zh_CN", "-f", "GBK", os.path.join(folder, "zh_CN.GBK")],
                          capture_output=True, text=True)
    # localedef exits 1 both for warnings over a usable locale and for a
    # missing character map that leaves an empty folder: only loading it tells.
    probe = subprocess.run([sys.executable, "-c", "import locale; locale.setlocale(locale.LC_CTYPE, 'zh_CN.GBK')"],
                           env={**os.environ, "LOCPATH": folder}, capture_output=True)
    if probe.returncode != 0:
        return f"cannot make the zh_CN.GBK locale (localedef exit {made.returncode}: {made.stderr.strip()[:200]})"
    return None


class LocaleName(unittest.TestCase):
    def test_gbk_text_reads_under_the_locale(self):
        block = narrow_name_block("文中".encode("gbk"))
        self.assertEqual(ma.read(block, codepage="zh_CN.GBK").name, "中文")
        # The locale's code set converts whole or not at all.
        self.assertEqual(ma.read(narrow_name_block(b"AB\xb9"), codepage="zh_CN.GBK").name, "")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        reason = make_locale(folder)
        if reason:
            print(f"skipped: {reason}")
            sys.exit(SKIPPED)
        os.environ["LOCPATH"] = folder
        result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
