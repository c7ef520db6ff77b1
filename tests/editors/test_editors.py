"""The editor support, with the clients users have: the packed VS Code
extension, and Neovim headless with only the README's set-up, highlighting
the examples and showing kqscheck's diagnostics from `kqscheck lsp` as the
buffers change.

Run one class: python3 test_editors.py NvimLspTest (KQSCHECK names the
program, KQS_VSIX the package). A class whose tool is missing is skipped,
and the run then exits with 77, which CTest shows as skipped."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = pathlib.Path(__file__).resolve().parent
KQSCHECK = os.environ.get("KQSCHECK", "")
NVIM = shutil.which("nvim")
PLACEHOLDER = "/path/to/kqscheck/editors/nvim"


def readme_setup():
    """The Lua block of the README's Neovim section, pointed at this tree."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = text[text.index("### Neovim"):]
    block = re.search(r"```lua\n(.*?)```", section, re.S).group(1)
    assert PLACEHOLDER in block, "the README's set-up no longer names " + PLACEHOLDER
    return block.replace(PLACEHOLDER, str(ROOT / "editors/nvim"))


def run_nvim(tmp, script, job):
    """Runs Neovim headless with the README's set-up as its only
    configuration, then `script` on the job; returns the script's report."""
    tmp = pathlib.Path(tmp)
    (tmp / "init.lua").write_text(readme_setup(), encoding="utf-8")
    job = dict(job, output=str(tmp / "report.json"))
    (tmp / "job.json").write_text(json.dumps(job), encoding="utf-8")
    env = dict(os.environ, KQS_NVIM_JOB=str(tmp / "job.json"))
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        env[name] = str(tmp / name.lower())
    if KQSCHECK:
        env["PATH"] = str(pathlib.Path(KQSCHECK).parent) + os.pathsep + env.get("PATH", "")
    run = subprocess.run(
        [NVIM, "--headless", "-n", "-i", "NONE", "-u", str(tmp / "init.lua"),
         "-c", "luafile " + str(HERE / script)],
        env=env, cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    report = tmp / "report.json"
    if not report.exists():
        raise AssertionError("Neovim wrote no report (status %d): %s"
                             % (run.returncode, run.stderr.decode(errors="replace")))
    return json.loads(report.read_text(encoding="utf-8"))


def char_column(line, piece, nth=1):
    """The column (from 1, in characters) of the nth occurrence of piece."""
    at = -1
    for _ in range(nth):
        at = line.index(piece, at + 1)
    return at + 1


@unittest.skipUnless(shutil.which("unzip"), "unzip is not installed")
class VsixTest(unittest.TestCase):
    def test_package_holds_the_grammar_and_the_bundled_client(self):
        vsix = os.environ.get("KQS_VSIX", "")
        if not vsix:
            self.skipTest("the VS Code extension is not built here (needs Node.js 20 and npm ci in editors/vscode)")
        listing = subprocess.run(["unzip", "-l", vsix], capture_output=True, text=True, check=True).stdout
        names = {line.split()[-1] for line in listing.splitlines()[3:-2]}
        for name in ("extension/package.json", "extension/language-configuration.json",
                     "extension/syntaxes/kqs.tmLanguage.json", "extension/dist/extension.js"):
            self.assertIn(name, names)
        # The client is bundled: no package of node_modules, no source goes in.
        self.assertFalse([n for n in names if "node_modules" in n or n.startswith("extension/src/")], names)
        manifest = json.loads(subprocess.run(["unzip", "-p", vsix, "extension/package.json"],
                                             capture_output=True, check=True).stdout)
        self.assertEqual(manifest["contributes"]["languages"][0]["id"], "kqs")
        self.assertEqual(manifest["main"], "./dist/extension.js")
        # Each token type of the server's legend that is none of the
        # protocol's is declared, so that themes can colour it.
        if KQSCHECK:
            legend = server_capabilities()["semanticTokensProvider"]["legend"]
            declared = {t["id"] for t in manifest["contributes"].get("semanticTokenTypes", [])}
            self.assertEqual(set(legend["tokenTypes"]) - STANDARD_TOKEN_TYPES, declared)
        bundle = subprocess.run(["unzip", "-p", vsix, "extension/dist/extension.js"],
                                capture_output=True, check=True).stdout.decode()
        self.assertIn('"lsp"', bundle.replace("'", '"'))
        self.assertNotIn('require("vscode-languageclient', bundle)
        node = shutil.which("node")
        if node:
            with tempfile.TemporaryDirectory() as tmp:
                client = pathlib.Path(tmp) / "extension.js"
                client.write_text(bundle, encoding="utf-8")
                loaded = subprocess.run([node, str(HERE / "load_extension.js"), str(client)],
                                        capture_output=True, text=True, cwd=tmp)
            self.assertEqual(loaded.stdout.strip(), "function function", loaded.stderr)

    def test_client_restarts_with_the_program_the_settings_name(self):
        """The settings the server reads and the restart command are
        declared; an untrusted workspace cannot name the program; a change
        of kqscheck.path, and the restart command, start the server again,
        with the program named now (a change of another setting does not)."""
        vsix = os.environ.get("KQS_VSIX", "")
        node = shutil.which("node")
        if not vsix or not node:
            self.skipTest("the VS Code extension is not built here (needs Node.js 20 and npm ci in editors/vscode)")
        manifest = json.loads(subprocess.run(["unzip", "-p", vsix, "extension/package.json"],
                                             capture_output=True, check=True).stdout)
        settings = manifest["contributes"]["configuration"]["properties"]
        for key in ("kqscheck.path", "kqscheck.table", "kqscheck.debounceMs", "kqscheck.workspaceDiagnostics"):
            self.assertIn(key, settings)
        self.assertEqual([c["command"] for c in manifest["contributes"]["commands"]], ["kqscheck.restartServer"])
        untrusted = manifest["capabilities"]["untrustedWorkspaces"]
        self.assertEqual((untrusted["supported"], untrusted["restrictedConfigurations"]), ("limited", ["kqscheck.path"]))
        bundle = subprocess.run(["unzip", "-p", vsix, "extension/dist/extension.js"],
                                capture_output=True, check=True).stdout.decode()
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(tmp)
            (folder / "extension.js").write_text(bundle, encoding="utf-8")
            started = folder / "started"
            # Two programs that say they started, then serve as kqscheck.
            for name in ("first", "second"):
                program = folder / name
                program.write_text('#!/bin/sh\necho %s >> "%s"\nexec "%s" "$@"\n' % (name, started, KQSCHECK),
                                   encoding="utf-8")
                program.chmod(0o755)
            result = subprocess.run([node, str(HERE / "activate_extension.js"), str(folder / "extension.js"),
                                     str(folder / "first"), str(folder / "second"), str(started)],
                                    capture_output=True, text=True, cwd=tmp, timeout=60)
        self.assertEqual(result.stdout.splitlines(), [
            "commands: kqscheck.restartServer",
            "started: first",
            "after a table change: first",
            "after a path change: first second",
            "after a restart: first second second"], result.stderr)


@unittest.skipUnless(NVIM, "nvim is not installed (Debian package neovim)")
class NvimSyntaxTest(unittest.TestCase):
    # (file, line, piece, occurrence, syntax group that the piece stands in)
    CASES = [
        ("examples/clean/orders.kqs", 1, "Order pricing", 1, "kqsComment"),
        ("examples/clean/orders.kqs", 3, ", 1). */", 1, "kqsComment"),  # after a nested comment
        ("examples/clean/orders.kqs", 4, "BEGIN", 1, "kqsBegin"),
        ("examples/clean/orders.kqs", 4, "订单计价", 1, "kqsFunctionName"),
        ("examples/clean/orders.kqs", 5, "${", 1, "kqsBody"),
        ("examples/clean/orders.kqs", 6, "SetValue", 1, "kqsFunction"),
        ("examples/clean/orders.kqs", 6, "order.price", 1, "kqsMember"),
        ("examples/clean/orders.kqs", 6, "?", 1, "kqsPrefix"),
        ("examples/clean/orders.kqs", 7, "0.05", 1, "kqsNumber"),
        ("examples/clean/orders.kqs", 7, ">", 1, "kqsOperator"),
        ("examples/clean/orders.kqs", 8, '"?"', 1, "kqsComment"),
        ("examples/clean/orders.kqs", 10, "@", 1, "kqsGlobal"),
        ("examples/clean/orders.kqs", 16, "#{", 1, "kqsGroup"),
        ("examples/clean/orders.kqs", 16, "->", 1, "kqsBranch"),
        ("examples/clean/orders.kqs", 16, '"gold"', 1, "kqsString"),
        ("examples/clean/dates.kqs", 4, "DAY", 1, "kqsConstant"),
        ("examples/clean/dates.kqs", 7, '"(urgent; call first)"', 1, "kqsString"),
        ("examples/clean/dates.kqs", 8, "~", 1, "kqsRange"),
        ("examples/errors/structure.kqs", 5, '"unclosed)', 1, "kqsString"),
        ("examples/errors/structure.kqs", 6, "SetValue", 1, "kqsFunction"),
        ("examples/errors/structure.kqs", 17, "：", 1, "kqsBadColon"),
        ("examples/errors/structure.kqs", 27, "no end", 1, "kqsComment"),
        ("examples/errors/structure.kqs", 28, "}", 1, "kqsComment"),
        ("fixture.KQS", 3, "$税额", 1, "kqsScriptFunction"),
        ("fixture.KQS", 3, "折扣", 1, "kqsScriptFunction"),
        ("fixture.KQS", 4, " c ", 1, "kqsComment"),
        ("fixture.KQS", 4, "1.5", 1, "kqsNumber"),
        ("fixture.KQS", 5, '"/* x */"', 1, "kqsString"),
    ]
    # Pieces that must stand in no group: text after a nested comment closes.
    PLAIN = [("fixture.KQS", 4, "x.c", 1, "kqsComment"), ("fixture.KQS", 5, "TRUE", 1, "kqsString")]
    FIXTURE = ("BEGIN: 计算\n${\n  SetValue(x.a, ?$税额(2), ?折扣(1))\n"
               "  SetValue(x.b /* a /* b */ c */, x.c, 1.5)\n  SetValue(x.d, \"/* x */\", TRUE)\n}\n")

    def test_file_type_and_highlighting(self):
        with tempfile.TemporaryDirectory() as tmp:
            fixture = pathlib.Path(tmp) / "fixture.KQS"
            fixture.write_text(self.FIXTURE, encoding="utf-8")
            (pathlib.Path(tmp) / "notes.txt").write_text("BEGIN: x\n", encoding="utf-8")
            cases = []
            for file, line, piece, nth, group in self.CASES + self.PLAIN:
                path = fixture if file == "fixture.KQS" else ROOT / file
                text = path.read_text(encoding="utf-8").split("\n")[line - 1]
                first = char_column(text, piece, nth)
                cases.append({"file": str(path), "line": line, "first": first,
                              "last": first + len(piece) - 1, "group": group})
            report = run_nvim(tmp, "nvim_syntax.lua",
                              {"cases": cases, "filetypes": [str(fixture), str(pathlib.Path(tmp) / "notes.txt")]})
        self.assertEqual(report.get("error"), None)
        self.assertEqual(report["filetypes"], ["kqs", "text"])
        for case, stacks in zip(self.CASES + self.PLAIN, report["stacks"]):
            inside = all(case[4] in stack for stack in stacks)
            if case in self.PLAIN:
                self.assertFalse(any(case[4] in stack for stack in stacks), (case, stacks))
            else:
                self.assertTrue(inside, (case, stacks))


    # The syntax groups that show each category of the shared table of
    # highlighting cases: a character of a piece stands in one of them.
    GROUPS = {
        "comment": ["kqsComment"], "string": ["kqsString"], "header": ["kqsBegin"],
        "bad-colon": ["kqsBadColon"], "function-name": ["kqsFunctionName"], "body": ["kqsBody"],
        "group": ["kqsGroup"], "branch": ["kqsBranch"], "system-call": ["kqsFunction"],
        "script-call": ["kqsScriptFunction"], "member": ["kqsMember"], "number": ["kqsNumber"],
        "prefix": ["kqsPrefix"], "operator": ["kqsOperator", "kqsRange"],
    }

    def test_shared_table(self):
        table = json.loads((ROOT / "tests/highlighting/cases.json").read_text(encoding="utf-8"))
        with tempfile.TemporaryDirectory() as tmp:
            files = {}
            for name, lines in table["scripts"].items():
                files[name] = pathlib.Path(tmp) / (name + ".kqs")
                files[name].write_text("\n".join(lines) + "\n", encoding="utf-8")
            cases = []
            for case in table["cases"]:
                first = char_column(table["scripts"][case["script"]][case["line"] - 1], case["at"], case.get("nth", 1))
                cases.append({"file": str(files[case["script"]]), "line": case["line"], "first": first,
                              "last": first + len(case["at"]) - 1})
            report = run_nvim(tmp, "nvim_syntax.lua", {"cases": cases, "filetypes": []})
        self.assertEqual(report.get("error"), None)
        failures = []
        for case, stacks in zip(table["cases"], report["stacks"]):
            shown = lambda category, stack: any(group in stack for group in self.GROUPS[category])
            if "is" in case and not all(shown(case["is"], stack) for stack in stacks):
                failures.append((case, stacks))
            if "not" in case and any(shown(case["not"], stack) for stack in stacks):
                failures.append((case, stacks))
        self.assertEqual(len(report["stacks"]), len(table["cases"]))
        self.assertEqual(failures, [])

def lsp_unavailable():
    """Why `kqscheck lsp` cannot be tested, or None when it answers initialize."""
    if not KQSCHECK:
        return "KQSCHECK is not set"
    def frame(message):
        body = json.dumps(message).encode()
        return b"Content-Length: %d\r\n\r\n" % len(body) + body
    session = (frame({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                      "params": {"processId": None, "rootUri": None, "capabilities": {}}})
               + frame({"jsonrpc": "2.0", "method": "initialized", "params": {}})
               + frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
               + frame({"jsonrpc": "2.0", "method": "exit"}))
    run = subprocess.run([KQSCHECK, "lsp"], input=session, capture_output=True, timeout=60)
    if b'"result"' not in run.stdout:
        return "this kqscheck has no language server (kqscheck lsp: %s)" % (
            run.stderr.decode(errors="replace").strip().splitlines() or ["no answer"])[0]
    return None


# The semantic token types that the protocol names.
STANDARD_TOKEN_TYPES = {
    "namespace", "type", "class", "enum", "interface", "struct", "typeParameter", "parameter", "variable",
    "property", "enumMember", "event", "function", "method", "macro", "keyword", "modifier", "comment", "string",
    "number", "regexp", "operator", "decorator"}


def server_capabilities():
    """The capabilities that `kqscheck lsp` announces to a client of none."""
    def frame(message):
        body = json.dumps(message).encode()
        return b"Content-Length: %d\r\n\r\n" % len(body) + body
    session = (frame({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                      "params": {"processId": None, "rootUri": None, "capabilities": {}}})
               + frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
               + frame({"jsonrpc": "2.0", "method": "exit"}))
    out = subprocess.run([KQSCHECK, "lsp"], input=session, capture_output=True, timeout=60).stdout
    bodies = re.split(rb"Content-Length: \d+\r\n\r\n", out)[1:]
    return next(json.loads(b) for b in bodies if json.loads(b).get("id") == 1)["result"]["capabilities"]


def argument_column(line, column, message):
    """Where the server's range of a diagnostic starts, in characters from 1:
    kqscheck's column (the statement's start), or, for a message that names
    an argument ("函数[F]参数[N]", "参数元素[N]", followed inward through
    calls within calls), that argument's first character on a statement of
    one line, or, for a warning about a call ("调用的函数[F]..."), the called
    name's."""
    start, end = column - 1, len(line)
    called = re.match(r"调用的(?:脚本)?函数\[(.*)\]", message)
    if called:
        name = re.compile(r'(?<![^\s(),;"?:+\-*/=<>!&|{}#^~\[\]])' + re.escape(called.group(1)) + r"\s*\(")
        found = name.search(line, start)
        return found.start() + 1 if found else column
    moved = False
    for name, number in re.findall(r"函数\[([^\]]*)\](?:参数|参数元素|形参参数)\[(\d+)\]", message):
        call = re.compile(r"(?<![\w.@])" + re.escape(name) + r"\s*\(")
        found = None
        in_string = False
        for i in range(start, end):
            if line[i] == '"':
                in_string = not in_string
            if not in_string and line[i] == "(":
                m = call.search(line, start, i + 1)
                if m and m.end() == i + 1:
                    found = i
                    break
        if found is None:
            break
        depth, braces, quotes, arg_start, index, span = 0, 0, 0, found + 1, 0, None
        for k in range(found, end):
            c = line[k]
            if c == "(":
                depth += 1
            elif c == "{":
                braces += 1
            elif c == "}":
                braces -= 1
            elif c == '"':
                quotes += 1
            elif c in ",)" and depth == 1 and quotes % 2 == 0 and braces == 0:
                index += 1
                if index == int(number):
                    span = (arg_start, k)
                    break
                arg_start = k + 1
            if c == ")":
                depth -= 1
                if depth == 0:
                    break
        if span is None:
            break
        text = line[span[0]:span[1]]
        start = span[0] + len(text) - len(text.lstrip())
        end = span[0] + len(text.rstrip())
        moved = True
    return start + 1 if moved else column


class NvimLspTest(unittest.TestCase):
    STATEMENTS = "examples/errors/statements.kqs"
    STRUCTURE = "examples/errors/structure.kqs"

    def setUp(self):
        if not NVIM:
            self.skipTest("nvim is not installed (Debian package neovim)")
        why = lsp_unavailable()
        if why:
            self.skipTest(why)

    @staticmethod
    def expected(path, text=None):
        """kqscheck's own diagnostics for a file, or for a text that stands in
        its folder (read from standard input there, so that the same table and
        settings are found), in the form the driver reports."""
        folder = ROOT / pathlib.Path(path).parent
        if text is None:
            run = subprocess.run([KQSCHECK, "-f", "json", pathlib.Path(path).name], cwd=folder, capture_output=True)
        else:
            run = subprocess.run([KQSCHECK, "-f", "json", "-"], input=text.encode("utf-8"), cwd=folder,
                                 capture_output=True)
        (checked,) = json.loads(run.stdout)["files"]
        assert checked["status"] == "checked", checked
        if text is None:
            text = (ROOT / path).read_text(encoding="utf-8")
        lines = text.split("\n")
        found = [{"line": d["line"], "column": argument_column(lines[d["line"] - 1], d["column"], d["message"]),
                  "message": d["message"], "source": "kqscheck", "code": d["rule"]} for d in checked["diagnostics"]]
        return sorted(found, key=lambda d: (d["line"], d["column"], d["message"].encode()))

    def test_diagnostics_follow_the_buffer(self):
        lines = (ROOT / self.STATEMENTS).read_text(encoding="utf-8").split("\n")
        structure = self.expected(self.STRUCTURE)
        phases = [{"expected": [self.expected(self.STATEMENTS), structure]}]
        # A fault fixed, and a line added whose second statement stands after
        # characters of three bytes (one UTF-16 unit) and of four (two units),
        # with text enough after it that a column in the wrong unit would
        # still fall inside the line.
        edit = {"buffer": 1, "first": 18, "last": 19, "lines": ["  x.a+1", "  客户.𠀀; x.a++1; SetValue(x.b, 1)"]}
        lines[18:19] = edit["lines"]
        phases.append({"edits": [edit], "expected": [self.expected(self.STATEMENTS, "\n".join(lines)), structure]})
        # An edit inside one line, as typing makes: the suffix of line 5 deleted.
        end = len(lines[4].encode("utf-8"))
        edit = {"buffer": 1, "row": 4, "first": end - 1, "last": end, "text": ""}
        lines[4] = lines[4][:-1]
        phases.append({"edits": [edit], "expected": [self.expected(self.STATEMENTS, "\n".join(lines)), structure]})
        # The whole buffer replaced by a clean script: every diagnostic goes.
        clean = (ROOT / "examples/clean/orders.kqs").read_text(encoding="utf-8")
        edit = {"buffer": 1, "first": 0, "last": -1, "lines": clean.split("\n")[:-1]}
        phases.append({"edits": [edit], "expected": [[], structure]})
        self.assertEqual(self.expected(self.STATEMENTS, clean), [])
        shown = [json.dumps(p["expected"][0], ensure_ascii=False) for p in phases]
        self.assertEqual(len(set(shown)), len(shown), "the edits must change the diagnostics")

        with tempfile.TemporaryDirectory() as tmp:
            report = run_nvim(tmp, "nvim_driver.lua", {
                "files": [str(ROOT / self.STATEMENTS), str(ROOT / self.STRUCTURE)],
                "phases": phases, "timeout_ms": 20000})
        self.assertEqual(report.get("error"), None)
        for client in report["clients"]:
            self.assertEqual(client["filetype"], "kqs")
            self.assertIn("kqscheck", client["names"])
        def lines(buffers):
            return ["%d:%d:%d: %s %s: %s" % (b + 1, d["line"], d["column"], d["source"], d["code"], d["message"])
                    for b, found in enumerate(buffers) for d in found]
        self.maxDiff = None
        for number, (phase, seen) in enumerate(zip(phases, report["phases"])):
            with self.subTest(phase=number):
                self.assertEqual(lines(seen["seen"]), lines(phase["expected"]))
        self.assertEqual(len(report["phases"]), len(phases))

    def test_rename_of_a_script_function_edits_every_file(self):
        # Neovim's own rename: the declaration and the calls in the open
        # buffer and in a file of the workspace that is not open.
        files = {"kqscheck.toml": "",
                 "a.kqs": "BEGIN: 合计\n${\n  Log()\n}\nBEGIN: r\n${\n  SetValue(x.b, ?合计(1))\n}\n",
                 "b.kqs": "BEGIN: s\n${\n  SetValue(x.d, ?合计(2))\n}\n"}
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in files.items():
                (pathlib.Path(tmp) / name).write_text(text, encoding="utf-8")
            report = run_nvim(tmp, "nvim_driver.lua", {
                "files": [], "phases": [], "timeout_ms": 20000,
                "rename": {"file": str(pathlib.Path(tmp) / "a.kqs"), "row": 6,
                           "col": len("  SetValue(x.b, ?合".encode("utf-8")), "new_name": "总计"}})
        self.assertEqual(report.get("error"), None)
        self.assertTrue(report["rename_offered"])
        self.assertEqual({name: report["renamed"].get(name, "") + "\n" for name in ("a.kqs", "b.kqs")},
                         {name: files[name].replace("合计", "总计") for name in ("a.kqs", "b.kqs")})

    def test_the_diagnostics_of_a_file_not_opened(self):
        # One file of the workspace opened; Neovim shows the faults of
        # another, never opened, as kqscheck gives them, and none of a clean
        # one.
        files = {"kqscheck.toml": "", "a.kqs": "BEGIN: a\n${\n  Log()\n}\n",
                 "b.kqs": "BEGIN: b\n${\n  SetValue(x.a, 1);\n  round(x.b))\n}\n",
                 "c.kqs": "BEGIN: c\n${\n  round(x.c)\n}\n"}
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(os.path.realpath(tmp))
            shutil.copy(ROOT / "examples/kqs-functions.xml", folder / "kqs-functions.xml")
            for name, text in files.items():
                (folder / name).write_text(text, encoding="utf-8")
            run = subprocess.run([KQSCHECK, "-f", "json", "b.kqs", "c.kqs"], cwd=folder, capture_output=True)
            expected = [sorted(({"line": d["line"], "column": d["column"], "message": d["message"], "code": d["rule"]}
                                for d in checked["diagnostics"]), key=lambda d: (d["line"], d["column"]))
                        for checked in json.loads(run.stdout)["files"]]
            self.assertEqual([len(e) for e in expected], [2, 0])
            report = run_nvim(folder, "nvim_driver.lua", {
                "files": [str(folder / "a.kqs")], "phases": [{"expected": [[]]}], "timeout_ms": 20000,
                "unopened": {"files": [str(folder / "b.kqs"), str(folder / "c.kqs")], "expected": expected}})
        self.assertEqual(report.get("error"), None)
        self.assertEqual(report["unopened"], expected)
        self.assertTrue(report["unopened_matched"])

    def test_semantic_tokens_reach_neovim(self):
        # Neovim 0.7 colours no semantic tokens itself: its own request of
        # them shows what an editor that does gets, before and after an edit
        # that Neovim sends as it makes it. A character beyond U+FFFF stands
        # before tokens of its line.
        text = ("BEGIN: 计算\n${\n  SetValue(x.a, ?$税额(2)) /* a /* b */ c */\n"
                "  SetValue(x.𠀀, ?unknown(DAY, \"😀\", 1.5))\n}\n")
        lines = text.split("\n")
        tokens = [(0, "BEGIN", "keyword", []), (0, "计算", "function", ["declaration"]),
                  (2, "SetValue", "function", ["defaultLibrary"]), (2, "x.a", "property", []),
                  (2, "$税额", "function", []), (2, "2", "number", []), (2, "/* a /* b */ c */", "comment", []),
                  (3, "SetValue", "function", ["defaultLibrary"]), (3, "x.𠀀", "property", []),
                  (3, "unknown", "unresolvedReference", []), (3, "DAY", "keyword", []),
                  (3, '"😀"', "string", []), (3, "1.5", "number", [])]
        edited = list(tokens)
        edited[9] = (3, "round", "function", ["defaultLibrary"])

        def placed(lines, tokens):
            out, after = [], {}
            for line, piece, kind, modifiers in tokens:
                at = lines[line].index(piece, after.get(line, 0))
                after[line] = at + len(piece)
                out.append([line, len(lines[line][:at].encode("utf-16-le")) // 2,
                            len(piece.encode("utf-16-le")) // 2, kind, modifiers])
            return out

        row = lines[3]
        first = len(row[:row.index("unknown")].encode("utf-8"))
        with tempfile.TemporaryDirectory() as tmp:
            (pathlib.Path(tmp) / "kqscheck.toml").write_text("", encoding="utf-8")
            shutil.copy(ROOT / "examples/kqs-functions.xml", pathlib.Path(tmp) / "kqs-functions.xml")
            (pathlib.Path(tmp) / "t.kqs").write_text(text, encoding="utf-8")
            report = run_nvim(tmp, "nvim_driver.lua", {
                "files": [], "phases": [], "timeout_ms": 20000,
                "tokens": {"file": str(pathlib.Path(tmp) / "t.kqs"),
                           "edit": {"row": 3, "first": first, "last": first + len("unknown"), "text": "round"}}})
        self.assertEqual(report.get("error"), None)
        self.assertTrue(report["tokens_offered"])
        lines[3] = lines[3].replace("unknown", "round")
        self.assertEqual(report["tokens"], [placed(text.split("\n"), tokens), placed(lines, edited)])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and len(result.skipped) == result.testsRun else 0)
