"""kqscheck.exe gives the same reports as the native kqscheck: the example
scripts and a tree with Chinese folder and file names, in every format, with
the same exit status and messages on standard error.

KQSCHECK is the program under test and KQSCHECK_RUNNER the command that runs
it (wine); KQSCHECK_REFERENCE is the native program (the default preset's
build). Without it the test is skipped.
"""

import json
import os
import shlex
import subprocess
import tempfile
import unittest

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")
RUNNER = shlex.split(os.environ.get("KQSCHECK_RUNNER", ""))
REFERENCE = os.environ.get("KQSCHECK_REFERENCE", "")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

SCRIPTS = {
    "脚本/订单.kqs": "BEGIN: 计算\n${\n  SetValue(x.金额, ?round(-1))\n}\n",
    "脚本/子目录/库存.KQS": "x.a;\nBEGIN: 库存\n${\n  IsEmpty(1)\n}\n",
    "脚本/子目录/说明.txt": "not a script\n",
    "脚本/乙.kqs": "BEGIN: 乙\n${\n  round(1)\n}\n",
}


def report(command, folder, args):
    result = subprocess.run(command + ["--color=never"] + args, cwd=folder, capture_output=True, timeout=120)
    out = result.stdout
    if b'"originalUriBaseIds"' in out:
        # The root is the folder as each system names it.
        log = json.loads(out)
        del log["runs"][0]["originalUriBaseIds"]
        out = json.dumps(log, ensure_ascii=False).encode()
    return result.returncode, out.decode("utf-8"), result.stderr.decode("utf-8")


@unittest.skipUnless(REFERENCE and os.path.exists(REFERENCE), "no native kqscheck to compare with")
class SameOutputTest(unittest.TestCase):
    def same(self, folder, args):
        for form in ("text", "json", "sarif"):
            with self.subTest(args=args, form=form):
                expected = report([REFERENCE], folder, ["--format=" + form] + args)
                self.assertEqual(report(RUNNER + [KQSCHECK], folder, ["--format=" + form] + args), expected)

    def test_examples(self):
        self.same(ROOT, ["examples"])

    def test_chinese_names(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in SCRIPTS.items():
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            table = os.path.join(folder, "脚本", "kqs-functions.xml")
            with open(os.path.join(ROOT, "examples", "kqs-functions.xml"), "rb") as f, open(table, "wb") as g:
                g.write(f.read())
            self.same(folder, ["脚本"])
            self.same(folder, ["脚本/订单.kqs", "脚本/子目录/库存.KQS", "没有.kqs"])


if __name__ == "__main__":
    unittest.main()
