"""kqscheck.exe gives the same reports as the native kqscheck: the example
scripts, a tree with Chinese folder and file names and one whose paths are
longer than Windows' classic limit of 260 characters, in every format, with
the same exit status and messages on standard error.

KQSCHECK is the program under test and KQSCHECK_RUNNER the command that runs
it (wine); KQSCHECK_REFERENCE is the native program (the default preset's
build). Without it the test is skipped.
"""

import fcntl
import json
import os
import pty
import re
import shlex
import struct
import subprocess
import tempfile
import termios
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


def report(command, folder, args, env=None):
    environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
    environment.update(env or {})
    result = subprocess.run(command + ["--color=never"] + args, cwd=folder, env=environment, capture_output=True,
                            timeout=120)
    out = result.stdout
    if b'"originalUriBaseIds"' in out:
        # The root is the folder as each system names it.
        log = json.loads(out)
        del log["runs"][0]["originalUriBaseIds"]
        out = json.dumps(log, ensure_ascii=False).encode()
    return result.returncode, out.decode("utf-8"), result.stderr.decode("utf-8")


def on_terminal(command, folder, args):
    """The exit status and what a terminal shows of a run, without line-end
    carriage returns and wine's console showing and hiding the cursor."""
    master, slave = pty.openpty()
    # Wide enough that no line wraps (wine's console breaks lines at its width).
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
    environment.update(LANG="C.UTF-8", TERM="xterm")
    process = subprocess.Popen(command + args, cwd=folder, env=environment, stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # the terminal is closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    status = process.wait(timeout=120)
    return status, re.sub(rb"\x1b\[\?25[hl]|\r", b"", shown).decode("utf-8")


@unittest.skipUnless(REFERENCE and os.path.exists(REFERENCE), "no native kqscheck to compare with")
class SameOutputTest(unittest.TestCase):
    def same(self, folder, args, env=None):
        for form in ("text", "json", "sarif"):
            with self.subTest(args=args, form=form):
                expected = report([REFERENCE], folder, ["--format=" + form] + args, env)
                self.assertEqual(report(RUNNER + [KQSCHECK], folder, ["--format=" + form] + args, env), expected)

    def test_examples(self):
        self.same(ROOT, ["examples"])

    def test_console(self):
        args = ["examples/errors", "examples/clean/dates.kqs"]
        expected = on_terminal([REFERENCE], ROOT, args)
        self.assertIn("\033[1;31merror:\033[0m 未找到BEGIN: [no-begin]\n", expected[1])
        self.assertEqual(on_terminal(RUNNER + [KQSCHECK], ROOT, args), expected)

    def test_chinese_names(self):
        self.tree(SCRIPTS, ["脚本"], ["脚本/订单.kqs", "脚本/子目录/库存.KQS", "没有.kqs"])

    def test_table_named_by_the_environment(self):
        scripts = {"甲/" + name: text for name, text in SCRIPTS.items()}
        with tempfile.TemporaryDirectory() as folder:
            self.write(folder, scripts, "表格/函数表.xml")
            self.same(folder, ["甲"], env={"KQSCHECK_TABLE": "表格/函数表.xml"})

    def test_long_paths(self):
        deep = "脚本/" + "".join("a-folder-with-a-long-name-%02d/" % i for i in range(12))
        scripts = {deep + name: text for name, text in SCRIPTS.items()}
        self.tree(scripts, ["脚本"], [deep + "订单.kqs", deep + "子目录/库存.KQS"])

    def tree(self, scripts, *argument_lists):
        """Writes the scripts with the example table in 脚本/ and compares
        the reports on each list of arguments."""
        with tempfile.TemporaryDirectory() as folder:
            self.write(folder, scripts, "脚本/kqs-functions.xml")
            for args in argument_lists:
                self.same(folder, args)

    @staticmethod
    def write(folder, scripts, table):
        """Writes the scripts, and the example table as table."""
        with open(os.path.join(ROOT, "examples", "kqs-functions.xml"), encoding="utf-8") as f:
            files = dict(scripts, **{table: f.read()})
        for name, text in files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    unittest.main()
