"""What kqscheck ships beside the program: the manual page, the shells'
completions and the pre-commit hook. Each names every long option that
kqscheck --help names, so that none drifts from the program; each works in
the program that reads it."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
KQSCHECK = os.environ.get("KQSCHECK", os.path.join(ROOT, "build", "default", "cli", "kqscheck"))
COMPLETIONS = os.path.join(ROOT, "cli", "completions")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def long_options():
    out = subprocess.run([KQSCHECK, "--help"], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"(--[a-z][a-z-]+)", out)))


class OptionsNamedTest(unittest.TestCase):
    def test_every_long_option_named(self):
        options = long_options()
        self.assertIn("--exit-zero", options)
        for name, text in [("manual page", read(os.path.join(ROOT, "cli", "kqscheck.1.in")).replace("\\-", "-")),
                           ("bash", read(os.path.join(COMPLETIONS, "kqscheck.bash"))),
                           ("zsh", read(os.path.join(COMPLETIONS, "_kqscheck"))),
                           ("fish", read(os.path.join(COMPLETIONS, "kqscheck.fish")).replace("-l ", "--"))]:
            for option in options:
                with self.subTest(name, option=option):
                    self.assertTrue(option in text, "the %s does not name %s" % (name, option))


class ManualPageTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("groff"), "groff not installed")
    def test_renders_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-ww", "-z", os.path.join(ROOT, "cli", "kqscheck.1.in")],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


class CompletionTest(unittest.TestCase):
    def bash(self, line):
        """The completions bash offers for the words of line, the last one
        being completed."""
        words = line.split(" ")
        script = ("source %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_kqscheck\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
                  % (os.path.join(COMPLETIONS, "kqscheck.bash"), " ".join("'%s'" % w for w in words), len(words) - 1))
        env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(KQSCHECK)) + os.pathsep + os.environ["PATH"])
        with tempfile.TemporaryDirectory() as folder:
            out = subprocess.run(["bash", "-c", script], capture_output=True, text=True, cwd=folder, env=env).stdout
        return out.split()

    def test_bash_offers_options_values_and_rule_ids(self):
        self.assertEqual(self.bash("kqscheck --exit"), ["--exit-zero"])
        self.assertEqual(self.bash("kqscheck --format g"), ["github", "gitlab"])
        self.assertEqual(self.bash("kqscheck --column-unit u"), ["utf16"])
        self.assertEqual(self.bash("kqscheck rule negative-"), ["negative-argument"])
        self.assertIn("rule", self.bash("kqscheck r"))

    @unittest.skipUnless(shutil.which("zsh"), "zsh not installed")
    def test_zsh_reads_its_file(self):
        result = subprocess.run(["zsh", "-n", os.path.join(COMPLETIONS, "_kqscheck")], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("fish"), "fish not installed")
    def test_fish_offers_options(self):
        script = "source %s; complete -C 'kqscheck --exit'" % os.path.join(COMPLETIONS, "kqscheck.fish")
        result = subprocess.run(["fish", "-c", script], capture_output=True, text=True)
        self.assertEqual(result.stderr, "")
        self.assertEqual([line.split("\t")[0] for line in result.stdout.splitlines()], ["--exit-zero"])


def read_hooks(text):
    """The hooks of a .pre-commit-hooks.yaml as the framework reads them:
    a list of mappings of plain scalars ("- key: value", "  key: value")."""
    hooks = []
    for line in text.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("- "):
            hooks.append({})
            line = "  " + line[2:]
        key, _, value = line.strip().partition(":")
        hooks[-1][key.strip()] = {"true": True, "false": False}.get(value.strip(), value.strip())
    return hooks


class PreCommitHookTest(unittest.TestCase):
    def test_hook_checks_the_scripts_it_selects(self):
        hooks = read_hooks(read(os.path.join(ROOT, ".pre-commit-hooks.yaml")))
        hook, = hooks
        for key in ("id", "name", "entry", "language"):
            self.assertIn(key, hook)
        self.assertEqual((hook["id"], hook["language"]), ("kqscheck", "system"))
        files = re.compile(hook["files"])
        examples = os.path.join(ROOT, "examples")
        staged = sorted(os.path.join(d, f) for d, _, names in os.walk(examples) for f in names if files.search(f))
        self.assertTrue(staged)
        self.assertFalse(files.search("kqs-functions.xml"))
        # pre-commit runs the entry with the selected files as arguments.
        entry = hook["entry"].split()
        entry[0] = KQSCHECK if entry[0] == "kqscheck" else entry[0]
        result = subprocess.run(entry + staged, capture_output=True, text=True, cwd=examples)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("未找到BEGIN:", result.stdout)


if __name__ == "__main__":
    unittest.main()
