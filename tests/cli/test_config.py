"""kqscheck on small trees: kqscheck.toml, the files a folder search takes
and leaves, and scripts named as pipes.

Fixtures are written into a fresh temporary folder; the run happens there.
"""

import os
import subprocess
import tempfile
import unittest

from test_kqscheck import KQSCHECK, RUNNER, TABLE, WINDOWS, diagnostics

CLEAN = "BEGIN: f\n${\n  round(1)\n}\n"
FAULTY = "x.a;\n"  # "未找到BEGIN:" at 1:1
FAULT = ("1:1", "未找到BEGIN:")
# "中" in GBK; as UTF-8 the bytes are invalid.
GB_SCRIPT = "BEGIN: f\n${\n  SetValue(x.a, \"中\")\n}\n".encode("gbk")


def make_tree(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if content is None:
            continue  # a folder only
        with open(path, "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)


def run_in(folder, args, stdin=None):
    environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
    result = subprocess.run(RUNNER + [KQSCHECK] + args, cwd=folder, env=environment, input=stdin,
                            capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def run(files, args, stdin=None):
    with tempfile.TemporaryDirectory() as folder:
        make_tree(folder, dict({"kqs-functions.xml": TABLE}, **files))
        return run_in(folder, args, stdin)


def checked(out):
    """The files whose report ends in the output, in order (of a run with -v,
    which names the clean files too)."""
    return [line.rsplit(": ", 1)[0] for line in out.splitlines() if line.endswith(": 文件检查完毕")]


class ConfigFileTest(unittest.TestCase):
    def test_mixed_tree_in_one_run(self):
        files = {
            "kqscheck.toml": 'exclude = ["build/**", "**/*_gen.kqs"]\n'
                             '[[encodings]]\nglob = "legacy/**"\nencoding = "gbk"\n',
            "a.kqs": CLEAN,
            "legacy/old.kqs": GB_SCRIPT,
            "build/out.kqs": FAULTY,
            "sub/x_gen.kqs": FAULTY,
            "sub/y.kqs": FAULTY,
        }
        status, out, err = run(files, ["-v", "."])
        self.assertEqual(status, 1, err)
        self.assertEqual(checked(out), ["./a.kqs", "./legacy/old.kqs", "./sub/y.kqs"])
        # -e wins over the config for every file: the old one is not UTF-8.
        status, out, err = run(files, ["-e", "utf-8", "legacy"])
        self.assertEqual(status, 2)
        self.assertIn("legacy/old.kqs:3:", err)
        self.assertIn("invalid UTF-8", err)

    def test_nearest_config_wins_and_can_be_named_or_ignored(self):
        files = {
            "kqscheck.toml": 'exclude = ["b.kqs"]\n',
            "sub/kqscheck.toml": 'include = ["*.script"]\n',
            "a.kqs": CLEAN,
            "b.kqs": FAULTY,
            "sub/c.script": CLEAN,
            "sub/d.kqs": FAULTY,
            "other.toml": 'format = "json"\n',
        }
        for args, wanted in [
            (["."], ["./a.kqs", "./sub/c.script"]),
            (["--no-config", "."], ["./a.kqs", "./b.kqs", "./sub/d.kqs"]),
            # Its globs are matched from sub/: a search takes nothing outside.
            (["--config", "sub/kqscheck.toml", "."], ["./sub/c.script"]),
            (["--config=sub/kqscheck.toml", "sub"], ["sub/c.script"]),
        ]:
            with self.subTest(args):
                self.assertEqual(checked(run(files, ["-v"] + args)[1]), wanted)
        status, out, _ = run(files, ["--config", "other.toml", "a.kqs"])
        self.assertEqual((status, out[:17]), (0, '{"tool":"kqscheck'))
        status, out, _ = run(files, ["--config", "other.toml", "-f", "text", "a.kqs"])
        self.assertEqual((status, out), (0, diagnostics("a.kqs")))

    def test_excludes_read_as_gitignore_lines(self):
        tree = {"a.kqs": CLEAN, "sub/bad2.kqs": FAULTY, "sub/c.kqs": CLEAN, "x/sub/d.kqs": FAULTY}
        for exclude, wanted in [
            ('"bad2.kqs"', ["./a.kqs", "./sub/c.kqs", "./x/sub/d.kqs"]),  # a name at any depth
            ('"sub/"', ["./a.kqs"]),  # a folder at any depth
            ('"./sub/**"', ["./a.kqs", "./x/sub/d.kqs"]),  # anchored at the settings' folder
            ('"/sub/"', ["./a.kqs", "./x/sub/d.kqs"]),
            ('"*.kqs", "!c.kqs"', ["./sub/c.kqs"]),
        ]:
            with self.subTest(exclude):
                status, out, err = run(dict(tree, **{"kqscheck.toml": "exclude = [%s]\n" % exclude}), ["-v", "."])
                self.assertEqual((checked(out), err.count("warning")), (wanted, 0), err)

    def test_an_exclude_that_matches_nothing_is_told(self):
        files = {"kqscheck.toml": 'exclude = ["build/**", "nothing.kqs", "sub/"]\n',
                 "a.kqs": CLEAN, "build/b.kqs": FAULTY, "x/sub/c.kqs": FAULTY}
        status, out, err = run(files, ["."])
        self.assertEqual(status, 0, err)
        self.assertEqual(err, 'kqscheck.toml: warning: exclude "nothing.kqs" matches nothing\n'
                         "kqscheck: 0 errors in 0 of 1 file\n")
        # Named files, or a folder below the settings' own, say nothing of it.
        for args in (["a.kqs"], ["x"]):
            with self.subTest(args):
                self.assertNotIn("warning", run(files, args)[2])
        # Left out by a .gitignore too, it still matched.
        files = {"kqscheck.toml": 'exclude = ["b.kqs"]\n', ".gitignore": "b.kqs\n", "a.kqs": CLEAN, "b.kqs": FAULTY}
        self.assertNotIn("warning", run(files, ["."])[2])

    def test_config_names_the_table(self):
        files = {"proj/kqscheck.toml": 'table = "../tables/t.xml"\n', "tables/t.xml": TABLE, "proj/a.kqs": CLEAN}
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, files)
            self.assertEqual(run_in(folder, ["proj"]), (0, diagnostics("proj/a.kqs"), "kqscheck: 0 errors in 0 of 1 file\n"))

    def test_column_unit(self):
        # The '"' that opens the unclosed string is the 17th character and
        # stands at byte 19: "中" is three bytes in UTF-8.
        files = {"kqscheck.toml": 'column-unit = "byte"\n', "s.kqs": 'BEGIN: f\n${\n  SetValue(中.a, "abc)\n}\n'}
        at = lambda column: diagnostics("s.kqs", ("3:%d" % column, "'\"'未正确匹配"))
        self.assertEqual(run(files, ["s.kqs"])[1], at(19))
        self.assertEqual(run(files, ["--column-unit", "char", "s.kqs"])[1], at(17))
        self.assertEqual(run(files, ["--no-config", "s.kqs"])[1], at(17))

    def test_faults_are_told_with_file_and_line(self):
        for text, wanted in [
            ('table = "t.xml"\ncolour = "never"\n', 'kqscheck.toml:2: error: unknown key "colour"'),
            ('format = "html"\n', 'kqscheck.toml:1: error: unknown format "html" (text, json, sarif, github or gitlab)'),
            ('column-unit = "bytes"\n', 'kqscheck.toml:1: error: unknown column unit "bytes" (char, byte or utf16)'),
            ('exclude = [\n  "[a"\n]\n', 'kqscheck.toml:2: error: glob "[a" cannot be read: a "[" is not closed'),
            ('include = ["a"\n', "kqscheck.toml:1: error: not valid TOML: Error while parsing array"),
        ]:
            with self.subTest(text):
                status, out, err = run({"kqscheck.toml": text, "a.kqs": CLEAN}, ["a.kqs"])
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith(wanted), err)
        status, _, err = run({"a.kqs": CLEAN}, ["--config", "missing.toml", "a.kqs"])
        self.assertEqual((status, err), (2, "missing.toml: error: cannot read: No such file or directory\n"))


class SafeDefaultsTest(unittest.TestCase):
    def test_what_a_folder_search_takes(self):
        files = {
            "tree/a.kqs": CLEAN,
            "tree/B.KQS": CLEAN,
            "tree/c.txt": FAULTY,
            "tree/.git/d.kqs": FAULTY,
            "tree/node_modules/e.kqs": FAULTY,
            "tree/sub/.hidden/f.kqs": FAULTY,
            "tree/.g.kqs": CLEAN,  # a hidden file is no hidden folder
        }
        self.assertEqual(checked(run(files, ["-v", "tree"])[1]), ["tree/.g.kqs", "tree/B.KQS", "tree/a.kqs"])
        # Named, they are searched.
        self.assertEqual(checked(run(files, ["-v", "tree/.git", "tree/node_modules"])[1]),
                         ["tree/.git/d.kqs", "tree/node_modules/e.kqs"])

    def test_gitignore(self):
        files = {
            ".gitignore": "# built files\n*.out.kqs\n/top.kqs\ngen/\n!keep.out.kqs\n**/tmp/*.kqs\n",
            "top.kqs": FAULTY,
            "sub/top.kqs": CLEAN,  # "/top.kqs" is anchored at the root
            "x.out.kqs": FAULTY,
            "keep.out.kqs": CLEAN,
            "gen/a.kqs": FAULTY,
            "sub/gen/b.kqs": FAULTY,  # "gen/" matches a folder at any depth
            "sub/.gitignore": "*.kqs\n!c.kqs\n",
            "sub/c.kqs": CLEAN,
            "sub/d.kqs": FAULTY,
            "deep/x/e.kqs": CLEAN,
            "deep/er/tmp/f.kqs": FAULTY,
        }
        status, out, err = run(files, ["-v", "."])
        self.assertEqual((status, checked(out)), (0, ["./deep/x/e.kqs", "./keep.out.kqs", "./sub/c.kqs"]), err)
        everything = checked(run(files, ["-v", "--no-ignore", "."])[1])
        self.assertEqual(len(everything), 10)

    def test_gitignore_files_above_a_path(self):
        # Inside a git work tree (".git", a folder or a file), those of the
        # folders up to its root count; outside one, none above the path.
        tree = {".gitignore": "bad.kqs\n/top/sub/gen/\n", "top/.gitignore": "*.out.kqs\n",
                "top/sub/a.kqs": CLEAN, "top/sub/bad.kqs": FAULTY, "top/sub/x.out.kqs": FAULTY,
                "top/sub/gen/g.kqs": FAULTY}
        everything = ["top/sub/a.kqs", "top/sub/bad.kqs", "top/sub/gen/g.kqs", "top/sub/x.out.kqs"]
        for extra, args, wanted in [
            ({".git/HEAD": "ref: refs/heads/main\n"}, ["top/sub"], ["top/sub/a.kqs"]),
            ({".git": "gitdir: elsewhere\n"}, ["top/sub"], ["top/sub/a.kqs"]),
            ({".git/HEAD": "ref: refs/heads/main\n"}, ["--no-ignore", "top/sub"], everything),
            ({}, ["top/sub"], everything),
            # A work tree's root below the .gitignore: the one above it does not count.
            ({"top/.git/HEAD": "ref: refs/heads/main\n"}, ["top/sub"],
             ["top/sub/a.kqs", "top/sub/bad.kqs", "top/sub/gen/g.kqs"]),
        ]:
            with self.subTest(extra=extra, args=args):
                status, out, err = run(dict(tree, **extra), ["-v"] + args)
                self.assertEqual(checked(out), wanted, err)

    def test_no_script_found_is_an_error(self):
        files = {"empty/notes.txt": "", "other/none.txt": ""}
        status, out, err = run(files, ["empty", "other"])
        self.assertEqual((status, out, err), (2, "", "kqscheck: error: no KQS scripts found under empty, other\n"))
        self.assertEqual(run(files, ["--allow-empty", "empty"]), (0, "", "kqscheck: 0 errors in 0 of 0 files\n"))

    @unittest.skipIf(WINDOWS, "links need rights on Windows that a test cannot count on")
    def test_links(self):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"kqs-functions.xml": TABLE, "tree/a.kqs": CLEAN})
            os.symlink("nowhere.kqs", os.path.join(folder, "tree", "dangling.kqs"))
            os.symlink("a.kqs", os.path.join(folder, "tree", "same.kqs"))
            status, out, err = run_in(folder, ["-v", "tree", "tree/a.kqs", "./tree/a.kqs"])
            # One file however often it is named, a link to it included.
            self.assertEqual((status, checked(out)), (0, ["tree/a.kqs"]), err)
            self.assertEqual(err, "tree/dangling.kqs: warning: a link to nothing, skipped\n"
                                  "kqscheck: 0 errors in 0 of 1 file\n")
            status, _, err = run_in(folder, ["tree/dangling.kqs"])
            self.assertEqual(status, 2)
            self.assertIn("tree/dangling.kqs: error: cannot read: No such file or directory", err)
            # A loop of links is told as one, in a walk and when named.
            os.symlink("loop2.kqs", os.path.join(folder, "tree", "loop1.kqs"))
            os.symlink("loop1.kqs", os.path.join(folder, "tree", "loop2.kqs"))
            status, _, err = run_in(folder, ["tree"])
            self.assertEqual(status, 0)
            self.assertIn("tree/loop1.kqs: warning: a link in a loop of links, skipped\n", err)
            status, _, err = run_in(folder, ["tree/loop1.kqs"])
            self.assertEqual(status, 2)
            self.assertIn("tree/loop1.kqs: error: cannot read: Too many levels of symbolic links", err)


class StreamTest(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "process substitution and /dev/stdin are POSIX shell forms")
    def test_pipes_are_read_as_scripts(self):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"kqs-functions.xml": TABLE})
            # Process substitution, as a shell user writes it.
            result = subprocess.run(["bash", "-c", '"$0" <(printf "x.a;\\n")', KQSCHECK], cwd=folder,
                                    capture_output=True, timeout=60)
            out = result.stdout.decode("utf-8")
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertRegex(out, r"^/dev/fd/\d+:1:1: error: 未找到BEGIN: \[no-begin\]\n")
            status, out, _ = run_in(folder, ["/dev/stdin"], stdin=FAULTY.encode())
            self.assertEqual((status, out), (1, diagnostics("/dev/stdin", FAULT)))


if __name__ == "__main__":
    unittest.main()
