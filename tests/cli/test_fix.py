"""kqscheck --fix and --diff: files fixed in place in their own encoding,
byte order mark and line ends, the faults left reported, the same changes
shown as a diff, and files that cannot be fixed left as they were.

Fixtures are written into a fresh temporary folder; the run happens there.
"""

import os
import unittest

from test_config import make_tree, run_in
from test_kqscheck import TABLE

import tempfile

WRONG = ("BEGIN： f\n${\n  SetValue(order.total, 1);\n  ?SetValue(order.total, 1)\n"
         "  SetValue(order.total, ?100*2)\n  Compute(order.net, order.total-order.discount)\n"
         "  SetValue(order.total, 1); SetValue(order.total, 2)\n  SetValue(order.total, \"中文\")\n}\n")
FIXED = ("BEGIN: f\n${\n  SetValue(order.total, 1)\n  SetValue(order.total, 1)\n"
         "  SetValue(order.total, 100*2)\n  Compute(order.net, ?order.total-order.discount)\n"
         "  SetValue(order.total, 1); SetValue(order.total, 2)\n  SetValue(order.total, \"中文\")\n}\n")
# What stays after the fixes: a ";" that another statement follows.
LEFT = "a.kqs:7:3: error: [SetValue]函数后缀;错误"


class FixTest(unittest.TestCase):
    def fix(self, content, args=("--fix",), name="a.kqs"):
        """Runs kqscheck on a file of content: status, output, error output
        and the file's bytes afterwards."""
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"kqs-functions.xml": TABLE, name: content})
            status, out, err = run_in(folder, list(args) + [name])
            with open(os.path.join(folder, name), "rb") as f:
                after = f.read()
            self.assertEqual(sorted(os.listdir(folder)), sorted(["kqs-functions.xml", name]))
            return status, out, err, after

    def test_fix_keeps_encoding_mark_and_line_ends(self):
        for label, encode in [
            ("utf-8", lambda t: t.encode("utf-8")),
            ("utf-8 with BOM", lambda t: b"\xef\xbb\xbf" + t.encode("utf-8")),
            ("utf-16le with CRLF", lambda t: b"\xff\xfe" + t.replace("\n", "\r\n").encode("utf-16-le")),
            ("utf-16be", lambda t: b"\xfe\xff" + t.encode("utf-16-be")),
        ]:
            with self.subTest(label):
                status, out, err, after = self.fix(encode(WRONG))
                self.assertEqual(after, encode(FIXED))
                self.assertEqual(status, 1, err)
                self.assertIn(LEFT, out)
                self.assertEqual(out.count(": error: "), 1, out)
                self.assertIn("kqscheck: 5 fixes applied", err)
                # Fixed once, nothing is left to fix.
                status, out, err, again = self.fix(after)
                self.assertEqual(again, after)
                self.assertIn("kqscheck: 0 fixes applied", err)

    @unittest.skipIf(os.name == "nt" or "KQSCHECK_RUNNER" in os.environ and os.environ["KQSCHECK_RUNNER"],
                     "POSIX permissions and links")
    def test_fix_keeps_permissions_and_links(self):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"kqs-functions.xml": TABLE, "real/a.kqs": WRONG})
            os.chmod(os.path.join(folder, "real/a.kqs"), 0o640)
            os.symlink("real/a.kqs", os.path.join(folder, "link.kqs"))
            status, out, err = run_in(folder, ["--fix", "link.kqs"])
            self.assertEqual(status, 1, err)
            self.assertTrue(os.path.islink(os.path.join(folder, "link.kqs")))
            with open(os.path.join(folder, "real/a.kqs"), encoding="utf-8") as f:
                self.assertEqual(f.read(), FIXED)
            self.assertEqual(os.stat(os.path.join(folder, "real/a.kqs")).st_mode & 0o777, 0o640)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "real"))), ["a.kqs"])

    def test_diff_shows_the_changes_and_writes_nothing(self):
        status, out, err, after = self.fix(WRONG.encode("utf-8"), args=("--diff",))
        self.assertEqual(after, WRONG.encode("utf-8"))
        self.assertEqual(status, 1, err)
        self.assertEqual(out, "--- a.kqs\n+++ a.kqs\n@@ -1,9 +1,9 @@\n"
                              "-BEGIN： f\n+BEGIN: f\n ${\n"
                              "-  SetValue(order.total, 1);\n-  ?SetValue(order.total, 1)\n"
                              "-  SetValue(order.total, ?100*2)\n-  Compute(order.net, order.total-order.discount)\n"
                              "+  SetValue(order.total, 1)\n+  SetValue(order.total, 1)\n"
                              "+  SetValue(order.total, 100*2)\n+  Compute(order.net, ?order.total-order.discount)\n"
                              "   SetValue(order.total, 1); SetValue(order.total, 2)\n"
                              "   SetValue(order.total, \"中文\")\n }\n")
        # Far apart, two hunks; at the end without a line feed, the mark.
        far = "BEGIN: f\n${\n  ?SetValue(order.total, 1)\n" + "  SetValue(order.total, 1)\n" * 8 + \
              "  SetValue(order.total, 1);\n}"
        status, out, err, after = self.fix(far.encode("utf-8"), args=("--diff",))
        self.assertEqual(status, 1, err)
        self.assertEqual(out.count("\n@@ "), 2, out)
        self.assertIn("@@ -1,6 +1,6 @@\n", out)
        self.assertIn("@@ -9,5 +9,5 @@\n", out)
        self.assertTrue(out.endswith("+  SetValue(order.total, 1)\n }\n\\ No newline at end of file\n"), out)
        # Nothing to fix: no output, status 0, even with faults left.
        status, out, err, _ = self.fix(b"BEGIN: f\n${\n  SetValue(order.total, 1); SetValue(order.total, 2)\n}\n",
                                       args=("--diff",))
        self.assertEqual((status, out), (0, ""), err)

    def test_files_that_cannot_be_fixed_are_left_as_they_were(self):
        # GBK: reported, not fixed.
        gbk = WRONG.encode("gbk")
        status, out, err, after = self.fix(gbk, args=("--fix", "-e", "gbk"))
        self.assertEqual(after, gbk)
        self.assertEqual(status, 1, err)
        self.assertIn("a.kqs: warning: not fixed: kqscheck fixes files in UTF-8 and UTF-16 only, not in gbk", err)
        self.assertEqual(out.count(": error: "), 6, out)
        # Bytes that do not decode: an input error, the file untouched.
        broken = b"BEGIN: f\n${\n  SetValue(order.total, 1);\xff\n}\n"
        status, out, err, after = self.fix(broken)
        self.assertEqual((status, after), (2, broken))
        status, out, err, after = self.fix(broken, args=("--diff",))
        self.assertEqual((status, out, after), (2, "", broken))
        self.assertIn("a.kqs: error: ", err)

    def test_fix_of_standard_input_prints_the_fixed_text(self):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"kqs-functions.xml": TABLE, "b.kqs": WRONG})
            status, out, err = run_in(folder, ["--fix", "-t", "kqs-functions.xml", "-"], stdin=WRONG.encode("utf-8"))
            self.assertEqual((status, out), (1, FIXED), err)
            status, out, err = run_in(folder, ["--fix", "-t", "kqs-functions.xml", "-"], stdin=FIXED.encode("utf-8"))
            self.assertEqual((status, out), (1, FIXED), err)
            # Warnings alone leave nothing to fail on.
            warned = "BEGIN: f\n${\n  SetValue(order.total, ?Rond(order.net))\n}\n"
            status, out, err = run_in(folder, ["--fix", "-t", "kqs-functions.xml", "-"], stdin=warned.encode("utf-8"))
            self.assertEqual((status, out), (0, warned), err)
            # Another path beside it would mix its report into the text.
            status, out, err = run_in(folder, ["--fix", "-", "b.kqs"], stdin=WRONG.encode("utf-8"))
            self.assertEqual((status, out), (2, ""))
            self.assertIn("--fix with standard input (-) takes no other path", err)
            with open(os.path.join(folder, "b.kqs"), encoding="utf-8") as f:
                self.assertEqual(f.read(), WRONG)
        # Without a table nothing is checked, and the text goes on unchanged.
        with tempfile.TemporaryDirectory() as folder:
            status, out, err = run_in(folder, ["--fix", "-"], stdin=WRONG.encode("utf-8"))
            self.assertEqual((status, out), (2, WRONG), err)


if __name__ == "__main__":
    unittest.main()
