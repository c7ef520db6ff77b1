"""Protocol tests of `kqscheck lsp`: scripted sessions through a real
client's framing, checking every answer the server gives.

The program comes from the environment variable KQSCHECK (set by CTest);
KQSCHECK_RUNNER may name a wrapper such as wine. Each test writes its
fixtures into a fresh temporary folder, the workspace of its session."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from lsp_client import KQSCHECK, RUNNER, Server, frame, same_file

TABLE = """<?xml version="1.0" encoding="UTF-8"?>
<kqs>
  <setkeywordlist>
    <keyword name="DAY"/>
  </setkeywordlist>
  <ext name="round" paramcount="1" returnvalue="return_float">
    <param mode="ParamElement" nodetype="e_const_integer|e_const_float|e_const_member"/>
  </ext>
  <ext name="SetValue" paramcount="2" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_const_member"/>
    <param mode="ParamExpression" nodetype="e_const_string|e_const_integer|e_const_member"/>
  </ext>
  <ext name="Compute" paramcount="2" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_const_member"/>
    <param mode="ParamFormal" nodetype="e_expression"/>
  </ext>
  <ext name="Log" paramcount="0" returnvalue="return_void"/>
</kqs>
"""

# Faults in two functions, a structural one among them, and a call of the
# script function 合计 from another.
SCRIPT = (
    "BEGIN: 合计\n"              # 0
    "${\n"                       # 1
    "  SetValue(x.a, 1);\n"      # 2  statement fault (suffix)
    "  round(-2)\n"              # 3  statement fault (negative)
    "}\n"                        # 4
    "/* a comment\n"             # 5
    "   over two lines */\n"     # 6
    "BEGIN: 报表\n"              # 7
    "${\n"                       # 8
    "  SetValue(x.b, ?合计(1))\n"  # 9
    "  round(x.c))\n"            # 10 structural: excess ")"
    "  #{ -> x.a > 1 : round(1);\n"  # 11 a group over two lines
    "     -> : round(2); }\n"    # 12
    "}\n"                        # 13
)


def kqscheck_json(folder, name, notes=False):
    """kqscheck's own diagnostics of a file: (line, column, rule, message),
    and with notes its notes too."""
    result = subprocess.run(RUNNER + [KQSCHECK, "-f", "json", name], cwd=folder, capture_output=True, timeout=60)
    report = json.loads(result.stdout.decode("utf-8"))
    return [(d["line"], d["column"], d["rule"], d["message"]) + ((d.get("notes", []),) if notes else ())
            for d in report["files"][0]["diagnostics"]]


def utf16_column(line_text, code_points):
    """The UTF-16 offset of a code-point column (from 0) in line_text."""
    return len(line_text[:code_points].encode("utf-16-le")) // 2


class Session(unittest.TestCase):
    """A workspace folder with the table and a server started on it."""

    files = {"kqs-functions.xml": TABLE, "a.kqs": SCRIPT}
    encodings = None  # what the client offers

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name, content in self.files.items():
            path = os.path.join(self.folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(content)
        self.server = Server(self.folder)
        self.addCleanup(lambda: self.server.close())

    def write(self, name, text):
        os.makedirs(os.path.dirname(os.path.join(self.folder, name)), exist_ok=True)
        with open(os.path.join(self.folder, name), "w", encoding="utf-8") as f:
            f.write(text)

    def uri(self, name):
        return "file://" + os.path.join(os.path.realpath(self.folder), name).replace(os.sep, "/")

    def initialize(self, **extra):
        capabilities = {"workspace": {"didChangeWatchedFiles": {"dynamicRegistration": True}}}
        if self.encodings is not None:
            capabilities["general"] = {"positionEncodings": self.encodings}
        params = {"processId": None, "rootUri": self.uri(""), "capabilities": capabilities}
        params.update(extra)
        result = self.server.call("initialize", params)
        self.server.notify("initialized", {})
        return result

    def open(self, name, text=None, version=1):
        if text is None:
            with open(os.path.join(self.folder, name), encoding="utf-8", newline="") as f:
                text = f.read()
        self.server.notify("textDocument/didOpen", {"textDocument": {
            "uri": self.uri(name), "languageId": "kqs", "version": version, "text": text}})
        return self.server.diagnostics(self.uri(name), version)

    def change(self, name, version, *changes):
        self.server.notify("textDocument/didChange", {
            "textDocument": {"uri": self.uri(name), "version": version}, "contentChanges": list(changes)})
        return self.server.diagnostics(self.uri(name), version)

    def at(self, name, line, character):
        return {"textDocument": {"uri": self.uri(name)}, "position": {"line": line, "character": character}}

    def end_session(self):
        self.assertIsNone(self.server.call("shutdown"))
        self.server.notify("exit")
        self.assertEqual(self.server.close(), 0)


def apply_edits(text, edits):
    """text with the LSP edits (UTF-16 positions, each within a line) made."""
    lines = text.split("\n")
    # Last edit first, so that the earlier positions stay true.
    for edit in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]),
                       reverse=True):
        start, end = edit["range"]["start"], edit["range"]["end"]
        assert start["line"] == end["line"], edit
        units = lines[start["line"]].encode("utf-16-le")
        lines[start["line"]] = (units[:2 * start["character"]].decode("utf-16-le") + edit["newText"] +
                                units[2 * end["character"]:].decode("utf-16-le"))
    return "\n".join(lines)


def rng(l1, c1, l2, c2):
    return {"start": {"line": l1, "character": c1}, "end": {"line": l2, "character": c2}}


class LifecycleTest(Session):
    def test_initialize_announces_the_features_and_exit_after_shutdown_is_clean(self):
        result = self.initialize()
        caps = result["capabilities"]
        self.assertEqual(caps["positionEncoding"], "utf-16")
        self.assertEqual(caps["textDocumentSync"]["change"], 2)
        for provider in ("hoverProvider", "definitionProvider", "referencesProvider", "documentSymbolProvider",
                         "foldingRangeProvider", "workspaceSymbolProvider", "renameProvider"):
            self.assertTrue(caps[provider], provider)
        self.assertEqual(caps["signatureHelpProvider"]["triggerCharacters"], ["(", ","])
        self.assertEqual(caps["codeActionProvider"]["codeActionKinds"], ["quickfix", "source.fixAll"])
        self.assertEqual(result["serverInfo"]["name"], "kqscheck")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
            self.assertIn("project(KQSCheck VERSION %s " % result["serverInfo"]["version"], f.read())
        # The client said it can register watchers: the server asks for the
        # table, the settings file and the scripts.
        registration = self.server.wait_for(lambda m: m.get("method") == "client/registerCapability", "registration")
        watchers = registration["params"]["registrations"][0]["registerOptions"]["watchers"]
        self.assertEqual([w["globPattern"] for w in watchers], ["**/kqs-functions.xml", "**/kqscheck.toml", "**/*.kqs"])
        self.end_session()
        self.assertEqual(self.server.stderr, b"")

    def test_the_commands_help_and_a_wrong_option(self):
        result = subprocess.run(RUNNER + [KQSCHECK, "lsp", "--help"], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.decode().startswith("Usage: kqscheck lsp [--stdio] [--no-fast-path]\n"))
        result = subprocess.run(RUNNER + [KQSCHECK, "lsp", "--frobnicate"], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertTrue(result.stderr.decode().startswith("kqscheck lsp: error: unknown option --frobnicate\nUsage:"))

    def test_requests_before_initialize_and_after_shutdown_are_refused(self):
        answer = self.server.response(self.server.request("textDocument/hover", self.at("a.kqs", 0, 0)))
        self.assertEqual(answer["error"]["code"], -32002)
        self.initialize()
        answer = self.server.response(self.server.request("initialize", {"capabilities": {}}))
        self.assertEqual(answer["error"]["code"], -32600)
        self.assertIsNone(self.server.call("shutdown"))
        answer = self.server.response(self.server.request("textDocument/hover", self.at("a.kqs", 0, 0)))
        self.assertEqual(answer["error"]["code"], -32600)
        self.server.notify("exit")
        self.assertEqual(self.server.close(), 0)

    def test_exit_without_shutdown_and_end_of_input_fail(self):
        self.initialize()
        self.server.notify("exit")
        self.assertEqual(self.server.close(), 1)
        other = Server(self.folder)
        self.assertEqual(other.close(), 1)  # the input ends, no exit


class DiagnosticsTest(Session):
    def test_the_command_lines_diagnostics_with_exact_ranges(self):
        self.initialize()
        published = self.open("a.kqs")
        expected = kqscheck_json(self.folder, "a.kqs")
        self.assertEqual(len(published), len(expected))
        lines = SCRIPT.split("\n")
        for d, (line, column, rule, message) in zip(published, expected):
            self.assertEqual(d["source"], "kqscheck")
            self.assertEqual(d["severity"], 1)
            self.assertEqual((d["code"], d["message"]), (rule, message))
            start = d["range"]["start"]
            if rule != "negative-argument":
                self.assertEqual((start["line"], start["character"]),
                                 (line - 1, utf16_column(lines[line - 1], column - 1)))
        ranges = {d["message"]: d["range"] for d in published}
        # A statement's fault covers the statement, a structural one its
        # character, and one whose message names an argument that argument
        # (kqscheck's column stays the statement's).
        self.assertEqual(ranges["[SetValue]函数后缀;错误"], rng(2, 2, 2, 19))
        self.assertEqual(ranges["函数[round]参数元素[1]为负值"], rng(3, 8, 3, 10))
        self.assertEqual(ranges["')'为正确匹配或过多使用"], rng(10, 12, 10, 13))

    def test_notes_as_related_information(self):
        # The notes kqscheck prints beside a message, at the diagnostic's own
        # range: a function's signature, the table's name nearest a missing one.
        text = "BEGIN: f\n${\n  SetValue(x.a)\n  SetValu(x.a, 1)\n}\n"
        self.write("n.kqs", text)
        self.initialize()
        published = self.open("n.kqs")
        expected = kqscheck_json(self.folder, "n.kqs", notes=True)
        self.assertEqual([[r["message"] for r in d.get("relatedInformation", [])] for d in published],
                         [notes for *_, notes in expected])
        self.assertTrue(all(notes for *_, notes in expected), expected)
        for d in published:
            for related in d["relatedInformation"]:
                self.assertEqual((related["location"]["uri"], related["location"]["range"]), (self.uri("n.kqs"), d["range"]))
        self.end_session()

    def test_each_rule_links_to_its_installed_page(self):
        # A program installed beside the rules' pages links each diagnostic
        # to its rule's page; one without them (the build tree) links none.
        self.initialize()
        self.assertTrue(all("codeDescription" not in d for d in self.open("a.kqs")))
        self.end_session()
        prefix = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, prefix, True)
        bin_folder = os.path.join(prefix, "bin")
        pages = os.path.normpath(os.path.join(bin_folder, os.environ.get("KQS_RULE_PAGES_FROM_PROGRAM", "../share/doc/kqscheck/rules")))
        os.makedirs(pages)
        os.makedirs(bin_folder, exist_ok=True)
        program = os.path.join(bin_folder, os.path.basename(KQSCHECK))
        shutil.copy(KQSCHECK, program)
        with open(os.path.join(pages, "no-begin.txt"), "w", encoding="utf-8") as f:
            f.write("no-begin\n")
        self.server = Server(self.folder, program=program)
        self.initialize()
        published = self.open("a.kqs")
        self.assertTrue(published)
        for d in published:
            href = d["codeDescription"]["href"]
            self.assertTrue(href.startswith("file://"), href)
            self.assertTrue(href.endswith("/rules/" + d["code"] + ".txt"), href)
        # (Under wine the folder is told on drive Z:.)
        tail = os.path.basename(prefix) + "/" + os.path.relpath(pages, prefix).replace(os.sep, "/") + "/"
        self.assertIn(tail, published[0]["codeDescription"]["href"])
        self.end_session()

    def test_a_document_of_many_functions_as_the_command_line_reports_it(self):
        # Enough functions that a first check shares them among threads.
        script = "".join("BEGIN: f%d\n${\n  round(%d)\n  round(-%d)\n  x.a++%d\n}\n" % (i, i, i, i) for i in range(150))
        self.write("many.kqs", script)
        self.initialize()
        published = self.open("many.kqs")
        expected = kqscheck_json(self.folder, "many.kqs")
        self.assertEqual(len(expected), 300)
        # round(-i)'s argument stands 6 columns after the statement's start.
        self.assertEqual([(d["range"]["start"]["line"] + 1, d["range"]["start"]["character"] + 1, d["message"])
                          for d in published],
                         [(line, column + (6 if rule == "negative-argument" else 0), message)
                          for line, column, rule, message in expected])
        self.end_session()

    def test_structural_faults_beyond_a_files_share_are_told(self):
        # A ")" that closes nothing on each of 5,000 lines: a file keeps its
        # structural faults in about the memory of its text, and the rest
        # are counted, as on the command line.
        self.write("p.kqs", "BEGIN: f\n${\n" + ")\n" * 5000 + "}\n")
        self.initialize()
        published = self.open("p.kqs")
        expected = kqscheck_json(self.folder, "p.kqs")
        self.assertGreater(len(expected), 1000)
        self.assertEqual([d["message"] for d in published[:-1]], [message for _, _, _, message in expected])
        note = published[-1]
        self.assertEqual(note["range"], rng(0, 0, 0, 0))
        self.assertRegex(note["message"], r"^too many structural faults: the report of this file lacks \d+ of them$")
        self.assertEqual(len(expected) + int(note["message"].split()[-3]), 5000)
        self.end_session()

    def test_published_diagnostics_are_capped_and_the_rest_counted(self):
        # Statement and structural faults by turns, one line silenced: the
        # first 5,000 as the command line reports them, then one that tells
        # how many were left out.
        body = "".join("  round(-%d)\n  )\n" % (i % 10) for i in range(3100))
        script = "BEGIN: f\n${\n  round(-1) /* kqscheck: ignore */\n" + body + "}\n"
        self.write("c.kqs", script)
        self.initialize()
        published = self.open("c.kqs")
        expected = kqscheck_json(self.folder, "c.kqs")
        self.assertEqual(len(expected), 6200)
        self.assertEqual(len(published), 5001)
        self.assertEqual([(d["range"]["start"]["line"] + 1, d["message"]) for d in published[:-1]],
                         [(line, message) for line, _, _, message in expected[:5000]])
        self.assertEqual(published[-1]["message"], "too many diagnostics: the first 5000 are shown, "
                                                   "the number left out is 1200")
        self.assertEqual(published[-1]["range"], rng(0, 0, 0, 0))
        self.end_session()

    def test_ignore_comments_silence_as_on_the_command_line_and_the_action_adds_one(self):
        script = "BEGIN: f\n${\n  round(-2)\n  round(-3) /* kqscheck: ignore */\n  /* kqscheck: ignore */\n  round(-4)\n}\n"
        self.write("s.kqs", script)
        self.initialize()
        published = self.open("s.kqs")
        self.assertEqual([(d["range"]["start"]["line"] + 1, d["message"]) for d in published],
                         [(line, message) for line, _, _, message in kqscheck_json(self.folder, "s.kqs")])
        self.assertEqual([d["range"]["start"]["line"] for d in published], [2])
        actions = self.server.call("textDocument/codeAction", {
            "textDocument": {"uri": self.uri("s.kqs")}, "range": published[0]["range"],
            "context": {"diagnostics": published}})
        edit = actions[0]["edit"]["changes"][self.uri("s.kqs")][0]
        self.assertEqual(self.change("s.kqs", 2, {"range": edit["range"], "text": edit["newText"]}), [])
        self.end_session()

    def test_incremental_changes_re_check_and_close_shows_the_files_own(self):
        self.initialize()
        self.assertEqual(len(self.open("a.kqs")), len(kqscheck_json(self.folder, "a.kqs")))
        # What was published of the file before it was opened is done with.
        self.server.take_pending(lambda m: m.get("method") == "textDocument/publishDiagnostics")
        # Drop the ";" of line 2 and the ")" of line 10 in one change message.
        found = self.change("a.kqs", 2, {"range": rng(10, 12, 10, 13), "text": ""},
                            {"range": rng(2, 18, 2, 19), "text": ""})
        self.assertEqual([d["message"] for d in found], ["函数[round]参数元素[1]为负值"])
        # An edit that inserts lines above moves the remaining fault down.
        found = self.change("a.kqs", 3, {"range": rng(0, 0, 0, 0), "text": "\n\n"})
        self.assertEqual([d["range"]["start"]["line"] for d in found], [5])
        # The whole text replaced.
        found = self.change("a.kqs", 4, {"text": "BEGIN: f\n${\n  round(1)\n}\n"})
        self.assertEqual(found, [])
        # Closed, the document's file on disk is what its diagnostics show.
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("a.kqs")}})
        self.assertEqual(len(self.server.file_diagnostics(self.uri("a.kqs"))), len(kqscheck_json(self.folder, "a.kqs")))
        self.end_session()

    def test_a_burst_of_changes_ends_with_the_last_versions_diagnostics(self):
        self.initialize()
        self.open("a.kqs", "BEGIN: f\n${\n}\n")
        text = "BEGIN: f\n${\n}\n"
        for version in range(2, 22):
            self.server.notify("textDocument/didChange", {
                "textDocument": {"uri": self.uri("a.kqs"), "version": version},
                "contentChanges": [{"range": rng(1, 2, 1, 2), "text": "\n  round(-2)"}]})
            text = text.replace("${", "${\n  round(-2)", 1)
        found = self.server.diagnostics(self.uri("a.kqs"), 21)
        self.assertEqual([d["range"]["start"]["line"] for d in found], list(range(2, 22)))
        self.end_session()

    def test_watched_table_change_re_checks_the_open_documents(self):
        self.initialize()
        self.open("a.kqs", "BEGIN: f\n${\n  Log(1, 2)\n}\n")
        # Log loses its unchecked argument list.
        with open(os.path.join(self.folder, "kqs-functions.xml"), "w", encoding="utf-8") as f:
            f.write(TABLE.replace('paramcount="0" returnvalue="return_void"/>',
                                  'paramcount="1" returnvalue="return_void">'
                                  '<param mode="ParamElement" nodetype="e_const_integer"/></ext>'))
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
            {"uri": self.uri("kqs-functions.xml"), "type": 2}]})
        found = self.server.diagnostics(self.uri("a.kqs"), 1)
        self.assertEqual([d["message"] for d in found], ["函数[Log]参数个数不匹配"])
        # A table that is refused: the document is not checked, and says why.
        self.write("kqs-functions.xml", "<kqs><ext/></kqs>")
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
            {"uri": self.uri("kqs-functions.xml"), "type": 2}]})
        found = self.server.diagnostics(self.uri("a.kqs"), 1)
        self.assertEqual(len(found), 1)
        self.assertIn("not checked: ", found[0]["message"])
        self.assertIn("kqs-functions.xml:1: <ext> lacks the attribute", found[0]["message"])
        self.end_session()

    def test_configured_table_and_no_table(self):
        os.makedirs(os.path.join(self.folder, "tables"))
        os.rename(os.path.join(self.folder, "kqs-functions.xml"), os.path.join(self.folder, "tables", "t.xml"))
        self.initialize()
        found = self.open("a.kqs", "BEGIN: f\n${\n  round(1)\n}\n")
        self.assertEqual(len(found), 1)
        self.assertTrue(found[0]["message"].startswith("not checked: no function table found"), found[0])
        self.server.notify("workspace/didChangeConfiguration", {"settings": {"kqscheck": {"table": "tables/t.xml"}}})
        self.assertEqual(self.server.diagnostics(self.uri("a.kqs"), 1), [])
        self.end_session()


    def test_kqscheck_toml_names_the_table_and_a_bad_one_is_told(self):
        os.makedirs(os.path.join(self.folder, "tables"))
        os.rename(os.path.join(self.folder, "kqs-functions.xml"), os.path.join(self.folder, "tables", "t.xml"))
        self.write("kqscheck.toml", 'table = "tables/t.xml"\n')
        self.initialize()
        self.assertEqual([d["message"] for d in self.open("a.kqs", "BEGIN: f\n${\n  round(-2)\n}\n")],
                         ["函数[round]参数元素[1]为负值"])
        self.write("kqscheck.toml", 'table = "tables/t.xml"\ncolour = 1\n')
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
            {"uri": self.uri("kqscheck.toml"), "type": 2}]})
        found = self.server.diagnostics(self.uri("a.kqs"), 1)
        self.assertEqual(len(found), 1)
        self.assertRegex(found[0]["message"], r"^not checked: .*kqscheck\.toml:2: ")
        self.end_session()


class EncodingTest(Session):
    """Characters beyond the BMP and beyond ASCII before a fault: its column
    in each encoding the client may choose."""

    LINE = '  SetValue(x.a, "𝄞中"))'  # the excess ")" stands at code point 21 (from 0)

    def test_each_position_encoding(self):
        expected = {"utf-16": 22, "utf-8": 26, "utf-32": 21}
        for offered, chosen in ((None, "utf-16"), (["utf-8", "utf-16"], "utf-8"), (["utf-32"], "utf-32"),
                                (["latin-1", "utf-8"], "utf-8")):
            with self.subTest(offered=offered):
                self.encodings = offered
                if offered is not None:
                    self.server.close()
                    self.server = Server(self.folder)
                result = self.initialize()
                self.assertEqual(result["capabilities"]["positionEncoding"], chosen)
                found = self.open("e.kqs", "BEGIN: f\n${\n" + self.LINE + "\n}\n")
                character = expected[chosen]
                self.assertEqual(found[0]["range"], rng(2, character, 2, character + 1))
                # An edit in the same encoding: the "𝄞中" replaced by "1".
                start = 17
                end = start + {"utf-16": 3, "utf-8": 7, "utf-32": 2}[chosen]
                found = self.change("e.kqs", 2, {"range": rng(2, start, 2, end), "text": "1"})
                self.assertEqual(found[0]["range"]["start"], {"line": 2, "character": 20})


class CallWarningTest(Session):
    """The warnings about called names: a script function that no open
    document and no script of the workspace declares, told again as
    documents declare or drop functions, and a name the table lacks."""

    CALLS = ("BEGIN: 报表\n${\n"
             "  SetValue(x.a, ?工作区(x.b))\n"  # 2 a script of the workspace declares it
             "  SetValue(x.a, ?新(x.b))\n"      # 3 declared nowhere, until b.kqs does
             "  SetValue(x.a, ?Rond(x.b))\n"    # 4 not in the table
             "}\n")
    files = {"kqs-functions.xml": TABLE, "a.kqs": CALLS, "sub/w.kqs": "BEGIN: 工作区\n${\n}\n"}

    def shown(self, diagnostics):
        return [(d["code"], d["severity"], d["range"], [r["message"] for r in d.get("relatedInformation", [])])
                for d in diagnostics]

    def test_calls_told_against_the_open_documents_and_the_workspace(self):
        self.initialize(capabilities={"workspace": {"didChangeWatchedFiles": {"dynamicRegistration": True}}})
        new = ("undefined-function", 2, rng(3, 17, 3, 18), [])
        rond = ("unknown-name", 2, rng(4, 17, 4, 21), ["did you mean round?"])
        published = self.open("a.kqs")
        self.assertEqual(self.shown(published), [new, rond])
        self.assertEqual(published[0]["message"], "调用的脚本函数[新]在所检查的文件中没有定义")
        # Another document that declares the function takes the warning away;
        # closed, it brings it back.
        self.assertEqual(self.open("b.kqs", "BEGIN: 其他\n${\n}\n"), [])
        self.assertEqual(self.change("b.kqs", 2, {"text": "BEGIN: 新\n${\n}\n"}), [])
        self.assertEqual(self.shown(self.server.diagnostics(self.uri("a.kqs"), 1)), [rond])
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("b.kqs")}})
        self.assertEqual(self.shown(self.server.diagnostics(self.uri("a.kqs"), 1)), [new, rond])
        # A script of the workspace that goes brings the warning of its
        # function.
        os.remove(os.path.join(self.folder, "sub", "w.kqs"))
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": self.uri("sub/w.kqs"), "type": 3}]})
        self.assertEqual(self.shown(self.server.diagnostics(self.uri("a.kqs"), 1))[0],
                         ("undefined-function", 2, rng(2, 17, 2, 20), []))
        self.end_session()


class WorkspaceDiagnosticsTest(Session):
    """The diagnostics of the workspace's scripts that are not open: pushed
    without a version as kqscheck finds the scripts, kept up to date by file
    events, handed to the open checks while a file is open, turned off by
    the settings, and never in the way of an open document's check."""

    CLEAN = "BEGIN: 干净\n${\n  round(1)\n}\n"
    # Checked last (the files go in the order of their names), so that its
    # diagnostics tell that the check of b.kqs is done.
    LAST = "BEGIN: 末\n${\n  round(-1)\n}\n"
    files = {"kqs-functions.xml": TABLE, "a.kqs": SCRIPT, "b.kqs": CLEAN, "z.kqs": LAST,
             ".gitignore": "skipped.kqs\n", "skipped.kqs": SCRIPT}

    def published(self, name, versioned=False):
        """The diagnostics read so far for name, without a version (or with
        one), taken out."""
        return [m["params"]["diagnostics"] for m in self.server.take_pending(
            lambda m: m.get("method") == "textDocument/publishDiagnostics" and
            same_file(m["params"]["uri"], self.uri(name)) and ("version" in m["params"]) == versioned)]

    def watched(self, *changes):
        self.server.notify("workspace/didChangeWatchedFiles",
                           {"changes": [{"uri": self.uri(name), "type": kind} for name, kind in changes]})

    def test_closed_files_follow_file_events_and_the_open_checks(self):
        self.initialize()
        closed = self.server.closed_diagnostics(self.uri("a.kqs"))
        self.assertEqual([(d["range"]["start"]["line"] + 1, d["code"], d["message"]) for d in closed],
                         [(line, rule, message) for line, _, rule, message in kqscheck_json(self.folder, "a.kqs")])
        self.assertEqual([d["code"] for d in self.server.closed_diagnostics(self.uri("z.kqs"))],
                         ["negative-argument"])
        # A clean script, and one that .gitignore leaves out, get nothing.
        self.assertEqual(self.published("b.kqs") + self.published("skipped.kqs"), [])
        # Nor does a file event make the one left out a script.
        self.watched(("skipped.kqs", 2), ("z.kqs", 2))
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("z.kqs"))), 1)
        self.assertEqual(self.published("skipped.kqs"), [])
        # A change on disk is checked again; a deleted file's list is
        # emptied; a new one is checked.
        self.write("a.kqs", SCRIPT.replace("round(-2)", "round(2)"))
        self.watched(("a.kqs", 2))
        mended = self.server.closed_diagnostics(self.uri("a.kqs"))
        self.assertEqual(mended, [d for d in closed if d["code"] != "negative-argument"])
        os.remove(os.path.join(self.folder, "a.kqs"))
        self.watched(("a.kqs", 3))
        self.assertEqual(self.server.closed_diagnostics(self.uri("a.kqs")), [])
        self.write("a.kqs", SCRIPT)
        self.watched(("a.kqs", 1))
        self.assertEqual(self.server.closed_diagnostics(self.uri("a.kqs")), closed)
        # Open, the file is the open checks' (the same diagnostics, with the
        # document's version): a change on disk checks nothing of it.
        self.assertEqual(self.open("a.kqs"), closed)
        self.write("a.kqs", SCRIPT.replace("round(-2)", "round(2)"))
        self.write("z.kqs", self.LAST + "BEGIN: 又\n${\n  round(-3)\n}\n")
        self.watched(("a.kqs", 2), ("z.kqs", 2))
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("z.kqs"))), 2)
        # (Under wine the server's own spelling of the URI is cleared when the
        # client's takes over at the open: an empty list.)
        self.assertEqual([found for found in self.published("a.kqs") if found], [])
        # Closed, the file on disk is checked again, in place of the
        # document's diagnostics.
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("a.kqs")}})
        self.assertEqual(self.server.file_diagnostics(self.uri("a.kqs")), mended)
        self.end_session()

    def test_the_setting_turns_them_off_and_on(self):
        self.initialize(initializationOptions={"workspaceDiagnostics": False})
        self.assertEqual(self.open("b.kqs"), [])
        # Off, a closed document's list is emptied.
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("b.kqs")}})
        self.assertEqual(self.server.diagnostics(self.uri("b.kqs")), [])
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"kqscheck": {"workspaceDiagnostics": True}}})
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("z.kqs"))), 1)
        # Turned off again, what was published is cleared; nothing came
        # while it was off.
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"kqscheck": {"workspaceDiagnostics": False}}})
        self.assertEqual(self.server.closed_diagnostics(self.uri("z.kqs")), [])
        self.assertEqual([len(d) for d in self.published("a.kqs")], [len(kqscheck_json(self.folder, "a.kqs")), 0])
        self.assertEqual(self.published("b.kqs"), [])
        self.end_session()

    def test_a_settings_file_decides_which_files_are_checked(self):
        self.initialize()
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("z.kqs"))), 1)
        # Left out by a kqscheck.toml, z.kqs's list is emptied; the others
        # are checked again, against the table it names.
        self.write("kqscheck.toml", 'exclude = ["z.kqs"]\n')
        self.server.take_pending(lambda m: m.get("method") == "textDocument/publishDiagnostics")
        self.watched(("kqscheck.toml", 1))
        self.assertEqual(self.server.closed_diagnostics(self.uri("z.kqs")), [])
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("a.kqs"))), len(kqscheck_json(self.folder, "a.kqs")))
        self.write("kqscheck.toml", 'table = "none.xml"\n')
        self.watched(("kqscheck.toml", 2))
        (unchecked,) = self.server.closed_diagnostics(self.uri("b.kqs"))
        self.assertRegex(unchecked["message"], r"^not checked: .*none\.xml")
        self.end_session()

    def test_a_function_declared_elsewhere_checks_its_callers_again(self):
        # c.kqs calls 新, which nothing declares until an open document does.
        self.write("c.kqs", "BEGIN: c\n${\n  SetValue(x.a, ?新(x.b))\n}\n")
        self.initialize()
        self.assertEqual([d["code"] for d in self.server.closed_diagnostics(self.uri("c.kqs"))],
                         ["undefined-function"])
        self.assertEqual(self.open("new.kqs", "BEGIN: 其他\n${\n}\n"), [])
        self.assertEqual(self.change("new.kqs", 2, {"text": "BEGIN: 新\n${\n}\n"}), [])
        self.assertEqual(self.server.closed_diagnostics(self.uri("c.kqs")), [])
        # Closed, the document (no file of the workspace) is emptied, and the
        # warning comes back.
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("new.kqs")}})
        self.assertEqual(self.server.diagnostics(self.uri("new.kqs")), [])
        self.assertEqual([d["code"] for d in self.server.closed_diagnostics(self.uri("c.kqs"))],
                         ["undefined-function"])
        self.end_session()

    def test_an_open_documents_edit_goes_before_the_closed_files(self):
        # Many closed files, each of many functions, all faulty.
        body = "".join("BEGIN: f%d\n${\n  round(-2)\n%s}\n" % (i, "  x.a = round(x.b) + round(x.c) + 1;\n" * 40)
                       for i in range(50))
        for n in range(300):
            self.write("many/s%03d.kqs" % n, body)
        self.initialize()
        self.open("edit.kqs", self.CLEAN)
        self.assertEqual(len(self.change("edit.kqs", 2, {"text": "BEGIN: f\n${\n  round(-1)\n}\n"})), 1)
        # The last closed file is still to come, and comes.
        self.assertEqual(self.published("many/s299.kqs"), [])
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("many/s299.kqs"))), 50)
        self.end_session()


class ClosedFilesCapTest(Session):
    """At most 5,000 closed files are checked: the first by name."""

    files = {"kqs-functions.xml": TABLE}
    FAULTY = "BEGIN: f\n${\n  round(-1)\n}\n"

    def test_the_files_past_the_cap_are_not_checked(self):
        for n in range(5001):
            self.write("f%04d.kqs" % n, self.FAULTY)
        self.initialize()
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("f4999.kqs"))), 1)
        self.assertEqual(len(self.server.take_pending(lambda m: m.get("method") == "textDocument/publishDiagnostics")),
                         4999)
        # A change of the first is checked after everything that came before
        # it; one of the file past the cap is not.
        twice = self.FAULTY + self.FAULTY.replace(": f", ": g")
        self.write("f0000.kqs", twice)
        self.write("f5000.kqs", twice)
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
            {"uri": self.uri(name), "type": 2} for name in ("f5000.kqs", "f0000.kqs")]})
        self.assertEqual(len(self.server.closed_diagnostics(self.uri("f0000.kqs"))), 2)
        self.assertEqual(self.server.take_pending(lambda m: same_file(m.get("params", {}).get("uri", ""), self.uri("f5000.kqs"))),
                         [])
        self.end_session()


class FeaturesTest(Session):
    files = {"kqs-functions.xml": TABLE, "a.kqs": SCRIPT,
             "sub/b.kqs": "BEGIN: 其他\n${\n  SetValue(x.d, ?合计(2))\n}\n"}

    def setUp(self):
        super().setUp()
        self.initialize()
        self.open("a.kqs")

    def test_completion_offers_functions_keywords_and_script_functions(self):
        result = self.server.call("textDocument/completion", self.at("a.kqs", 3, 2))
        items = {item["label"]: item for item in result["items"]}
        self.assertEqual(items["round"]["detail"], "round(float|integer|member) -> float")
        self.assertEqual(items["SetValue"]["detail"], "SetValue(member, expression string|integer|member) -> void")
        self.assertEqual(items["Compute"]["detail"], "Compute(member, ?expression) -> void")
        self.assertEqual(items["Log"]["detail"], "Log(...) -> void")
        self.assertEqual((items["DAY"]["kind"], items["DAY"]["detail"]), (14, "keyword"))
        self.assertEqual(items["合计"]["detail"], "script function")
        self.assertEqual(items["报表"]["kind"], 3)
        # A client that takes no snippets gets the bare names.
        self.assertNotIn("insertText", items["round"])

    def test_completion_after_a_dollar_offers_the_script_functions_with_it(self):
        self.open("d.kqs", "BEGIN: 合计\n${\n  $\n  SetValue(x.a, ?$合)\n}\nBEGIN: $vip\n${\n  x.a\n}\n")
        for line, character in [(2, 3), (3, 19)]:
            with self.subTest(line=line, character=character):
                result = self.server.call("textDocument/completion", self.at("d.kqs", line, character))
                self.assertEqual([(i["label"], i["detail"]) for i in result["items"]],
                                 [("$vip", "script function"), ("$合计", "script function")])


    def test_hover_in_words(self):
        hover = self.server.call("textDocument/hover", self.at("a.kqs", 3, 4))
        value = hover["contents"]["value"]
        self.assertIn("round(float|integer|member) -> float", value)
        self.assertIn("1. an element of: a float constant or an integer constant or a member (a.b)", value)
        self.assertIn("returns float", value)
        self.assertEqual(hover["range"], rng(3, 2, 3, 7))
        value = self.server.call("textDocument/hover", self.at("a.kqs", 9, 4))["contents"]["value"]
        self.assertIn("2. an expression of: a string constant or an integer constant or a member (a.b)", value)
        value = self.server.call("textDocument/hover", self.at("a.kqs", 9, 19))["contents"]["value"]
        self.assertEqual(value, "`合计`: script function, defined on line 1")
        self.assertIsNone(self.server.call("textDocument/hover", self.at("a.kqs", 4, 0)))

    def test_signature_help_follows_the_argument(self):
        cases = [
            ((9, 11), "SetValue", 0),   # in the first argument
            ((9, 17), "SetValue", 1),   # after the comma
            ((3, 8), "round", 0),
            ((9, 20), "SetValue", 1),   # inside 合计(: a script function, the call around it
        ]
        for (line, character), name, active in cases:
            with self.subTest(line=line, character=character):
                help = self.server.call("textDocument/signatureHelp", self.at("a.kqs", line, character))
                signature = help["signatures"][0]
                self.assertTrue(signature["label"].startswith(name + "("), help)
                self.assertEqual(help["activeParameter"], active)
                # Parameters are labelled by their places in the label (UTF-16
                # units), so that two of one type are told apart.
                label = signature["label"].encode("utf-16-le")
                pieces = [label[2 * a:2 * b].decode("utf-16-le") for a, b in (p["label"] for p in signature["parameters"])]
                self.assertEqual(signature["label"], name + "(" + ", ".join(pieces) + signature["label"][
                    signature["label"].index(")"):], help)
        mid = self.server.call("textDocument/signatureHelp", self.at("a.kqs", 9, 11))
        places = [tuple(p["label"]) for p in mid["signatures"][0]["parameters"]]
        self.assertEqual(len(places), len(set(places)))
        self.assertIsNone(self.server.call("textDocument/signatureHelp", self.at("a.kqs", 4, 0)))

    def test_signature_help_passes_over_comments_and_strings(self):
        # A quote, a comma or a call inside a comment, one over lines, and a
        # comma inside a string constant: none counts.
        text = ('BEGIN: f\n${\n'
                '  SetValue(x.a /* say "a, or round( */, x.b)\n'   # 2
                '  Compute(x.a, ?x.b /* one\n'                     # 3
                '  round( */ + 1)\n'                               # 4
                '  SetValue(x.c, "a, (b" )\n'                      # 5
                '}\n')
        self.open("s.kqs", text)
        for (line, character), name, active in [((2, 40), "SetValue", 1), ((4, 14), None, None),
                                                ((5, 24), "SetValue", 1)]:
            with self.subTest(line=line, character=character):
                help = self.server.call("textDocument/signatureHelp", self.at("s.kqs", line, character))
                if name is None:
                    self.assertIsNone(help)  # the line's call stands in the comment
                    continue
                self.assertTrue(help["signatures"][0]["label"].startswith(name + "("), help)
                self.assertEqual(help["activeParameter"], active)

    def test_symbols_and_folding(self):
        symbols = self.server.call("textDocument/documentSymbol", {"textDocument": {"uri": self.uri("a.kqs")}})
        self.assertEqual([(s["name"], s["kind"]) for s in symbols], [("合计", 12), ("报表", 12)])
        self.assertEqual(symbols[0]["selectionRange"], rng(0, 7, 0, 9))
        self.assertEqual(symbols[0]["range"], rng(0, 0, 4, 1))
        self.assertEqual(symbols[1]["range"]["start"], {"line": 7, "character": 0})
        folds = self.server.call("textDocument/foldingRange", {"textDocument": {"uri": self.uri("a.kqs")}})
        self.assertEqual([(f["startLine"], f["endLine"], f.get("kind")) for f in folds],
                         [(1, 4, None), (5, 6, "comment"), (8, 13, None), (11, 12, None)])

    def test_definition_and_references_across_the_workspace(self):
        definition = self.server.call("textDocument/definition", self.at("a.kqs", 9, 18))
        self.assertEqual(definition, {"uri": self.uri("a.kqs"), "range": rng(0, 7, 0, 9)})
        params = self.at("a.kqs", 0, 8)
        params["context"] = {"includeDeclaration": True}
        refs = self.server.call("textDocument/references", params)
        found = sorted((r["uri"].rsplit("/", 1)[1], r["range"]["start"]["line"], r["range"]["start"]["character"])
                       for r in refs)
        self.assertEqual(found, [("a.kqs", 0, 7), ("a.kqs", 9, 17), ("b.kqs", 2, 17)])
        params["context"] = {"includeDeclaration": False}
        self.assertEqual(len(self.server.call("textDocument/references", params)), 2)
        self.assertIsNone(self.server.call("textDocument/definition", self.at("a.kqs", 3, 3)))

    def test_rename_edits_the_declaration_and_every_call_or_is_refused(self):
        params = self.at("a.kqs", 9, 18)  # in the call ?合计(1)
        params["newName"] = "总计"
        # By file name: under wine a file that is not open is told on drive Z:.
        changes = {uri.rsplit("/", 1)[1]: edits
                   for uri, edits in self.server.call("textDocument/rename", params)["changes"].items()}
        self.assertEqual(sorted(changes), ["a.kqs", "b.kqs"])
        self.assertEqual(apply_edits(SCRIPT, changes["a.kqs"]), SCRIPT.replace("合计", "总计"))
        other = self.files["sub/b.kqs"]
        self.assertEqual(apply_edits(other, changes["b.kqs"]), other.replace("合计", "总计"))

        # A name the table's function, a new name taken or no name: refused,
        # with the reason.
        for line, character, new_name, reason in [
                (2, 4, "总计", "no script function"),
                (0, 8, "报表", "already declared: 报表"),
                (0, 8, "其他", "already declared: 其他"),  # in a file that is not open
                (0, 8, "a(b", "not a script function's name"),
                (0, 8, " ab", "not a script function's name"),
                (0, 8, "", "not a script function's name")]:
            params = self.at("a.kqs", line, character)
            params["newName"] = new_name
            answer = self.server.response(self.server.request("textDocument/rename", params))
            self.assertIn(reason, answer["error"]["message"], (line, new_name))

    def test_workspace_symbols_and_references_from_an_index_kept_by_file_events(self):
        def symbols(query):
            return sorted((s["name"], s["location"]["uri"].rsplit("/", 1)[1], s["location"]["range"]["start"]["line"])
                          for s in self.server.call("workspace/symbol", {"query": query}))

        def referrers():
            params = self.at("a.kqs", 0, 8)
            params["context"] = {"includeDeclaration": False}
            return sorted(r["uri"].rsplit("/", 1)[1] for r in self.server.call("textDocument/references", params))

        self.assertEqual(symbols(""), [("其他", "b.kqs", 0), ("合计", "a.kqs", 0), ("报表", "a.kqs", 7)])
        self.assertEqual(symbols("合"), [("合计", "a.kqs", 0)])
        self.assertEqual(referrers(), ["a.kqs", "b.kqs"])
        # A change on disk that no event tells of is not seen: the workspace
        # is not read again at each request.
        b = os.path.join(self.folder, "sub", "b.kqs")
        with open(b, "w", encoding="utf-8") as f:
            f.write("BEGIN: 新名\n${\n  x.a\n}\n")
        self.assertEqual(symbols("新"), [])
        self.assertEqual(referrers(), ["a.kqs", "b.kqs"])
        # Told of it, the index reads that file again; a new file comes in,
        # a deleted one goes.
        self.write("c.kqs", "BEGIN: 第三\n${\n  SetValue(x.a, ?合计(3))\n}\n")
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
            {"uri": self.uri("sub/b.kqs"), "type": 2}, {"uri": self.uri("c.kqs"), "type": 1}]})
        self.assertEqual(symbols(""), [("合计", "a.kqs", 0), ("报表", "a.kqs", 7), ("新名", "b.kqs", 0),
                                       ("第三", "c.kqs", 0)])
        self.assertEqual(referrers(), ["a.kqs", "c.kqs"])
        os.remove(b)
        self.server.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": self.uri("sub/b.kqs"), "type": 3}]})
        self.assertEqual([s for s in symbols("") if s[1] == "b.kqs"], [])
        # An open document counts as its editor holds it; saved, its file.
        self.open("c.kqs", "BEGIN: 第四\n${\n}\n")
        self.assertEqual(symbols("第"), [("第四", "c.kqs", 0)])
        self.assertEqual(referrers(), ["a.kqs"])
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": self.uri("c.kqs")}})
        self.assertEqual(symbols("第"), [("第三", "c.kqs", 0)])

    def test_code_action_adds_the_ignore_comment(self):
        diagnostic = {"range": rng(3, 2, 3, 11), "severity": 1, "source": "kqscheck", "code": "statement",
                      "message": "函数[round]参数元素[1]为负值"}
        other = {"range": rng(5, 0, 5, 1), "source": "another-linter", "message": "x"}
        actions = self.server.call("textDocument/codeAction", {
            "textDocument": {"uri": self.uri("a.kqs")}, "range": rng(3, 2, 3, 2),
            "context": {"diagnostics": [diagnostic, other]}})
        self.assertEqual([a["kind"] for a in actions], ["quickfix", "quickfix"])
        edits = [a["edit"]["changes"][self.uri("a.kqs")] for a in actions]
        self.assertEqual(edits, [[{"range": rng(3, 11, 3, 11), "newText": " /* kqscheck: ignore */"}],
                                 [{"range": rng(3, 11, 3, 11), "newText": " /* kqscheck: ignore[statement] */"}]])
        # A code that is no rule gets the plain form alone; no code, nothing.
        actions = self.server.call("textDocument/codeAction", {
            "textDocument": {"uri": self.uri("a.kqs")}, "range": rng(3, 2, 3, 2),
            "context": {"diagnostics": [dict(diagnostic, code="no-such-rule"),
                                        {k: v for k, v in diagnostic.items() if k != "code"}]}})
        self.assertEqual([a["edit"]["changes"][self.uri("a.kqs")][0]["newText"] for a in actions],
                         [" /* kqscheck: ignore */"])

    def test_the_safe_fixes_as_quick_fixes_and_as_one_action(self):
        # Two statements on a line whose last one keeps a suffix, after
        # characters of two UTF-16 units: only the last is certain to mend
        # (the first's ";" parts it from the next).
        text = "BEGIN: f\n${\n  SetValue(x.𠀀, 1); SetValue(x.b, 1);\n  客户.𠀀; SetValue(x.c, 1);\n}\n"
        self.write("u.kqs", text)
        published = self.open("u.kqs")
        self.assertEqual([d["code"] for d in published], ["call-suffix"] * 3)
        run = subprocess.run(RUNNER + [KQSCHECK, "--fix", "--stdin-filename", "u.kqs", "-"], cwd=self.folder,
                             input=text.encode("utf-8"), capture_output=True, timeout=60)
        fixed = run.stdout.decode("utf-8").replace("\r\n", "\n")

        def actions(diagnostics, only=None):
            context = {"diagnostics": diagnostics}
            if only:
                context["only"] = only
            return self.server.call("textDocument/codeAction", {
                "textDocument": {"uri": self.uri("u.kqs")}, "range": rng(0, 0, 0, 0), "context": context})

        offered = actions(published)
        fixes = [a for a in offered if a["title"].startswith("Fix this statement")]
        self.assertEqual([a["diagnostics"][0]["range"]["start"]["line"] for a in fixes], [2, 3])
        for fix in fixes:
            self.assertEqual(fix["title"], "Fix this statement (kqscheck: call-suffix)")
            edits = fix["edit"]["changes"][self.uri("u.kqs")]
            line = fix["diagnostics"][0]["range"]["start"]["line"]
            self.assertEqual(apply_edits(text, edits).split("\n")[line], fixed.split("\n")[line])
        every = [a for a in offered if a["kind"] == "source.fixAll"]
        self.assertEqual(len(every), 1)
        self.assertEqual(apply_edits(text, every[0]["edit"]["changes"][self.uri("u.kqs")]), fixed)
        # Asked for by kind alone; and nothing to fix where no fault is named.
        self.assertEqual([a["kind"] for a in actions([], ["source.fixAll"])], ["source.fixAll"])
        self.assertEqual(actions([]), [])
        self.assertFalse([a for a in actions([published[0]]) if "kqscheck: call-suffix)" in a["title"]
                          and a["title"].startswith("Fix")])

    def test_each_ignore_action_silences_its_diagnostic_or_none_is_offered(self):
        # (script, line of the diagnostic, whether an action is offered)
        cases = [
            ("BEGIN: f\n${\n  round(-2)\n}\n", 2, True),
            # The line ends inside a string constant: appended, the comment
            # would be text.
            ('BEGIN: f\n${\n  SetValue(x.a, "ab\n}\n', 2, True),
            # The line ends inside a comment that goes on: appended, it nests.
            ("BEGIN: f\n${\n  round(-2) /* a note\n  over two lines */\n}\n", 2, True),
            ("BEGIN: f\r\n${\r\n\tround(-2) /* a\r\n b */\r\n}\r\n", 2, True),
            # Inside one comment from the line above to the line below: a
            # comment on a line of its own would be inside it too.
            ("BEGIN: f\n${\n  /* a\n */ round(-2) /* b\n c */\n}\n", 3, False),
        ]
        for version, (script, line, offered) in enumerate(cases):
            name = "case%d.kqs" % version
            published = self.open(name, script)
            self.assertEqual([d["range"]["start"]["line"] for d in published], [line], script)
            actions = self.server.call("textDocument/codeAction", {
                "textDocument": {"uri": self.uri(name)}, "range": published[0]["range"],
                "context": {"diagnostics": published}})
            with self.subTest(script=script):
                self.assertEqual(len(actions), 2 if offered else 0, actions)
                if offered:
                    self.assertEqual(actions[1]["title"],
                                     "Ignore this rule on this statement (kqscheck: %s)" % published[0]["code"])
                for k, action in enumerate(actions):
                    edit = action["edit"]["changes"][self.uri(name)][0]
                    self.assertEqual(self.change(name, 2 + 2 * k, {"range": edit["range"], "text": edit["newText"]}), [],
                                     edit)
                    self.change(name, 3 + 2 * k, {"text": script})


class SemanticTokensTest(Session):
    # A comment over two lines with one nested in it, a header, a call of
    # the table's, of a script function and of a name the table lacks, a
    # keyword, members, numbers, string constants (one holding "/*"), a
    # comment inside a statement, and a character beyond U+FFFF before
    # tokens of its line.
    SCRIPT = ('/* a /* nested */\n'                          # 0
              '   still */\n'                                # 1
              'BEGIN: 合计\n'                                 # 2
              '${\n'                                          # 3
              '  SetValue(x.a, ?$税额(1))\n'                   # 4
              '  Log(DAY, "s /* t", 2.5, @g.total)\n'         # 5
              '  unknown("😀", x.c) /* c */ 合计 (x.b)\n'      # 6
              '}\n')
    # (line, piece, type, modifiers), in order: every token of the script.
    TOKENS = [
        (0, "/* a /* nested */", "comment", []),
        (1, "   still */", "comment", []),
        (2, "BEGIN", "keyword", []),
        (2, "合计", "function", ["declaration"]),
        (4, "SetValue", "function", ["defaultLibrary"]),
        (4, "x.a", "property", []),
        (4, "$税额", "function", []),
        (4, "1", "number", []),
        (5, "Log", "function", ["defaultLibrary"]),
        (5, "DAY", "keyword", []),
        (5, '"s /* t"', "string", []),
        (5, "2.5", "number", []),
        (5, "@g.total", "property", []),
        (6, "unknown", "unresolvedReference", []),
        (6, '"😀"', "string", []),
        (6, "x.c", "property", []),
        (6, "/* c */", "comment", []),
        (6, "合计", "function", []),
        (6, "x.b", "property", []),
    ]
    files = {"kqs-functions.xml": TABLE}

    def units(self, text, encoding):
        return len(text.encode({"utf-16": "utf-16-le", "utf-8": "utf-8", "utf-32": "utf-32-le"}[encoding])) // {
            "utf-16": 2, "utf-8": 1, "utf-32": 4}[encoding]

    def expected(self, text, tokens, encoding):
        """(line, start, length, type, modifiers) of each token, the start
        and length in the encoding's units."""
        lines = text.split("\n")
        out, at = [], {}
        for line, piece, kind, modifiers in tokens:
            found = lines[line].index(piece, at.get(line, 0))
            at[line] = found + len(piece)
            out.append((line, self.units(lines[line][:found], encoding), self.units(piece, encoding), kind,
                        sorted(modifiers)))
        return out

    def decoded(self, legend, data):
        out, line, start = [], 0, 0
        for k in range(0, len(data), 5):
            delta_line, delta_start, length, kind, modifiers = data[k:k + 5]
            start = delta_start if delta_line else start + delta_start
            line += delta_line
            out.append((line, start, length, legend["tokenTypes"][kind],
                        sorted(m for b, m in enumerate(legend["tokenModifiers"]) if modifiers >> b & 1)))
        return out

    def tokens(self, name, range_=None):
        params = {"textDocument": {"uri": self.uri(name)}}
        if range_:
            params["range"] = range_
        method = "textDocument/semanticTokens/" + ("range" if range_ else "full")
        return self.decoded(self.legend, self.server.call(method, params)["data"])

    def test_each_kind_of_token_in_the_clients_units(self):
        for encoding in ("utf-16", "utf-8"):
            with self.subTest(encoding=encoding):
                if encoding != "utf-16":
                    self.server.close()
                    self.server = Server(self.folder)
                result = self.initialize(capabilities={"general": {"positionEncodings": [encoding]},
                                                       "textDocument": {"semanticTokens": {}}})
                self.assertEqual(result["capabilities"]["positionEncoding"], encoding)
                provider = result["capabilities"]["semanticTokensProvider"]
                self.assertEqual((provider["full"], provider["range"]), (True, True))
                self.legend = provider["legend"]
                self.open("t.kqs", self.SCRIPT)
                self.assertEqual(self.tokens("t.kqs"), self.expected(self.SCRIPT, self.TOKENS, encoding))
                # A range: the tokens it meets, the first placed from the start.
                line = self.SCRIPT.split("\n")[6]
                end = self.units(line[:line.index("x.c") + 1], encoding)
                self.assertEqual(self.tokens("t.kqs", rng(5, 30, 6, end)),
                                 self.expected(self.SCRIPT, self.TOKENS[12:16], encoding))

    def test_the_tokens_follow_edits_and_a_client_that_did_not_announce_them(self):
        # No semanticTokens capability: the first request is still answered.
        self.legend = self.initialize()["capabilities"]["semanticTokensProvider"]["legend"]
        self.open("t.kqs", self.SCRIPT)
        self.assertEqual(self.tokens("t.kqs"), self.expected(self.SCRIPT, self.TOKENS, "utf-16"))
        # The unknown call becomes one of the table's; a "}" inside the
        # nested comment closes nothing. Asked at once, before the check.
        edited = self.SCRIPT.replace("unknown(", "round(").replace("/* nested */", "/* } */")
        self.server.notify("textDocument/didChange", {"textDocument": {"uri": self.uri("t.kqs"), "version": 2},
                                                      "contentChanges": [{"text": edited}]})
        tokens = [(0, "/* a /* } */", "comment", [])] + self.TOKENS[1:13] + [
            (6, "round", "function", ["defaultLibrary"])] + self.TOKENS[14:]
        self.assertEqual(self.tokens("t.kqs"), self.expected(edited, tokens, "utf-16"))
        self.server.diagnostics(self.uri("t.kqs"), 2)
        self.assertEqual(self.tokens("t.kqs"), self.expected(edited, tokens, "utf-16"))


    def test_a_table_change_asks_for_the_tokens_again(self):
        result = self.initialize(capabilities={"textDocument": {"semanticTokens": {}},
                                               "workspace": {"semanticTokens": {"refreshSupport": True}}})
        self.legend = result["capabilities"]["semanticTokensProvider"]["legend"]
        self.open("t.kqs", self.SCRIPT)

        def table_changed(text):
            self.write("kqs-functions.xml", text)
            self.server.notify("workspace/didChangeWatchedFiles", {"changes": [
                {"uri": self.uri("kqs-functions.xml"), "type": 2}]})
            asked = self.server.wait_for(lambda m: m.get("method") == "workspace/semanticTokens/refresh",
                                         "a refresh of the tokens")
            self.server.send_raw(frame({"jsonrpc": "2.0", "id": asked["id"], "result": None}))

        # The table gains "unknown".
        table_changed(TABLE.replace("</kqs>", '<ext name="unknown" paramcount="0" returnvalue="return_void"/></kqs>'))
        tokens = [(6, "unknown", "function", ["defaultLibrary"]) if t[1] == "unknown" else t for t in self.TOKENS]
        self.assertEqual(self.tokens("t.kqs"), self.expected(self.SCRIPT, tokens, "utf-16"))
        # A table that is refused tells no call of a system-style name and
        # no keyword; the rest stays.
        table_changed("<kqs><ext/></kqs>")
        tokens = [t for t in self.TOKENS if t[1] not in ("SetValue", "Log", "DAY", "unknown")]
        self.assertEqual(self.tokens("t.kqs"), self.expected(self.SCRIPT, tokens, "utf-16"))


class CompletionTest(Session):
    TRUTH = """  <ext name="IsVip" paramcount="1" returnvalue="return_bool">
    <param mode="ParamExpression" nodetype="e_filter_func|e_const_member"/>
  </ext>
  <ext name="Count" paramcount="0" returnvalue="12"/>
</kqs>"""
    SCRIPT = ("BEGIN: f\n"                           # 0
              "${\n"                                 # 1
              "  round(1) /* a \"note\" /* nested */\n"  # 2
              "  still the note */ x.a\n"            # 3
              "  SetValue(x.a, \"text /* \n"          # 4
              "  #{ -> x.a > 1 : round(1); ?-> : x.b; }\n"  # 5
              "}\n")
    files = {"kqs-functions.xml": TABLE.replace("</kqs>", TRUTH), "c.kqs": SCRIPT}

    def setUp(self):
        super().setUp()
        self.initialize(capabilities={"textDocument": {"completion": {"completionItem": {"snippetSupport": True}}}})
        self.open("c.kqs")

    def labels(self, line, character):
        return {item["label"]: item for item in
                self.server.call("textDocument/completion", self.at("c.kqs", line, character))["items"]}

    def test_nothing_in_comments_and_strings_and_truth_values_in_conditions(self):
        everything = {"round", "SetValue", "Compute", "Log", "IsVip", "Count", "DAY", "BEGIN:", "f"}
        cases = [
            ((2, 2), everything),
            ((2, 20), set()),         # in the comment, past a quoted word in it
            ((3, 4), set()),          # the comment goes on over the line
            ((3, 20), everything),    # after it
            ((4, 23), set()),         # in a string constant, past a "/*" in it
            ((5, 8), {"IsVip", "Count"}),   # a condition: after "->", before ":"
            ((5, 18), everything),    # the branch's body
            ((5, 31), {"IsVip", "Count"}),  # "?->" starts one too
            ((6, 1), everything),
        ]
        for (line, character), expected in cases:
            with self.subTest(line=line, character=character):
                self.assertEqual(set(self.labels(line, character)), expected)

    def test_a_system_function_is_written_as_a_call_with_a_placeholder_per_parameter(self):
        items = self.labels(2, 2)
        snippets = {name: (items[name]["insertText"], items[name]["insertTextFormat"])
                    for name in ("round", "SetValue", "Compute", "IsVip", "Log")}
        self.assertEqual(snippets, {
            "round": ("round(${1:float|integer|member})", 2),
            "SetValue": ("SetValue(${1:member}, ${2:string|integer|member})", 2),
            "Compute": ("Compute(${1:member}, ?${2:expression})", 2),   # a formal parameter
            "IsVip": ("IsVip(?${1:call|member})", 2),                    # an expression that takes a call
            "Log": ("Log($1)", 2),
        })
        self.assertNotIn("insertText", items["f"])


class BadMessagesTest(Session):
    """Each malformed message gets its JSON-RPC error, and the session goes on."""

    CASES = [
        ("not JSON", b'{"jsonrpc": "2.0", "id": 1, "method": ', -32700, None),
        ("not an object", b'[1, 2]', -32600, None),
        ("no jsonrpc member", b'{"id": 7, "method": "shutdown"}', -32600, 7),
        ("method not a string", b'{"jsonrpc": "2.0", "id": 8, "method": 5}', -32600, 8),
        ("id an object", b'{"jsonrpc": "2.0", "id": {}, "method": "shutdown"}', -32600, None),
        ("unknown method", b'{"jsonrpc": "2.0", "id": 9, "method": "textDocument/inlayHint", "params": {}}', -32601, 9),
        ("params a number", b'{"jsonrpc": "2.0", "id": 10, "method": "textDocument/hover", "params": 3}', -32602, 10),
        ("hover without a position", b'{"jsonrpc": "2.0", "id": 11, "method": "textDocument/hover", '
         b'"params": {"textDocument": {"uri": "file:///x.kqs"}}}', -32602, 11),
        ("a document never opened", b'{"jsonrpc": "2.0", "id": 12, "method": "textDocument/hover", '
         b'"params": {"textDocument": {"uri": "file:///x.kqs"}, "position": {"line": 0, "character": 0}}}',
         -32602, 12),
        ("negative line", b'{"jsonrpc": "2.0", "id": 13, "method": "textDocument/signatureHelp", '
         b'"params": {"textDocument": {"uri": "URI"}, "position": {"line": -1, "character": 0}}}', -32602, 13),
    ]

    def test_each_bad_message_then_a_good_one(self):
        self.initialize()
        self.open("a.kqs", "BEGIN: f\n${\n}\n")
        for title, body, code, rid in self.CASES:
            with self.subTest(title):
                self.server.send_raw(frame(body.replace(b"URI", self.uri("a.kqs").encode())))
                answer = self.server.wait_for(lambda m: "error" in m, "error for " + title)
                self.assertEqual(answer["error"]["code"], code, answer)
                self.assertEqual(answer["id"], rid)
        self.assertIsNotNone(self.server.call("textDocument/completion", self.at("a.kqs", 0, 0)))

    def test_deeply_nested_params_are_refused(self):
        # Nested far past any message of the protocol, with a document open:
        # an error answer, and the session goes on.
        self.initialize()
        self.open("a.kqs", "BEGIN: f\n${\n}\n")
        for depth in (100000, 1000000):
            with self.subTest(depth=depth):
                nested = b"[" * depth + b"]" * depth
                self.server.send_raw(frame(b'{"jsonrpc": "2.0", "id": 5, "method": "textDocument/hover", "params": '
                                           b'{"textDocument": {"uri": "' + self.uri("a.kqs").encode() +
                                           b'"}, "position": {"line": 0, "character": 0}, "x": ' + nested + b'}}'))
                answer = self.server.wait_for(lambda m: "error" in m, "error for nesting")
                self.assertEqual(answer["error"]["code"], -32700, answer)
                self.assertIn("nested deeper than the limit of 200", answer["error"]["message"])
        self.assertIsNotNone(self.server.call("textDocument/completion", self.at("a.kqs", 0, 0)))
        self.end_session()

    def test_after_a_bad_frame_the_next_ones_are_answered(self):
        self.initialize()
        self.open("a.kqs", "BEGIN: f\n${\n}\n")
        hover = json.dumps({"jsonrpc": "2.0", "id": 0, "method": "textDocument/hover",
                            "params": self.at("a.kqs", 0, 0)}).encode()
        chinese = json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
            "textDocument": {"uri": self.uri("a.kqs"), "version": 2},
            "contentChanges": [{"range": rng(1, 2, 1, 2), "text": "中文"}]}}, ensure_ascii=False).encode()
        # A request of 100 bytes that a length cut to 32 bits would take.
        smuggled = b'{"jsonrpc": "2.0", "id": "smuggled", "method": "shutdown"}'.ljust(100)
        cases = [
            ("garbage with no line end", b"garbage"),
            ("length not a number", b"Content-Length: abc\r\n\r\n" + hover),
            ("no length", b"Content-Type: x\r\n\r\n" + hover),
            ("length 10 short", b"Content-Length: %d\r\n\r\n" % (len(hover) - 10) + hover),
            ("length 40 long", b"Content-Length: %d\r\n\r\n" % (len(hover) + 40) + hover),
            ("bare LF headers", b"Content-Length: %d\n\n" % len(hover) + hover),
            ("length in characters", b"Content-Length: %d\r\n\r\n" % len(chinese.decode()) + chinese),
            ("length past 32 bits", b"Content-Length: 4294967396\r\n\r\n" + smuggled),
        ]
        for title, bad in cases:
            with self.subTest(title):
                # Two requests after it: a length too long takes the start of
                # the first, the second is always read.
                first, second = self.server.next_id, self.server.next_id + 1
                self.server.next_id += 2
                self.server.send_raw(bad + b"".join(
                    frame({"jsonrpc": "2.0", "id": rid, "method": "textDocument/hover",
                           "params": self.at("a.kqs", 0, 0)}) for rid in (first, second)))
                self.assertNotIn("error", self.server.response(second))
                if title != "length 40 long":
                    self.assertNotIn("error", self.server.response(first))
                self.assertFalse([m for m in self.server.pending if m.get("id") == "smuggled"])
        self.end_session()

    def test_bad_frames_and_notifications_cost_one_message(self):
        self.initialize()
        # A header block without Content-Length, then one with a bad length.
        self.server.send_raw(b"Content-Type: x\r\n\r\n")
        answer = self.server.wait_for(lambda m: "error" in m, "framing error")
        self.assertEqual((answer["error"]["code"], answer["id"]), (-32700, None))
        self.server.send_raw(b"Content-Length: 12x\r\n\r\n")
        self.assertEqual(self.server.wait_for(lambda m: "error" in m, "framing error")["error"]["code"], -32700)
        # Notifications are never answered, not even bad ones; a cancel of a
        # request already answered changes nothing.
        self.server.notify("textDocument/didChange", {"textDocument": {"uri": "file:///nowhere.kqs"}})
        self.server.notify("$/cancelRequest", {"id": 99})
        self.server.notify("$/setTrace", {"value": "off"})
        self.server.send_raw(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": 1}}))
        # A change whose range runs backwards is refused whole.
        self.open("a.kqs", "BEGIN: f\n${\n  round(-2)\n}\n")
        self.server.notify("textDocument/didChange", {
            "textDocument": {"uri": self.uri("a.kqs"), "version": 2},
            "contentChanges": [{"range": rng(2, 0, 2, 0), "text": "x"}, {"range": rng(2, 5, 2, 1), "text": ""}]})
        hover = self.server.call("textDocument/hover", self.at("a.kqs", 2, 3))
        self.assertEqual(hover["range"], rng(2, 2, 2, 7))  # the text is as it was
        self.end_session()
        self.assertIn(b"invalid params", self.server.stderr)


if __name__ == "__main__":
    unittest.main()
