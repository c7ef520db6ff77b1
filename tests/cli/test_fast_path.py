"""kqscheck gives the same report with and without the fast path in front
of the checker's rules, on the example scripts and on generated trees of
scripts (long and short statements, one in twenty refused), in the text and
JSON formats; and the refused statements are exactly those the generator
wrote.

The program's path comes from the environment variable KQSCHECK (set by
CTest), and KQSCHECK_RUNNER, when set, is the command that runs it (wine for
kqscheck.exe).
"""

import os
import shlex
import subprocess
import sys
import tempfile
import unittest

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")
RUNNER = shlex.split(os.environ.get("KQSCHECK_RUNNER", ""))
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "bench", "gen_corpus.py")


def check(paths, *args):
    result = subprocess.run(RUNNER + [KQSCHECK, "--color=never"] + list(args) + paths, capture_output=True, timeout=600)
    return result.returncode, result.stdout, result.stderr


class FastPathTest(unittest.TestCase):
    def same_both_ways(self, paths):
        """The text report, once both ways gave the same in every format."""
        reports = {}
        for form in ("text", "json"):
            reports[form] = check(paths, "--format=" + form)
            rules = check(paths, "--no-fast-path", "--format=" + form)
            self.assertEqual(reports[form], rules, "reports differ for %s in %s" % (paths, form))
        return reports["text"]

    def test_examples(self):
        status, _, _ = self.same_both_ways([os.path.join(ROOT, "examples")])
        self.assertEqual(status, 1)

    def test_generated_trees(self):
        for seed, extra in ((5, []), (6, ["--short"])):
            with tempfile.TemporaryDirectory() as folder:
                tree = os.path.join(folder, "tree")
                expected = os.path.join(folder, "expected.txt")
                subprocess.run([sys.executable, GENERATOR, "--out", tree, "--size-mb", "2", "--seed", str(seed),
                                "--max-kib", "512", "--expected", expected] + extra,
                               check=True, capture_output=True)
                _, out, _ = self.same_both_ways([tree])
                with open(expected, encoding="utf-8") as f:
                    wanted = sorted(line.strip() for line in f if line.strip())
                got = sorted("/".join(os.path.relpath(line.split(":")[0], tree).split(os.sep)) + ":" +
                             line.split(":")[1] for line in out.decode("utf-8").splitlines() if ": error: " in line)
                self.assertEqual(got, wanted)


if __name__ == "__main__":
    unittest.main()
