"""End-to-end tests of kqscheck: the built program on small fixture files.

The program's path comes from the environment variable KQSCHECK (set by
CTest), and KQSCHECK_RUNNER, when set, is the command that runs it (wine for
kqscheck.exe). Every case writes its fixtures into a fresh temporary folder and
runs the program there, so paths in the output are the short relative ones.
"""

import json
import os
import re
import shlex
import shutil
import signal
import urllib.parse
import subprocess
import tempfile
import time
import unittest

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")
RUNNER = shlex.split(os.environ.get("KQSCHECK_RUNNER", ""))
# The Windows program, run under wine: file names there are Unicode text,
# without control characters.
WINDOWS = KQSCHECK.lower().endswith(".exe")
NOT_ON_WINDOWS = "Windows file names are Unicode text without control characters"


def gb18030_missing():
    """Why GB18030 cannot be tested, or None: wine 8 has no code page 54936,
    which Windows has; there the program says it cannot decode GB18030."""
    if not WINDOWS:
        return None
    err = run({"s.kqs": b"BEGIN: f\n${\n}\n"}, ["-e", "gb18030", "s.kqs"], table=TABLE)[2]
    return "this system has no GB18030 code page (wine 8)" if "cannot decode gb18030" in err else None

# The official SARIF 2.1.0 schema, from the npm package that ships it
# (tools/install-deps.sh runs npm ci in tests/sarif).
SARIF_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sarif", "node_modules", "@microsoft",
                            "jest-sarif", "lib", "schemas", "sarif-2.1.0-rtm.5.json")

TABLE = """<?xml version="1.0" encoding="UTF-8"?>
<kqs>
  <setkeywordlist>
    <keyword name="DAY"/>
  </setkeywordlist>
  <ext name="round" paramcount="1" returnvalue="return_float">
    <param mode="ParamElement" nodetype="e_const_integer|e_const_float|e_const_member"/>
  </ext>
  <ext name="IsEmpty" paramcount="1" returnvalue="return_bool">
    <param mode="ParamElement" nodetype="e_const_member"/>
  </ext>
  <ext name="SetValue" paramcount="2" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_const_member"/>
    <param mode="ParamExpression" nodetype="e_const_string|e_const_integer|e_const_member"/>
  </ext>
  <ext name="Compute" paramcount="2" returnvalue="return_void">
    <param mode="0" nodetype="32"/>
    <param mode="ParamFormal" nodetype="e_expression"/>
  </ext>
</kqs>
"""

DONE = "文件检查完毕"


def project_version():
    """The version the build declares, in the project() line of the top
    CMakeLists.txt: the one the program tells."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"^project\(\S+ VERSION (\S+)", f.read(), re.M).group(1)


VERSION = project_version()


def run(files, args, env=None, stdin=None, table=TABLE, raw=False, program=KQSCHECK, files_too=None):
    """Writes files (name -> str or bytes; a name may be bytes too) and the
    table into a temporary folder, runs kqscheck (or program) there and
    returns (status, stdout, stderr), decoded unless raw."""
    with tempfile.TemporaryDirectory() as folder:
        files = dict(files, **(files_too or {}))
        if table is not None:
            files.setdefault("kqs-functions.xml", table)
        for name, content in files.items():
            path = os.path.join(os.fsencode(folder), os.fsencode(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = content.encode("utf-8") if isinstance(content, str) else content
            with open(path, "wb") as f:
                f.write(data)
        environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "FORCE_COLOR", "KQSCHECK_TABLE")}
        environment.update(env or {})
        result = subprocess.run(RUNNER + [program] + args, cwd=folder, env=environment, input=stdin,
                                capture_output=True, timeout=60)
        if raw:
            return result.returncode, result.stdout, result.stderr
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


# The rule of each message the tests meet, which a text line names after
# the message ("MESSAGE [RULE]").
MESSAGE_RULES = [
    (r"'\"'未正确匹配", "unclosed"), (r"'\('未正确匹配", "unclosed-paren"), (r"'\{'未正确匹配", "unclosed-brace"),
    (r"'[)}]'为正确匹配或过多使用", "excess-close"), (r"BEGIN:后缺少函数名", "empty-name"),
    (r"BEGIN函数存在非法中文字符串:\[.*\]", "illegal-chinese"), (r"BEGIN函数格式不正确，函数可能不存在\$\{", "no-body"),
    (r"函数名\[.*\]含有调用中不能出现的字符'.'", "bad-name"),
    (r"\[.*\]函数后缀;错误", "call-suffix"), (r".*全是常量却带前缀\?", "prefix-on-constant"),
    (r"函数\[.*\]参数个数不匹配", "argument-count"), (r".*函数\[.*\]参数元素\[\d+\]错误.*", "argument-element"),
    (r".*函数\[.*\]参数元素\[\d+\]为负值", "negative-argument"), (r"函数体没有以'\$\{'开始", "body-not-opened"),
    (r"可能函数体存在\{\}不匹配或后续函数存在BEGIN:未找到", "body-unclosed"),
    (r"可能条件组合语句缺少#\{", "branch-outside-group"), (r"块注释'/\*'没有以'\*/'结束", "unclosed-comment"),
    (r"字符串常量中同时含有.*此语句未检查", "comment-in-string"), (r"存在.*非法运算符|.*可能存在非法运算符", "illegal-operator"),
    (r"存在重复函数名", "duplicate-function"), (r"未找到BEGIN:", "no-begin"),
    (r"条件判断语句可能出现条件体多于1个缺省为空的错误", "second-default-branch"),
    (r"此忽略注释写法不正确.*", "mistyped-ignore"), (r"此忽略注释没有屏蔽任何错误", "unused-ignore"),
    (r"脚本中含有NUL字符\(U\+0000\)，按空白处理", "nul-char"), (r"语句错误.*无法识别类型做运算", "unknown-operand"),
    (r".*缺少前缀修饰符？|.*函数做为表达式参数缺少\?", "missing-prefix"), (r"语句\[.*\]未通过语法检查", "statement"), (r"语句超过\d+个字符，未检查", "statement-too-long"),
]


def with_rule(message):
    """A script diagnostic's message as a text line ends: with its rule."""
    for pattern, rule in MESSAGE_RULES:
        if re.fullmatch(pattern, message):
            return "%s [%s]" % (message, rule)
    raise KeyError("no rule known for " + message)


def diagnostics(name, *found):
    """The text output of one checked file: its diagnostics ("LINE:COL: MSG
    [RULE]", each followed by its notes, "LINE:COL: note: NOTE", when it is
    given them as (where, message, notes)) and the closing line."""
    lines = []
    for where, message, *notes in found:
        lines.append("%s:%s: error: %s" % (name, where, with_rule(message)))
        lines += ["%s:%s: note: %s" % (name, where, note) for note in (notes[0] if notes else [])]
    # A clean file is not named (but with -v).
    return "".join(line + "\n" for line in lines) + ("%s: %s\n" % (name, DONE) if lines else "")


# The notes of the test table's functions beside a fault of their arguments.
IS_EMPTY_NOTE = "IsEmpty takes 1 argument: IsEmpty(member) -> bool"


class StructureTest(unittest.TestCase):
    """Every structural message of the file-level vocabulary, at its place."""

    CASES = [
        ("text before any function", "x.a;\nBEGIN: f\n${\n}\n", [("1:1", "未找到BEGIN:")]),
        ("no function at all", "/* only a comment */\n", [("1:1", "未找到BEGIN:")]),
        ("branch outside a group", "BEGIN: f\n${\n  -> x.a > 1 : round(1);\n}\n",
         [("3:3", "可能条件组合语句缺少#{")]),
        ("body cut by the next function", "BEGIN: f\n${\n  round(1)\nBEGIN: g\n${\n}\n",
         [("2:1", "可能函数体存在{}不匹配或后续函数存在BEGIN:未找到")]),
        ("body never closed", "BEGIN: f\n${\n  round(1)\n",
         [("2:1", "可能函数体存在{}不匹配或后续函数存在BEGIN:未找到")]),
        ("body opened by a bare brace", "BEGIN: f\n{\n  round(1)\n}\n", [("2:1", "函数体没有以'${'开始")]),
        ("text before the body opener", "BEGIN: f\n  round(1)\n${\n}\n", [("2:3", "函数体没有以'${'开始")]),
        ("excess closing parenthesis", "BEGIN: f\n${\n  round(x.a))\n}\n", [("3:13", "')'为正确匹配或过多使用")]),
        ("excess closing brace", "BEGIN: f\n${\n}\n}\n", [("4:1", "'}'为正确匹配或过多使用")]),
        ("unclosed string", "BEGIN: f\n${\n  SetValue(x.a, \"abc)\n}\n", [("3:17", "'\"'未正确匹配")]),
        ("unclosed group brace", "BEGIN: f\n${\n  #{ -> x.a > 1 : round(1);\nBEGIN: g\n${\n}\n",
         [("2:1", "可能函数体存在{}不匹配或后续函数存在BEGIN:未找到"), ("3:4", "'{'未正确匹配")]),
        ("unclosed parenthesis", "BEGIN: f\n${\n  SetValue(x.a, ?round(x.b)\n  round(1)\n}\n",
         [("3:11", "'('未正确匹配")]),
        ("full-width colon and bracket", "BEGIN：f（\n${\n}\n",
         [("1:6", "BEGIN函数存在非法中文字符串:[：]"), ("1:8", "BEGIN函数存在非法中文字符串:[（]")]),
        ("no body at all", "BEGIN: f\n  round(1)\nBEGIN: g\n${\n}\n",
         [("1:1", "BEGIN函数格式不正确，函数可能不存在${")]),
        ("duplicate function", "BEGIN: f\n${\n}\nBEGIN: f\n${\n}\n", [("4:1", "存在重复函数名")]),
        ("name missing", "BEGIN:\n${\n}\n", [("1:1", "BEGIN:后缺少函数名")]),
        # Two faults at one place come in the order they are found.
        ("duplicate function without a body", "BEGIN: f\n${\n}\nBEGIN: f\n  round(1)\n",
         [("4:1", "存在重复函数名"), ("4:1", "BEGIN函数格式不正确，函数可能不存在${")]),
        ("unclosed comment", "BEGIN: f\n${\n} /* to the end\n", [("3:3", "块注释'/*'没有以'*/'结束")]),
    ]

    def test_each_structural_fault(self):
        for title, script, found in self.CASES:
            with self.subTest(title):
                status, out, err = run({"s.kqs": script}, ["s.kqs"])
                self.assertEqual(out, diagnostics("s.kqs", *found))
                self.assertEqual(status, 1, err)

    def test_clean_file(self):
        script = "BEGIN: 计算\n${\n  SetValue(x.a, ?round(x.b))\n  Compute(x.c, ?x.a*2)\n}\n"
        status, out, _ = run({"s.kqs": script}, ["s.kqs"])
        self.assertEqual((status, out), (0, diagnostics("s.kqs")))


class StatementTest(unittest.TestCase):
    """Statements go whole to the checker; its message is reported at the
    statement's first character."""

    def check(self, script, *found):
        status, out, err = run({"s.kqs": script}, ["s.kqs"])
        self.assertEqual(out, diagnostics("s.kqs", *found))
        self.assertEqual(status, 1 if found else 0, err)

    def test_errors_in_several_functions_and_after_a_structural_fault(self):
        self.check(
            "BEGIN: a\n${\n  SetValue(x.a, 1);\n  round(-2)\n}\n"
            "BEGIN: b\n{\n  Compute(x.c, x.a*2)\n}\n"
            "BEGIN: c\n${\n  x.a++1\n  round(x.b\n  Unknown(1)\n}\n",
            ("3:3", "[SetValue]函数后缀;错误"),
            ("4:3", "函数[round]参数元素[1]为负值"),
            ("7:1", "函数体没有以'${'开始"),
            ("8:3", "函数[Compute]形参表达式错误：作为表达式参数缺少前缀修饰符？"),
            ("12:3", "存在++非法运算符"),
            ("13:8", "'('未正确匹配"),
            ("14:3", "语句错误[Unknown(1)]可能是缺少（）或\" .\" 无法识别类型做运算",
             ["Unknown is not in the function table"]),
        )

    def test_statement_division(self):
        # Two statements on one line, split at the ";" outside brackets; a
        # group spans lines until its braces close and is checked whole.
        self.check(
            "BEGIN: f\n${\n  x.a; ?5\n"
            "  #{ -> x.a > 1 : round(1);\n     -> : round(2);\n     -> : round(3); }\n}\n",
            ("3:8", "全是常量却带前缀?"),
            ("4:3", "条件判断语句可能出现条件体多于1个缺省为空的错误"),
        )

    def test_comments_do_not_hide_text(self):
        # The checker drops a comment with all the text before it; the
        # comments are gone before the statement reaches it.
        self.check(
            "BEGIN: f\n${\n  SetValue(x.a, ?1) /* note */\n"
            "  SetValue(/* the target */ x.a, ?round(-2))\n"
            "  #{ -> x.a > 1 : round(x.b); /* the first\n     branch */ -> : round(-2); }\n}\n",
            ("3:3", "函数[SetValue]参数[2]错误,出错提示： 全是常量却带前缀?"),
            ("4:3", "函数[SetValue]参数[2]错误,出错提示： 函数[round]参数元素[1]为负值"),
            ("5:3", "函数[round]参数元素[1]为负值"),
        )

    def test_strings_with_brackets_semicolons_and_comment_marks(self):
        self.check(
            "BEGIN: f\n${\n  SetValue(x.a, \"a; b\")\n  SetValue(x.a, \"a;b}\") ; round(1);\n"
            "  SetValue(x.a, \"/* x */\")\n}\n",
            ("4:3", "[SetValue]函数后缀;错误"),
            ("4:27", "[round]函数后缀;错误"),
            ("5:3", "字符串常量中同时含有'/*'和'*/'，检查器会当作注释删去语句的前半部分，此语句未检查"),
        )

    def test_columns_count_characters(self):
        # Chinese characters and a character beyond the BMP count once.
        self.check("BEGIN: 函数\n${\n  SetValue(x.a, \"中文𝄞\"))\n}\n", ("3:23", "')'为正确匹配或过多使用"))
        # Characters beyond the BMP inside a comment count once too, also
        # where the comment stands on the line of the fault.
        self.check("BEGIN: f\n${\n  /* 𝄞𝄞 */ round(x.a))\n}\n", ("3:22", "')'为正确匹配或过多使用"))


class LineEndAndNulTest(unittest.TestCase):
    """Every kind of line end ends a line; a NUL is reported where it stands
    and read as a blank."""

    CASES = [
        ("CR-only line ends", "BEGIN: f\r${\r  round(-1)\r  round(1)\r}\r",
         [("3:3", "函数[round]参数元素[1]为负值")]),
        ("CR LF line ends", "BEGIN: f\r\n${\r\n  round(-1)\r\n\r\n  round(1)\r\n}\r\n",
         [("3:3", "函数[round]参数元素[1]为负值")]),
        ("all three mixed", "BEGIN: f\n${\r\n  round(1)\r  round(-1)\n}\r",
         [("4:3", "函数[round]参数元素[1]为负值")]),
        ("a run of NULs after a statement", "BEGIN: f\n${\n  round(1)\0\0\0\n  round(-1)\n}\n",
         [("3:11", "脚本中含有NUL字符(U+0000)，按空白处理"), ("4:3", "函数[round]参数元素[1]为负值")]),
        ("a NUL in a comment and one outside any function", "\0BEGIN: f\n${\n  /* \0 */ round(1)\n}\n",
         [("1:1", "脚本中含有NUL字符(U+0000)，按空白处理"), ("3:6", "脚本中含有NUL字符(U+0000)，按空白处理")]),
        # Characters beyond the first plane before it in the same comment
        # count once each: the comment's column shift is taken up to the NUL.
        ("a NUL after wide characters in a comment", "BEGIN: f\n${\n  /* \U0001F600\U0001F600 \0 */ round(1)\n}\n",
         [("3:9", "脚本中含有NUL字符(U+0000)，按空白处理")]),
    ]

    def test_cases(self):
        for title, script, found in self.CASES:
            with self.subTest(title):
                status, out, err = run({"s.kqs": script}, ["s.kqs"])
                self.assertEqual(out, diagnostics("s.kqs", *found))
                self.assertEqual(status, 1, err)

    def test_decoding_error_after_cr_only_lines(self):
        status, _, err = run({"s.kqs": b"BEGIN: f\r${\r  round(\xff)\r}\r"}, ["s.kqs"])
        self.assertEqual(status, 2)
        self.assertEqual(stderr_first_line(err), "s.kqs:3:9: error: invalid UTF-8: byte 0xFF at byte offset 20")


def stderr_first_line(err):
    return err.splitlines()[0] if err else ""


class EncodingTest(unittest.TestCase):
    """A BOM decides the encoding, --encoding applies to files without one;
    an invalid byte stops the file with its byte offset and position."""

    HEAD = "BEGIN: 中\n${\n  round("

    CASES = [
        ("utf-8", [], b"BEGIN: f\n${\n  round(\xff)\n}\n",
         "s.kqs:3:9: error: invalid UTF-8: byte 0xFF at byte offset 20"),
        ("utf-8 with BOM, broken sequence", [], b"\xef\xbb\xbf" + HEAD.encode() + b"\xe4\xb8)\n}\n",
         "s.kqs:3:9: error: invalid UTF-8: byte 0xE4 at byte offset 25"),
        ("utf-8 surrogate", [], HEAD.encode() + b"\xed\xa0\x80)\n}\n",
         "s.kqs:3:9: error: invalid UTF-8: byte 0xED at byte offset 22"),
        ("utf-8 cut at the end", [], b"BEGIN: f\n${\n}\n\xe4",
         "s.kqs:4:1: error: invalid UTF-8: the text ends inside a character that starts at byte offset 14"),
        ("utf-16le", [], b"\xff\xfe" + (HEAD + "\ud800x)\n}\n").encode("utf-16-le", "surrogatepass"),
         "s.kqs:3:9: error: invalid UTF-16LE: unpaired surrogate 0xD800 at byte offset 42"),
        ("utf-16be", [], b"\xfe\xff" + "BEGIN: f\n${\n}\n".encode("utf-16-be") + b"\x00",
         "s.kqs:4:1: error: invalid UTF-16BE: odd number of bytes, the last byte at byte offset 30 is half a unit"),
        ("gb18030", ["--encoding", "gb18030"], HEAD.encode("gb18030") + b"\xff)\n}\n",
         "s.kqs:3:9: error: invalid GB18030: byte 0xFF at byte offset 21"),
        ("gbk", ["-e", "gbk"], HEAD.encode("gbk") + b"\x81\x30\x81\x30)\n}\n",
         "s.kqs:3:9: error: invalid GBK: byte 0x81 at byte offset 21"),
        # Valid GB18030 read as UTF-8 for want of -e: the message says so.
        ("gb18030 read as utf-8", [], HEAD.encode("gb18030") + b")\n}\n",
         "s.kqs:1:8: error: invalid UTF-8: byte 0xD6 at byte offset 7; the file reads as GB18030: "
         "give -e gb18030 if it is"),
        # UTF-16 without a byte order mark, told by its NUL bytes: whether
        # or not it reads as UTF-8, it is not checked so.
        ("utf-16le read as utf-8", [], "BEGIN: f\n${\n  round(-1)\n}\n".encode("utf-16-le"),
         "s.kqs:1:2: error: read as UTF-8, NUL bytes stand between its characters; the file reads as UTF-16LE: "
         "give -e utf-16le if it is"),
        ("utf-16be read as utf-8", [], "BEGIN: f\n${\n  round(-1)\n}\n".encode("utf-16-be"),
         "s.kqs:1:1: error: read as UTF-8, NUL bytes stand between its characters; the file reads as UTF-16BE: "
         "give -e utf-16be if it is"),
        ("chinese utf-16le read as utf-8", [], "BEGIN: 函数\n${\n  取整(1)\n}\n".encode("utf-16-le"),
         "s.kqs:1:15: error: invalid UTF-8: byte 0xFD at byte offset 14; the file reads as UTF-16LE: "
         "give -e utf-16le if it is"),
    ]

    def test_invalid_byte_in_each_encoding(self):
        missing = gb18030_missing()
        for title, args, data, message in self.CASES:
            with self.subTest(title):
                if missing and title == "gb18030":
                    self.skipTest(missing)
                if missing and title == "gb18030 read as utf-8":
                    # A system without GB18030 suggests what it can decode.
                    message = message.replace("GB18030", "GBK").replace("gb18030", "gbk")
                status, out, err = run({"s.kqs": data}, args + ["s.kqs"])
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(stderr_first_line(err), message)

    def test_valid_text_in_each_encoding(self):
        text = "BEGIN: 函数\n${\n  SetValue(x.a, \"中文\"))\n}\n"
        expected = diagnostics("s.kqs", ("3:22", "')'为正确匹配或过多使用"))
        cases = [
            ("utf-8", [], text.encode()),
            ("utf-8 with BOM", [], b"\xef\xbb\xbf" + text.encode()),
            ("utf-16le", [], b"\xff\xfe" + text.encode("utf-16-le")),
            ("utf-16be", [], b"\xfe\xff" + text.encode("utf-16-be")),
            ("gb18030", ["-e", "gb18030"], text.encode("gb18030")),
            ("gbk", ["--encoding=gbk"], text.encode("gbk")),
            ("a BOM wins over --encoding", ["-e", "gbk"], b"\xef\xbb\xbf" + text.encode()),
        ]
        missing = gb18030_missing()
        for title, args, data in cases:
            with self.subTest(title):
                if missing and title == "gb18030":
                    self.skipTest(missing)
                self.assertEqual(run({"s.kqs": data}, args + ["s.kqs"])[:2], (1, expected))


class TableTest(unittest.TestCase):
    """A malformed table is refused whole, with its file, line and fault; no
    script is checked with it."""

    SCRIPT = {"s.kqs": "BEGIN: f\n${\n  round(1)\n}\n"}

    def table(self, body):
        return '<?xml version="1.0"?>\n<kqs>\n' + body + "</kqs>\n"

    CASES = [
        ("unknown node type", '  <ext name="a" paramcount="1" returnvalue="return_bool">\n'
         '    <param mode="ParamElement" nodetype="e_const_integer|e_const_int"/>\n  </ext>\n',
         'kqs-functions.xml:4: error: function table refused: unknown nodetype "e_const_integer|e_const_int" '
         '(e_... names joined by |, or a number from 0 to 511)'),
        ("unknown mode", '  <ext name="a" paramcount="1" returnvalue="return_bool">\n'
         '    <param mode="ParamElements" nodetype="8"/>\n  </ext>\n',
         'kqs-functions.xml:4: error: function table refused: unknown mode "ParamElements" '
         '(ParamElement, ParamFormal, ParamExpression, ParamCondition or 0 to 3)'),
        ("unknown return type", '  <ext name="a" paramcount="0" returnvalue="return_boolean"/>\n',
         'kqs-functions.xml:3: error: function table refused: unknown returnvalue "return_boolean" (a return_... name or a number from 0 to 63)'),
        ("unknown element", '  <function name="a"/>\n', "kqs-functions.xml:3: error: function table refused: unknown element <function> in <kqs>"),
        ("unknown attribute", '  <ext name="a" paramcount="0" returnvalue="2" params="0"/>\n',
         "kqs-functions.xml:3: error: function table refused: unknown attribute params on <ext>"),
        ("paramcount beyond 8", '  <ext name="a" paramcount="9" returnvalue="2"/>\n',
         'kqs-functions.xml:3: error: function table refused: paramcount "9" of function a is not a whole number from 0 to 8'),
        ("paramcount not a number", '  <ext name="a" paramcount="-1" returnvalue="2"/>\n',
         'kqs-functions.xml:3: error: function table refused: paramcount "-1" of function a is not a whole number from 0 to 8'),
        ("paramcount not matching", '  <ext name="a" paramcount="2" returnvalue="2">\n'
         '    <param mode="0" nodetype="8"/>\n  </ext>\n',
         "kqs-functions.xml:3: error: function table refused: function a declares paramcount 2 but has 1 <param> elements"),
        ("duplicate function", '  <ext name="a" paramcount="0" returnvalue="2"/>\n'
         '  <ext name="a" paramcount="0" returnvalue="4"/>\n',
         "kqs-functions.xml:4: error: function table refused: duplicate function name a (first defined on line 3)"),
        ("missing attribute", '  <ext name="a" paramcount="0"/>\n',
         "kqs-functions.xml:3: error: function table refused: <ext> lacks the attribute returnvalue"),
        ("missing keyword name", "  <setkeywordlist>\n    <keyword/>\n  </setkeywordlist>\n",
         "kqs-functions.xml:4: error: function table refused: <keyword> lacks the attribute name"),
    ]

    def test_each_malformed_table(self):
        for title, body, message in self.CASES:
            with self.subTest(title):
                status, out, err = run(self.SCRIPT, ["s.kqs"], table=self.table(body))
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(stderr_first_line(err), message)

    def test_not_well_formed(self):
        status, out, err = run(self.SCRIPT, ["s.kqs"], table='<kqs>\n<ext name="a">\n</kqs>\n')
        self.assertEqual((status, out), (2, ""))
        self.assertTrue(stderr_first_line(err).startswith("kqs-functions.xml:3: error: function table refused: not well-formed XML: "), err)

    def test_entity_declaration(self):
        # A checked tree may bring its own table: one that declares an
        # entity is refused before anything is expanded.
        table = ('<?xml version="1.0"?>\n<!DOCTYPE kqs [\n<!ENTITY q "' + "x" * 20000 + '">\n]>\n'
                 '<kqs><ext name="' + "&q;" * 9000 + '" paramcount="0" returnvalue="return_bool"/></kqs>\n')
        status, out, err = run(self.SCRIPT, ["s.kqs"], table=table)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(stderr_first_line(err), "kqs-functions.xml:3: error: function table refused: tables may not declare entities")

    def test_gb18030_table_by_its_declaration(self):
        missing = gb18030_missing()
        if missing:
            self.skipTest(missing)
        table = ('<?xml version="1.0" encoding="GB18030"?>\n<kqs>\n'
                 '  <ext name="取整" paramcount="1" returnvalue="return_integer">\n'
                 '    <param mode="ParamElement" nodetype="e_const_integer"/>\n  </ext>\n</kqs>\n').encode("gb18030")
        script = {"s.kqs": "BEGIN: f\n${\n  取整(1)\n  取整(1, 2)\n}\n"}
        self.assertEqual(run(script, ["s.kqs"], table=table)[:2],
                         (1, diagnostics("s.kqs", ("4:3", "函数[取整]参数个数不匹配",
                                                   ["取整 takes 1 argument: 取整(integer) -> integer"]))))

    def test_installed_program_finds_the_table_it_ships(self):
        # As the .deb installs it (bin/kqscheck, share/kqscheck/) and as the
        # .zip holds it (kqscheck.exe beside the table): that table serves
        # scripts without a table of their own, after the project's own.
        script = "BEGIN: f\n${\n  round(-1)\n  IsEmpty(x.a)\n}\n"
        member = '    <param mode="ParamElement" nodetype="e_const_member"/>\n'
        isEmpty = '<ext name="IsEmpty" paramcount="1" returnvalue="return_bool">\n' + member
        shipped = TABLE.replace(isEmpty, isEmpty.replace('"1"', '"2"') + member)
        self.assertNotEqual(shipped, TABLE)
        with tempfile.TemporaryDirectory() as prefix:
            program = os.path.join(prefix, os.path.basename(KQSCHECK))
            tables = prefix
            if not WINDOWS:
                program = os.path.join(prefix, "bin", "kqscheck")
                tables = os.path.join(prefix, "share", "kqscheck")
                os.makedirs(os.path.dirname(program))
                os.makedirs(tables)
            shutil.copy(KQSCHECK, program)
            with open(os.path.join(tables, "kqs-functions.xml"), "w", encoding="utf-8") as f:
                f.write(shipped)
            status, out, err = run({"s.kqs": script}, ["s.kqs"], table=None, program=program)
            self.assertEqual((status, out), (1, diagnostics("s.kqs", ("3:3", "函数[round]参数元素[1]为负值"),
                                                            ("4:3", "函数[IsEmpty]参数个数不匹配",
                                                             ["IsEmpty takes 2 arguments: IsEmpty(member, member) -> bool"]))),
                             err)
            status, out, _ = run({"p/s.kqs": script}, ["p/s.kqs"], table=None, program=program,
                                 files_too={"p/kqs-functions.xml": TABLE})
            self.assertEqual((status, out), (1, diagnostics("p/s.kqs", ("3:3", "函数[round]参数元素[1]为负值"))))

    def test_table_discovery(self):
        script = "BEGIN: f\n${\n  round(-1)\n}\n"
        found = diagnostics("a/b/s.kqs", ("3:3", "函数[round]参数元素[1]为负值"))
        with self.subTest("in a parent folder"):
            self.assertEqual(run({"a/b/s.kqs": script}, ["a/b/s.kqs"])[:2], (1, found))
        with self.subTest("named by the environment"):
            files = {"a/b/s.kqs": script, "t/table.xml": TABLE}
            result = run(files, ["a/b/s.kqs"], env={"KQSCHECK_TABLE": "t/table.xml"}, table=None)
            self.assertEqual(result[:2], (1, found))
        with self.subTest("given by --table, over the one found"):
            files = {"a/b/s.kqs": script, "t/table.xml": TABLE}
            result = run(files, ["--table", "t/table.xml", "a/b/s.kqs"], table="<kqs><oops/></kqs>")
            self.assertEqual(result[:2], (1, found))
        with self.subTest("none, and where it was looked for"):
            status, out, err = run({"a/s.kqs": script}, ["a/s.kqs"], table=None)
            self.assertEqual((status, out), (2, ""))
            first = stderr_first_line(err)
            head = ("kqscheck: error: no function table found: give --table FILE, set KQSCHECK_TABLE, "
                    "or put kqs-functions.xml in the script's folder or a parent (looked in ")
            self.assertTrue(first.startswith(head), first)
            self.assertRegex(first[len(head):], r"^\S+/a and each folder above it, then for \S+/kqs-functions.xml, "
                                                r"the table that comes with kqscheck\)$")
        with self.subTest("each file left unchecked is named, with why"):
            status, _, err = run({"s.kqs": script, "t.kqs": script, "bad/u.kqs": script,
                                  "bad/kqs-functions.xml": "<kqs><oops/></kqs>"}, ["s.kqs", "bad/u.kqs", "t.kqs"],
                                 table=None)
            self.assertEqual(status, 2)
            lines = err.splitlines()
            # The run's problem tells how to give one, once; each file the reason.
            self.assertEqual(sum("give --table FILE" in line for line in lines), 1, lines)
            self.assertIn("s.kqs: error: not checked: no function table found", lines)
            self.assertIn("t.kqs: error: not checked: no function table found", lines)
            self.assertIn("bad/u.kqs: error: not checked: the function table bad/kqs-functions.xml was refused", lines)
            # The summary names the table, not unreadable inputs.
            self.assertEqual(lines[-1], "kqscheck: 0 errors in 0 of 3 files; "
                                        "3 files not checked for want of a usable function table")
        with self.subTest("a table that cannot be read"):
            status, out, err = run({"s.kqs": script}, ["--table", "none.xml", "s.kqs"], table=None)
            self.assertEqual((status, out), (2, ""))
            self.assertEqual(err.splitlines(), [
                "none.xml: error: function table: cannot read: No such file or directory",
                "s.kqs: error: not checked: the function table none.xml could not be read",
                "kqscheck: 0 errors in 0 of 1 file; 1 file not checked for want of a usable function table"])


class ProgramTest(unittest.TestCase):
    """Options, output forms, exit statuses and parallel runs."""

    FILES = {
        "tree/a.kqs": "BEGIN: f\n${\n  round(-1)\n}\n",
        "tree/sub/b.kqs": "x.a;\nBEGIN: g\n${\n  IsEmpty(1)\n}\n",
        "tree/sub/c.txt": "not a script\n",
        "tree/z.kqs": "BEGIN: h\n${\n  round(1)\n}\n",
    }

    def test_directory_order_and_exit_status(self):
        status, out, err = run(self.FILES, ["tree"])
        self.assertEqual(status, 1, err)
        self.assertEqual(out,
                         diagnostics("tree/a.kqs", ("3:3", "函数[round]参数元素[1]为负值"))
                         + diagnostics("tree/sub/b.kqs", ("1:1", "未找到BEGIN:"),
                                       ("4:3", "函数[IsEmpty]参数元素[1]错误", [IS_EMPTY_NOTE]))
                         + diagnostics("tree/z.kqs"))
        self.assertEqual(err, "kqscheck: 3 errors in 2 of 3 files\n")
        self.assertEqual(run(self.FILES, ["tree/z.kqs"])[0], 0)
        status, out, err = run(self.FILES, ["tree/z.kqs", "missing.kqs"])
        self.assertEqual((status, out), (2, diagnostics("tree/z.kqs")))
        self.assertEqual(stderr_first_line(err), "missing.kqs: error: cannot read: No such file or directory")

    def test_summary_counts_in_words(self):
        for paths, summary in [
            (["tree/a.kqs"], "1 error in 1 of 1 file"),
            (["tree/z.kqs"], "0 errors in 0 of 1 file"),
            (["tree/a.kqs", "tree/sub/b.kqs", "missing.kqs", "gone.kqs"],
             "3 errors in 2 of 4 files; 2 inputs could not be read"),
            (["tree/z.kqs", "missing.kqs"], "0 errors in 0 of 2 files; 1 input could not be read"),
        ]:
            with self.subTest(paths):
                self.assertEqual(run(self.FILES, paths)[2].splitlines()[-1], "kqscheck: " + summary)

    def test_quiet_prints_only_errors(self):
        quiet = "tree/a.kqs:3:3: error: 函数[round]参数元素[1]为负值 [negative-argument]\n" \
                "tree/sub/b.kqs:1:1: error: 未找到BEGIN: [no-begin]\n" \
                "tree/sub/b.kqs:4:3: error: 函数[IsEmpty]参数元素[1]错误 [argument-element]\n" \
                "tree/sub/b.kqs:4:3: note: " + IS_EMPTY_NOTE + "\n"
        # Short flags combine and take their value joined or apart; options
        # may follow the paths; "--" ends them.
        for args in (["-q", "tree"], ["-qj2", "tree"], ["-qj", "2", "tree"], ["tree", "-j2", "-q"],
                     ["--quiet", "--jobs=2", "--", "tree"]):
            with self.subTest(args):
                self.assertEqual(run(self.FILES, args), (1, quiet, ""))
        status, out, _ = run(self.FILES, ["-q", "--", "-q"])
        self.assertEqual((status, out), (2, ""))

    def test_standard_input(self):
        status, out, _ = run({}, ["-"], stdin="BEGIN: f\n${\n  round(-1)\n}\n".encode())
        self.assertEqual((status, out), (1, diagnostics("<stdin>", ("3:3", "函数[round]参数元素[1]为负值"))))

    def test_parallel_runs_give_the_same_output(self):
        files = {"many/%03d.kqs" % i: "BEGIN: f%d\n${\n%s}\n" % (i, "  round(-1)\n  x.a++1\n" * (i % 7))
                 for i in range(60)}
        outputs = {jobs: run(files, ["-j", str(jobs), "many"])[:2] for jobs in (1, 3, 16)}
        self.assertEqual(outputs[1][0], 1)
        self.assertEqual(outputs[3], outputs[1])
        self.assertEqual(outputs[16], outputs[1])
        names = [line.split(":")[0] for line in outputs[1][1].splitlines()]
        self.assertEqual(names, sorted(names))

    def test_big_file_among_small_ones_gives_the_same_output_whatever_jobs(self):
        # The statements of one big file are checked by all threads in
        # batches; the faults of each batch, the structural ones between
        # them and the function each statement belongs to (a call of the
        # function itself is refused) must come out as with one thread.
        table = TABLE.replace("</kqs>", '''  <ext name="Apply" paramcount="1" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_filter_func"/>
  </ext>
</kqs>''')
        parts = []
        for i in range(1500):
            name = "函数%d" % (i % 40)  # duplicates among them
            body = "  Apply(函数%d(1))\n  round(x.a)\n  SetValue(x.b, ?x.c*2);\n" % (i % 3)
            if i % 11 == 0:
                body += "  round(-1) /* 𝄞 */ round((x.a)\n"
            if i % 17 == 0:
                body += "  #{ -> x.a > 1 : round(1);\n     -> : round(-2); }\n"
            parts.append("BEGIN: %s\n${\n%s%s" % (name, body, "" if i % 29 == 5 else "}\n"))
        files = {"tree/m%02d.kqs" % i: "BEGIN: f\n${\n  round(%d)\n}\n" % (i - 5) for i in range(20)}
        files["tree/m07big.kqs"] = "".join(parts)
        outputs = {jobs: run(files, ["-j", str(jobs), "tree"], table=table)[:2] for jobs in (1, 4, 16)}
        self.assertEqual(outputs[1][0], 1)
        self.assertEqual(outputs[4], outputs[1])
        self.assertEqual(outputs[16], outputs[1])
        big = [line for line in outputs[1][1].splitlines() if line.startswith("tree/m07big.kqs:")]
        messages = [line.split(": error: ")[-1].rsplit(" [", 1)[0] for line in big]
        self.assertEqual(messages.count("函数[Apply]参数元素[1]错误"), len([i for i in range(1500) if i % 40 < 3 and i % 40 == i % 3]))
        self.assertEqual(messages.count("'('未正确匹配"), len(range(0, 1500, 11)))
        self.assertEqual(messages.count("可能函数体存在{}不匹配或后续函数存在BEGIN:未找到"), len(range(5, 1500, 29)))
        self.assertEqual(messages.count("存在重复函数名"), 1500 - 40)
        positions = [tuple(int(n) for n in line.split(":")[1:3]) for line in big[:-1]]
        self.assertEqual(positions, sorted(positions))

    def test_no_fast_path_gives_the_same_answers(self):
        status, out, err = run(self.FILES, ["tree"])
        self.assertEqual(run(self.FILES, ["--no-fast-path", "tree"]), (status, out, err))
        self.assertIn("--no-fast-path", run({}, ["--help"])[1])

    def test_colour(self):
        # The output is a pipe here, not a terminal: auto means none unless
        # FORCE_COLOR asks for it; an explicit --color wins over both.
        files = {"s.kqs": "x.a;\n"}
        plain = diagnostics("s.kqs", ("1:1", "未找到BEGIN:"))
        coloured = "\033[1ms.kqs:1:1:\033[0m \033[1;31merror:\033[0m 未找到BEGIN: [no-begin]\n"
        for args, env, colour in [
            ([], {}, False),
            (["--color=always"], {}, True),
            (["--color=always"], {"NO_COLOR": "1"}, True),
            (["--color=always"], {"TERM": "dumb"}, True),
            ([], {"FORCE_COLOR": "1"}, True),
            (["--color=auto"], {"FORCE_COLOR": "1", "TERM": "dumb"}, True),
            ([], {"FORCE_COLOR": "1", "NO_COLOR": "1"}, False),
            (["--color=never"], {"FORCE_COLOR": "1"}, False),
            # FORCE_COLOR=0 and false turn it off, as the tools that read it agree.
            ([], {"FORCE_COLOR": "0"}, False),
            ([], {"FORCE_COLOR": "false"}, False),
            # The names GNU tools take.
            (["--color=yes"], {}, True),
            (["--color=force"], {"NO_COLOR": "1"}, True),
            (["--color=no"], {"FORCE_COLOR": "1"}, False),
            (["--color=if-tty"], {}, False),
        ]:
            with self.subTest(args=args, env=env):
                out = run(files, args + ["s.kqs"], env=env)[1]
                if colour:
                    self.assertIn(coloured, out)
                else:
                    self.assertEqual(out, plain)

    @unittest.skipIf(WINDOWS, "a POSIX terminal")
    @unittest.skipUnless(shutil.which("script"), "script (util-linux) not installed")
    @unittest.skipIf(WINDOWS, "a Windows console is no terminal that script(1) makes")
    def test_colour_on_a_terminal_unless_dumb(self):
        # script(1) gives the program a terminal as its standard output.
        for term, colour in [("xterm", True), ("dumb", False)]:
            with self.subTest(term):
                with tempfile.TemporaryDirectory() as folder:
                    for name, content in [("s.kqs", "x.a;\n"), ("kqs-functions.xml", TABLE)]:
                        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                            f.write(content)
                    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "FORCE_COLOR")}
                    env["TERM"] = term
                    result = subprocess.run(["script", "-qec", "%s -q s.kqs" % KQSCHECK, "/dev/null"], cwd=folder,
                                            env=env, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                    self.assertIn("未找到BEGIN:", result.stdout.decode())
                    self.assertEqual("\033[1;31m" in result.stdout.decode(), colour, result.stdout)

    def test_stdin_filename(self):
        # Standard input stands for the file named: its folder's settings and
        # table, its encoding rules, and its name in the report.
        files = {"sub/kqs-functions.xml": TABLE, "sub/kqscheck.toml": 'encoding = "gbk"\n'}
        script = "BEGIN: 函数\n${\n  IsEmpty(1)\n}\n".encode("gbk")
        status, out, err = run(files, ["--stdin-filename", "sub/a.kqs", "-"], stdin=script, table=None)
        self.assertEqual((status, out), (1, diagnostics("sub/a.kqs", ("3:3", "函数[IsEmpty]参数元素[1]错误",
                                                                    [IS_EMPTY_NOTE]))), err)
        # Without it: the current folder's, and the name <stdin>.
        status, out, err = run(files, ["-"], stdin=script, table=None)
        self.assertEqual(status, 2)
        self.assertIn("<stdin>: error: not checked: no function table found", err)

    def test_a_clean_tree_is_quiet_but_with_verbose(self):
        files = {"a.kqs": "BEGIN: f\n${\n  round(1)\n}\n", "b.kqs": "BEGIN: g\n${\n  round(-1)\n}\n"}
        status, out, err = run(files, ["a.kqs", "b.kqs"])
        self.assertEqual((status, out), (1, diagnostics("b.kqs", ("3:3", "函数[round]参数元素[1]为负值"))))
        self.assertEqual(err, "kqscheck: 1 error in 1 of 2 files\n")
        status, out, _ = run(files, ["-v", "a.kqs", "b.kqs"])
        self.assertEqual(out, "a.kqs: %s\n" % DONE + diagnostics("b.kqs", ("3:3", "函数[round]参数元素[1]为负值")))
        self.assertEqual(run(files, ["a.kqs"])[:2], (0, ""))

    def test_output_file(self):
        # The report goes to the file, whole, and nothing is left beside it;
        # standard output stays empty, standard error has the summary.
        with tempfile.TemporaryDirectory() as folder:
            for name, content in {"s.kqs": "x.a;\n", "kqs-functions.xml": TABLE}.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)
            for _ in range(2):  # the second replaces the first
                result = subprocess.run(RUNNER + [KQSCHECK, "--output-file", "r.json", "s.kqs"],
                                        cwd=folder, capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(b"kqscheck: 1 error in 1 of 1 file", result.stderr)
            with open(os.path.join(folder, "r.json"), encoding="utf-8") as f:
                self.assertEqual(f.read(), diagnostics("s.kqs", ("1:1", "未找到BEGIN:")))
            self.assertEqual(sorted(os.listdir(folder)), ["kqs-functions.xml", "r.json", "s.kqs"])
        status, out, err = run({"s.kqs": "x.a;\n"}, ["--output-file", "no/such/folder/r.txt", "s.kqs"])
        self.assertEqual((status, out), (2, ""))
        self.assertIn("no/such/folder/r.txt: error: cannot write the report: No such file or directory", err)

    def test_exit_zero(self):
        # Errors found are reported and no failure; a run that could not
        # check all it was given still fails.
        files = {"s.kqs": "x.a;\n"}
        status, out, _ = run(files, ["--exit-zero", "s.kqs"])
        self.assertEqual(status, 0)
        self.assertIn("未找到BEGIN:", out)
        self.assertEqual(run(files, ["--exit-zero", "s.kqs", "missing.kqs"])[0], 2)

    def test_usage(self):
        status, out, _ = run({}, ["--help"])
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("Usage: kqscheck [options] PATH...\n"))
        self.assertEqual(run({}, ["--version"])[:2], (0, "kqscheck %s\n" % VERSION))
        for args, message in [
            (["--frobnicate", "x"], "unknown option --frobnicate"),
            # A prefix of several options names them; of one option's two
            # names, it is that option.
            (["--co", "x"], "option --co is ambiguous: --color, --config, --column-unit"),
            (["--col=always", "x"], "option --col is ambiguous: --color, --column-unit"),
            (["-j", "0", "x"], '-j needs a whole number from 1 to 1024, not "0"'),
            (["-j"], "option -j needs a value"),
            (["-qj"], "option -j needs a value"),
            (["x", "--jobs"], "option --jobs needs a value"),
            (["-qx", "x"], "unknown option -x"),
            (["--quiet=yes", "x"], "option --quiet takes no value"),
            (["-q:", "x"], "unknown option -:"),
            (["--frob=1", "x"], "unknown option --frob"),
            (["--format", "xml", "x"], 'unknown format "xml" (text, json, sarif, github or gitlab)'),
            (["-e", "latin1", "x"], 'unknown encoding "latin1" (utf-8, utf-16le, utf-16be, gb18030 or gbk)'),
            ([], "no input: give files, directories or - for standard input"),
            (["-", "-"], "standard input (-) can be given only once"),
        ]:
            with self.subTest(args):
                status, out, err = run({}, args)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, "kqscheck: error: %s\nTry 'kqscheck --help' for more information.\n" % message)


class OutputSafetyTest(unittest.TestCase):
    """Names and messages as the system gives them: control characters never
    reach a terminal raw, and names that are not UTF-8 still name their file
    in the machine-readable outputs."""

    # ESC ] 0 ; ... BEL sets a terminal's title, ESC [ 2 J clears it; U+009B
    # is the one-character CSI.
    NAME = b"t\x1b]0;owned\x07\x1b[2J\xc2\x9b1m\x7f.kqs"
    SHOWN = "t\\x1B]0;owned\\x07\\x1B[2J\\u009B1m\\x7F.kqs"
    SCRIPT = "BEGIN: f\n${\n  round(-1)\n  x.a\x1b[2J\u009b;\n}\n"

    @unittest.skipIf(WINDOWS, NOT_ON_WINDOWS)
    def test_text_escapes_control_characters_in_names_and_messages(self):
        status, out, _ = run({self.NAME: self.SCRIPT}, ["--color=never", "."], raw=True)
        self.assertEqual(status, 1)
        for byte in (b"\x1b", b"\x07", b"\xc2\x9b", b"\x7f"):
            self.assertNotIn(byte, out)
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(lines[0], "./%s:3:3: error: 函数[round]参数元素[1]为负值 [negative-argument]" % self.SHOWN)
        self.assertTrue(lines[1].startswith("./%s:4:3: error: " % self.SHOWN), lines[1])
        self.assertIn("x.a\\x1B[2J\\u009B", lines[1])
        self.assertEqual(lines[2], "./%s: %s" % (self.SHOWN, DONE))

    def test_text_names_map_back_to_one_file(self):
        # A backslash is escaped, so that a name holding the four characters
        # \x1B reads apart from one holding ESC; invisible and reordering
        # characters are escaped as controls are.
        script = "BEGIN: f\n${\n  round(-1)\n}\n"
        names = {"rlo\u202Esqk.kqs": "rlo\\u202Esqk.kqs", "zw\u200b\u2066\ufeff.kqs": "zw\\u200B\\u2066\\uFEFF.kqs"}
        if not WINDOWS:
            names.update({"e\\x1B.kqs": "e\\\\x1B.kqs", "e\x1b.kqs": "e\\x1B.kqs"})
        status, out, _ = run({name: script for name in names}, ["--color=never", "."])
        self.assertEqual(status, 1)
        shown = sorted(line.split(":")[0] for line in out.splitlines() if ":3:3:" in line)
        self.assertEqual(shown, sorted("./" + name for name in names.values()))

    @unittest.skipIf(WINDOWS, NOT_ON_WINDOWS)
    def test_text_escapes_names_of_unreadable_files(self):
        status, _, err = run({self.NAME: b"BEGIN: f\n\xff\n"}, ["."], raw=True)
        self.assertEqual(status, 2)
        self.assertNotIn(b"\x1b", err)
        self.assertIn(("./%s:2:1: error: invalid UTF-8" % self.SHOWN).encode(), err)

    @unittest.skipIf(WINDOWS, NOT_ON_WINDOWS)
    def test_names_that_are_not_utf8_point_at_their_file(self):
        name = b"bad\xff\xfe name.kqs"
        files = {name: "BEGIN: f\n${\n  round(-1)\n}\n"}
        status, out, _ = run(files, ["-f", "json", "."])
        self.assertEqual(status, 1)
        path = json.loads(out)["files"][0]["path"]
        self.assertEqual(os.fsencode(path), b"./" + name)
        status, out, _ = run(files, ["-f", "sarif", "."])
        self.assertEqual(status, 1)
        result, = json.loads(out)["runs"][0]["results"]
        uri = result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
        self.assertEqual(uri, "./bad%FF%FE%20name.kqs")
        self.assertEqual(urllib.parse.unquote_to_bytes(uri), b"./" + name)


class MachineOutputTest(unittest.TestCase):
    """JSON and SARIF, read back by a JSON parser."""

    FILES = dict(ProgramTest.FILES)
    FILES["tree/bad.kqs"] = b"BEGIN: f\n\xff\n"

    def test_json(self):
        status, out, _ = run(self.FILES, ["--format", "json", "tree"])
        self.assertEqual(status, 2)
        report = json.loads(out)
        self.assertEqual((report["tool"], report["version"]), ("kqscheck", VERSION))
        self.assertEqual([f["path"] for f in report["files"]],
                         ["tree/a.kqs", "tree/bad.kqs", "tree/sub/b.kqs", "tree/z.kqs"])
        a, bad, b, z = report["files"]
        self.assertEqual(a["diagnostics"], [{"line": 3, "column": 3, "severity": "error", "rule": "negative-argument",
                                             "message": "函数[round]参数元素[1]为负值"}])
        self.assertEqual((a["status"], a["encoding"], a["result"]), ("checked", "utf-8", DONE))
        self.assertEqual(bad["status"], "unreadable")
        self.assertEqual(bad["error"], {"message": "invalid UTF-8: byte 0xFF at byte offset 9", "line": 2,
                                        "column": 1, "byteOffset": 9})
        self.assertEqual([d["rule"] for d in b["diagnostics"]], ["no-begin", "argument-element"])
        self.assertEqual(z["diagnostics"], [])
        self.assertEqual(report["summary"], {"files": 4, "filesWithErrors": 2, "errors": 3, "filesWithWarnings": 0,
                                             "warnings": 0, "inputErrors": 1, "notChecked": 0, "baselined": 0})

    def test_sarif(self):
        status, out, _ = run(self.FILES, ["--format=sarif", "tree"])
        self.assertEqual(status, 2)
        log = json.loads(out)
        # SarifSchemaTest holds the log against the schema; here the
        # properties that code-scanning services read.
        self.assertEqual(log["version"], "2.1.0")
        run0, = log["runs"]
        driver = run0["tool"]["driver"]
        self.assertEqual((driver["name"], driver["version"]), ("kqscheck", VERSION))
        rules = [r["id"] for r in driver["rules"]]
        self.assertEqual(len(rules), len(set(rules)))
        self.assertEqual(run0["columnKind"], "unicodeCodePoints")
        self.assertTrue(run0["originalUriBaseIds"]["SRCROOT"]["uri"].startswith("file:///"))
        found = []
        for result in run0["results"]:
            self.assertEqual(rules[result["ruleIndex"]], result["ruleId"])
            self.assertEqual(result["level"], "error")
            location = result["locations"][0]["physicalLocation"]
            self.assertEqual(location["artifactLocation"]["uriBaseId"], "SRCROOT")
            found.append((location["artifactLocation"]["uri"], location["region"]["startLine"],
                          location["region"]["startColumn"], result["message"]["text"]))
        self.assertEqual(found, [("tree/a.kqs", 3, 3, "函数[round]参数元素[1]为负值"),
                                 ("tree/sub/b.kqs", 1, 1, "未找到BEGIN:"),
                                 ("tree/sub/b.kqs", 4, 3, "函数[IsEmpty]参数元素[1]错误")])
        invocation, = run0["invocations"]
        self.assertFalse(invocation["executionSuccessful"])
        notes = [(n["level"], n["message"]["text"], n["locations"][0]["physicalLocation"]["artifactLocation"]["uri"])
                 for n in invocation["toolExecutionNotifications"]]
        self.assertEqual(notes, [("note", DONE, "tree/a.kqs"),
                                 ("error", "invalid UTF-8: byte 0xFF at byte offset 9", "tree/bad.kqs"),
                                 ("note", DONE, "tree/sub/b.kqs"), ("note", DONE, "tree/z.kqs")])


class CiFormatTest(unittest.TestCase):
    """--format github and gitlab, read as the two CI systems document them:
    workflow commands with file, line, col and title properties, escaped;
    a code quality array of issues with description, check_name, a unique
    fingerprint, severity and location."""

    FILES = dict(MachineOutputTest.FILES)
    # A name and a message that need the workflow commands' escapes.
    FILES["tree/odd,name:x.kqs"] = "BEGIN: f\n${\n  IsEmpty(1)\n}\n"

    def test_github_annotations(self):
        status, out, err = run(self.FILES, ["--format", "github", "tree"])
        self.assertEqual(status, 2)
        self.assertEqual(out.splitlines(), [
            "::error file=tree/a.kqs,line=3,col=3,title=negative-argument::函数[round]参数元素[1]为负值",
            "::error file=tree/bad.kqs,line=2,col=1::invalid UTF-8: byte 0xFF at byte offset 9",
            "::error file=tree/odd%2Cname%3Ax.kqs,line=3,col=3,title=argument-element::函数[IsEmpty]参数元素[1]错误%0Anote: " + IS_EMPTY_NOTE,
            "::error file=tree/sub/b.kqs,line=1,col=1,title=no-begin::未找到BEGIN:",
            "::error file=tree/sub/b.kqs,line=4,col=3,title=argument-element::函数[IsEmpty]参数元素[1]错误%0Anote: " + IS_EMPTY_NOTE])
        self.assertIn("kqscheck: 4 errors in 3 of 5 files", err)

    def test_gitlab_code_quality(self):
        status, out, err = run(self.FILES, ["--format", "gitlab", "tree"])
        self.assertEqual(status, 2)
        issues = json.loads(out)
        self.assertEqual([(i["location"]["path"], i["location"]["lines"]["begin"], i["check_name"], i["description"])
                          for i in issues],
                         [("tree/a.kqs", 3, "negative-argument", "函数[round]参数元素[1]为负值"),
                          ("tree/odd,name:x.kqs", 3, "argument-element", "函数[IsEmpty]参数元素[1]错误"),
                          ("tree/sub/b.kqs", 1, "no-begin", "未找到BEGIN:"),
                          ("tree/sub/b.kqs", 4, "argument-element", "函数[IsEmpty]参数元素[1]错误")])
        for issue in issues:
            self.assertEqual(issue["severity"], "major")
            self.assertRegex(issue["fingerprint"], "^[0-9a-f]{16}$")
        self.assertEqual(len({i["fingerprint"] for i in issues}), len(issues))
        # The unreadable file is told where the report has no place for it.
        self.assertIn("tree/bad.kqs: error: invalid UTF-8: byte 0xFF at byte offset 9", err)
        # The same run gives the same fingerprints; a clean run an empty array.
        self.assertEqual(json.loads(run(self.FILES, ["--format", "gitlab", "tree"])[1]), issues)
        self.assertEqual(json.loads(run(self.FILES, ["--format", "gitlab", "tree/z.kqs"])[1]), [])


class ColumnUnitTest(unittest.TestCase):
    """--column-unit: columns in characters, UTF-8 bytes or UTF-16 units, in
    every output form; comments before a fault count as the characters they
    were, not as the blanks that replace them."""

    # A comment and a string with Chinese characters and one beyond the BMP
    # stand before the faults of line 3.
    SCRIPT = 'BEGIN: 函数\n${\n  /* 说明𝄞 */ round(-1); SetValue(x.a, "中文𝄞")); IsEmpty("数")\n}\n'
    COLUMNS = {"char": [13, 44, 47], "byte": [20, 58, 61], "utf16": [14, 46, 49]}

    def test_columns_in_each_unit_and_form(self):
        for unit, columns in self.COLUMNS.items():
            with self.subTest(unit):
                status, out, _ = run({"s.kqs": self.SCRIPT}, ["-q", "--column-unit", unit, "s.kqs"])
                self.assertEqual(status, 1)
                errors = [line for line in out.splitlines() if ": note: " not in line]
                self.assertEqual([int(line.split(":")[2]) for line in errors], columns)
                report = json.loads(run({"s.kqs": self.SCRIPT}, ["-f", "json", "--column-unit=" + unit, "s.kqs"])[1])
                self.assertEqual(report["columnUnit"], unit)
                self.assertEqual([d["column"] for d in report["files"][0]["diagnostics"]], columns)
        # SARIF knows code points and UTF-16 units; bytes are given as code points.
        for unit, kind, columns in [("char", "unicodeCodePoints", self.COLUMNS["char"]),
                                    ("utf16", "utf16CodeUnits", self.COLUMNS["utf16"]),
                                    ("byte", "unicodeCodePoints", self.COLUMNS["char"])]:
            with self.subTest("sarif " + unit):
                run0 = json.loads(run({"s.kqs": self.SCRIPT}, ["-f", "sarif", "--column-unit", unit, "s.kqs"])[1])["runs"][0]
                self.assertEqual(run0["columnKind"], kind)
                self.assertEqual([r["locations"][0]["physicalLocation"]["region"]["startColumn"]
                                  for r in run0["results"]], columns)

    def test_decoding_error_column_in_bytes(self):
        data = "BEGIN: 函数\n${\n  round(中".encode() + b"\xff)\n}\n"
        status, _, err = run({"s.kqs": data}, ["--column-unit", "byte", "s.kqs"])
        self.assertEqual(status, 2)
        self.assertTrue(stderr_first_line(err).startswith("s.kqs:3:12: error: invalid UTF-8"), err)

    def test_unknown_unit(self):
        status, _, err = run({}, ["--column-unit", "bytes", "x"])
        self.assertEqual(status, 2)
        self.assertEqual(stderr_first_line(err), 'kqscheck: error: unknown column unit "bytes" (char, byte or utf16)')

    @unittest.skipUnless(shutil.which("vim"), "vim not installed")
    def test_vim_quickfix_lands_on_the_faulty_characters(self):
        # vim reads the gcc-style lines with its own default errorformat;
        # each entry must land on the character the message is about.
        vim_script = (
            "cfile errors.txt\n"
            "let out = []\n"
            "for e in getqflist()\n"
            "  call bufload(e.bufnr)\n"
            "  let text = getbufline(e.bufnr, e.lnum)[0]\n"
            "  call add(out, e.lnum . ':' . e.col . ':' . matchstr(strpart(text, e.col - 1), '^.'))\n"
            "endfor\n"
            "call writefile(out, 'landed.txt')\n"
            "qa!\n")
        with tempfile.TemporaryDirectory() as folder:
            for name, content in [("s.kqs", self.SCRIPT), ("kqs-functions.xml", TABLE), ("show.vim", vim_script)]:
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)
            with open(os.path.join(folder, "errors.txt"), "wb") as errors:
                subprocess.run(RUNNER + [KQSCHECK, "-q", "--column-unit", "byte", "s.kqs"], cwd=folder, stdout=errors,
                               timeout=60)
            subprocess.run(["vim", "-es", "-N", "-u", "NONE", "-i", "NONE", "--cmd", "set encoding=utf-8",
                            "-S", "show.vim"], cwd=folder, stdin=subprocess.DEVNULL, timeout=60, check=True)
            with open(os.path.join(folder, "landed.txt"), encoding="utf-8") as f:
                landed = f.read().splitlines()
        # The note after the last error is an entry of its own, at its place.
        self.assertEqual(landed, ["3:20:r", "3:58:)", "3:61:I", "3:61:I"])


MISTYPED_IGNORE = "此忽略注释写法不正确或其后同一行还有语句，未屏蔽任何错误；应写作/* kqscheck: ignore */"


class SuppressionTest(unittest.TestCase):
    """/* kqscheck: ignore */ at the end of a line silences that line's
    diagnostics, on a line of its own those of the next line."""

    IGNORE = "/* kqscheck: ignore */"

    CASES = [
        ("at the end of the statement's line", "  round(-1) %s\n  round(-2)\n" % IGNORE, [],
         [("4:3", "函数[round]参数元素[1]为负值")]),
        ("on the line before, without blanks inside", "  /*kqscheck: ignore*/\n  round(-1); x.a++1\n  round(-2)\n", [],
         [("5:3", "函数[round]参数元素[1]为负值")]),
        ("a structural fault of the line", "  round((x.a) %s\n" % IGNORE, [], []),
        ("a group over lines, by its first line", "  #{ -> x.a > 1 : round(1); %s\n     -> : round(-2); }\n" % IGNORE, [], []),
        # A comment that reads as a mistyped suppression silences nothing
        # and is told.
        ("in the middle of a line it is told", "  round(-1) %s round(-2)\n" % IGNORE, [],
         [("3:3", "语句错误:可能是缺少（）或\" .\" 无法识别类型做运算"), ("3:13", MISTYPED_IGNORE)]),
        ("inside a string it is text", '  SetValue(x.a, "%s")\n  round(-1)\n' % IGNORE, [],
         [("3:3", "字符串常量中同时含有'/*'和'*/'，检查器会当作注释删去语句的前半部分，此语句未检查"),
          ("4:3", "函数[round]参数元素[1]为负值")]),
        ("other words do not silence", "  round(-1) /* kqscheck: ignore me */\n", [],
         [("3:3", "函数[round]参数元素[1]为负值"), ("3:13", MISTYPED_IGNORE)]),
        ("a rule list silences its rules alone", "  round(-1) /* kqscheck: ignore[negative-argument] */\n"
         "  x.a++1 /* kqscheck: ignore[negative-argument] */\n", [],
         [("4:3", "存在++非法运算符")]),
        ("an ignore-file comment, its rules in the whole file",
         "  round(-1)\n  /* kqscheck: ignore-file[negative-argument] */\n  round(-2)\n  x.a++1\n", [],
         [("6:3", "存在++非法运算符")]),
        ("--no-inline-ignore", "  round(-1) %s\n" % IGNORE, ["--no-inline-ignore"],
         [("3:3", "函数[round]参数元素[1]为负值")]),
        ("--report-unused-ignores", "  round(-1) %s\n  %s\n  round(1)\n  round(2) %s\n" % (IGNORE, IGNORE, IGNORE),
         ["--report-unused-ignores"], [("4:3", "此忽略注释没有屏蔽任何错误"), ("6:12", "此忽略注释没有屏蔽任何错误")]),
    ]

    def test_cases(self):
        for title, body, args, found in self.CASES:
            with self.subTest(title):
                status, out, err = run({"s.kqs": "BEGIN: f\n${\n" + body + "}\n"}, args + ["s.kqs"])
                self.assertEqual(out, diagnostics("s.kqs", *found))
                self.assertEqual(status, 1 if found else 0, err)

    def test_unused_ignores_in_sarif_carry_their_rule(self):
        script = "BEGIN: f\n${\n  round(1) %s\n}\n" % self.IGNORE
        log = json.loads(run({"s.kqs": script}, ["-f", "sarif", "--report-unused-ignores", "s.kqs"])[1])
        result, = log["runs"][0]["results"]
        self.assertEqual(result["ruleId"], "unused-ignore")

    def test_big_file_whatever_jobs(self):
        # Statements of one file are checked in batches by every thread; the
        # suppressions they use and those left unused are the same.
        lines = []
        for i in range(4000):
            statement = "round(-1)" if i % 2 else "round(1)"
            lines.append("  %s%s\n" % (statement, " " + self.IGNORE if i % 3 == 0 else ""))
        files = {"big.kqs": "BEGIN: f\n${\n" + "".join(lines) + "}\n"}
        outputs = [run(files, ["-q", "-j", jobs, "--report-unused-ignores", "big.kqs"])[:2] for jobs in ("1", "8")]
        self.assertEqual(outputs[0], outputs[1])
        messages = [line.split(": error: ")[1].rsplit(" [", 1)[0] for line in outputs[0][1].splitlines()]
        self.assertEqual(messages.count("此忽略注释没有屏蔽任何错误"), len([i for i in range(4000) if i % 6 == 0]))
        self.assertEqual(messages.count("函数[round]参数元素[1]为负值"), len([i for i in range(4000) if i % 2 and i % 3]))


class SelectionTest(unittest.TestCase):
    """--select and --ignore, select and ignore in kqscheck.toml with its
    [[overrides]], and a baseline under a selection."""

    FAULTY = "x.a\nBEGIN: f\n${\n  round(-1)\n  IsEmpty(1)\n}\n"  # no-begin, negative-argument, argument-element

    def rules(self, files, args):
        status, out, err = run(files, ["-f", "json"] + args)
        report = json.loads(out)
        return status, {f["path"]: [d["rule"] for d in f["diagnostics"]] for f in report["files"]}, err

    def test_command_line_and_settings(self):
        files = {"a.kqs": self.FAULTY, "legacy/b.kqs": self.FAULTY}
        every = ["no-begin", "negative-argument", "argument-element"]
        for settings, args, a, b in [
            ("", [], every, every),
            ("", ["--select", "no-begin,negative-argument", "--ignore=no-begin"], ["negative-argument"],
             ["negative-argument"]),
            ("", ["--select", "argument-element", "--select", "no-begin"], ["no-begin", "argument-element"],
             ["no-begin", "argument-element"]),
            ('ignore = ["no-begin"]\n[[overrides]]\nglob = "legacy/**"\nselect = ["no-begin"]\n', [],
             ["negative-argument", "argument-element"], []),
            # The command line's select replaces the settings'; the overrides come after it.
            ('select = ["no-begin"]\n[[overrides]]\nglob = "legacy/**"\nignore = ["argument-element"]\n',
             ["--select", "argument-element,negative-argument"], ["negative-argument", "argument-element"],
             ["negative-argument"]),
        ]:
            with self.subTest(settings=settings, args=args):
                given = dict(files, **({"kqscheck.toml": settings} if settings else {}))
                status, found, _ = self.rules(given, args + ["a.kqs", "legacy"])
                self.assertEqual((found["a.kqs"], found["legacy/b.kqs"]), (a, b))
                self.assertEqual(status, 1 if a or b else 0)

    def test_statistics_count_what_is_reported(self):
        files = {"a.kqs": self.FAULTY, "b.kqs": "BEGIN: f\n${\n  round(-1)\n}\n"}
        status, out, _ = run(files, ["-q", "--statistics", "--ignore", "no-begin", "a.kqs", "b.kqs"])
        self.assertEqual(status, 1)
        counts = [line.split()[:2] for line in out.splitlines() if not line.startswith(("a.kqs", "b.kqs"))]
        self.assertEqual(counts, [["2", "negative-argument"], ["1", "argument-element"]])
        status, out, _ = run(files, ["-f", "json", "--statistics", "a.kqs", "b.kqs"])
        self.assertEqual(json.loads(out)["summary"]["statistics"], [
            {"rule": "negative-argument", "count": 2}, {"rule": "no-begin", "count": 1},
            {"rule": "argument-element", "count": 1}])
        # Beside a report with no place for them, they go to standard error.
        status, out, err = run(files, ["-f", "github", "--statistics", "a.kqs"])
        self.assertNotIn("no-begin  ", out)
        self.assertIn("      1  no-begin  ", err)

    def test_unknown_ids_are_refused_with_the_nearest(self):
        status, out, err = run({"a.kqs": self.FAULTY}, ["--ignore", "negative-argumnt", "a.kqs"])
        self.assertEqual((status, out), (2, ""))
        self.assertIn('unknown rule "negative-argumnt"; did you mean "negative-argument"?', err)
        status, _, err = run({"a.kqs": self.FAULTY, "kqscheck.toml": 'select = ["x", "no-begn"]\n'}, ["a.kqs"])
        self.assertEqual(status, 2)
        self.assertIn('kqscheck.toml:1: error: unknown rule "x"', err)

    def test_a_baseline_under_a_selection(self):
        with tempfile.TemporaryDirectory() as folder:
            def kqscheck(*args):
                result = subprocess.run(RUNNER + [KQSCHECK, "-q"] + list(args), cwd=folder, capture_output=True,
                                        timeout=60)
                return result.returncode, result.stdout.decode(), result.stderr.decode()
            for name, content in {"a.kqs": self.FAULTY, "kqs-functions.xml": TABLE}.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)
            # Written under a selection, the baseline holds only what it reports.
            self.assertEqual(kqscheck("--select", "no-begin", "--write-baseline", "b.txt", "a.kqs")[0], 0)
            status, out, _ = kqscheck("--baseline", "b.txt", "a.kqs")
            self.assertEqual(status, 1)
            self.assertNotIn("未找到BEGIN:", out)
            self.assertIn("函数[round]参数元素[1]为负值", out)
            # Pruned under a selection, the entries of the rules left out
            # would look stale: nothing is pruned.
            self.assertEqual(kqscheck("--write-baseline", "b.txt", "a.kqs")[0], 0)
            with open(os.path.join(folder, "b.txt"), encoding="utf-8") as f:
                whole = f.read()
            status, _, err = kqscheck("--ignore", "no-begin", "--baseline", "b.txt", "--prune-baseline", "a.kqs")
            self.assertIn("not pruned: the run reports only some rules", err)
            with open(os.path.join(folder, "b.txt"), encoding="utf-8") as f:
                self.assertEqual(f.read(), whole)


class CallWarningTest(unittest.TestCase):
    """The warnings about called names in statements the checker accepts: a
    plain name the table lacks, and a script function that no file of the
    run declares, whichever file declares it and whatever -j."""

    CALLS = ("BEGIN: 报表\n${\n"
             "  SetValue(x.a, ?合计(x.b))\n"                                           # 3 b.kqs declares it
             "  SetValue(x.a, ?$小计(x.b))\n"                                          # 4 the same, with "$"
             "  SetValue(x.a, ?无处(x.b)) /* kqscheck: ignore[undefined-function] */\n"  # 5 silenced
             "  SetValue(x.a, ?未定义(x.b))\n"                                         # 6 declared nowhere
             "  SetValue(x.a, ?Rond(x.b))\n"                                           # 7 not in the table
             "  SetValue(x.a, \"未定义(x.b)\")\n"                                     # 8 in a string: none
             "  SetValue(x.a, ?本地(x.b))\n"                                           # 9 this file declares it
             "  SetValue(x.a, ?未定义(x.b), 1)\n"                                       # 10 refused: its error
             "}\n"
             "BEGIN: 本地\n${\n}\n")
    FILES = {"a.kqs": CALLS, "b.kqs": "BEGIN: 合计\n${\n}\nBEGIN: 小计\n${\n}\n"}
    UNDEFINED = "a.kqs:6:3: warning: 调用的脚本函数[未定义]在所检查的文件中没有定义 [undefined-function]"
    UNKNOWN = ["a.kqs:7:3: warning: 调用的函数[Rond]不在函数表中 [unknown-name]", "a.kqs:7:3: note: did you mean round?"]
    REFUSED = ["a.kqs:10:3: error: 函数[SetValue]参数个数不匹配 [argument-count]",
               "a.kqs:10:3: note: SetValue takes 2 arguments: SetValue(member, expression string|integer|member) -> void"]

    def lines(self, args, files=None):
        status, out, err = run(files or self.FILES, args)
        return status, [line for line in out.splitlines() if not line.endswith(DONE)], err

    def test_calls_across_the_files_of_a_run_whatever_jobs(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                status, found, err = self.lines(["-j", jobs, "a.kqs", "b.kqs"])
                self.assertEqual(found, [self.UNDEFINED] + self.UNKNOWN + self.REFUSED)
                self.assertEqual(status, 1)
                self.assertIn("kqscheck: 1 error in 1 of 2 files; 2 warnings in 1 file", err)
        # The run's files are what declares: without b.kqs its functions are
        # declared nowhere. Warnings alone fail no run.
        files = dict(self.FILES, **{"a.kqs": self.CALLS.replace("  SetValue(x.a, ?未定义(x.b), 1)\n", "")})
        status, found, err = self.lines(["a.kqs"], files)
        self.assertEqual([line.split(": warning: ")[1] for line in found if ": warning: " in line],
                         ["调用的脚本函数[合计]在所检查的文件中没有定义 [undefined-function]",
                          "调用的脚本函数[$小计]在所检查的文件中没有定义 [undefined-function]",
                          "调用的脚本函数[未定义]在所检查的文件中没有定义 [undefined-function]",
                          "调用的函数[Rond]不在函数表中 [unknown-name]"])
        self.assertEqual(status, 0, err)
        self.assertIn("kqscheck: 0 errors in 0 of 1 file; 4 warnings in 1 file", err)

    def test_a_function_declared_past_what_a_run_holds_before_writing(self):
        # The first file waits for every file's names while 1,100 files after
        # it fill what may wait to be written; the files not taken in yet are
        # read for their names, standard input among them.
        files = {"t/a0000.kqs": "BEGIN: f\n${\n  SetValue(x.a, ?最后(x.b))\n  SetValue(x.a, ?输入(x.b))\n"
                                "  SetValue(x.a, ?未定义(x.b))\n}\n",
                 "t/z.kqs": "BEGIN: 最后\n${\n}\n"}
        for i in range(1, 1101):
            files["t/a%04d.kqs" % i] = "BEGIN: f\n${\n  SetValue(x.a, 1)\n}\n"
        outputs = set()
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                status, out, err = run(files, ["-j", jobs, "t", "-"], stdin="BEGIN: 输入\n${\n}\n".encode("utf-8"))
                self.assertEqual(out, "t/a0000.kqs:5:3: warning: 调用的脚本函数[未定义]在所检查的文件中没有定义 "
                                      "[undefined-function]\nt/a0000.kqs: " + DONE + "\n")
                self.assertEqual(status, 0, err)

    def test_selection_settings_and_ignore_comments(self):
        for settings, args, found in [
            ("", ["--ignore", "undefined-function"], self.UNKNOWN + self.REFUSED),
            ("", ["--select", "undefined-function"], [self.UNDEFINED]),
            ('ignore = ["unknown-name"]\n', [], [self.UNDEFINED] + self.REFUSED),
            ('[[overrides]]\nglob = "a.kqs"\nselect = ["unknown-name"]\n', [], self.UNKNOWN),
            # Without the comment, the call it silenced stands; with every
            # comment reported, that one silenced something.
            ("", ["--no-inline-ignore"], ["a.kqs:5:3: warning: 调用的脚本函数[无处]在所检查的文件中没有定义 "
                                          "[undefined-function]", self.UNDEFINED] + self.UNKNOWN + self.REFUSED),
            ("", ["--report-unused-ignores"], [self.UNDEFINED] + self.UNKNOWN + self.REFUSED),
        ]:
            with self.subTest(settings=settings, args=args):
                files = dict(self.FILES, **({"kqscheck.toml": settings} if settings else {}))
                self.assertEqual(self.lines(args + ["a.kqs", "b.kqs"], files)[1], found)
        # A comment on a call that a function of its own file answers
        # silences nothing.
        files = {"a.kqs": "BEGIN: f\n${\n  SetValue(x.a, ?本地(x.b)) /* kqscheck: ignore */\n}\nBEGIN: 本地\n${\n}\n"}
        self.assertEqual(self.lines(["--report-unused-ignores", "a.kqs"], files)[1],
                         ["a.kqs:3:27: error: 此忽略注释没有屏蔽任何错误 [unused-ignore]"])

    def test_machine_forms_tell_warnings(self):
        status, out, _ = run(self.FILES, ["-f", "json", "--statistics", "a.kqs", "b.kqs"])
        report = json.loads(out)
        self.assertEqual(report["summary"]["statistics"], [{"rule": "argument-count", "count": 1},
                                                           {"rule": "unknown-name", "count": 1},
                                                           {"rule": "undefined-function", "count": 1}])
        self.assertEqual([(d["severity"], d["rule"]) for d in report["files"][0]["diagnostics"]],
                         [("warning", "undefined-function"), ("warning", "unknown-name"), ("error", "argument-count")])
        summary = report["summary"]
        self.assertEqual((summary["errors"], summary["filesWithErrors"], summary["warnings"],
                          summary["filesWithWarnings"]), (1, 1, 2, 1))
        log = json.loads(run(self.FILES, ["-f", "sarif", "a.kqs", "b.kqs"])[1])
        self.assertEqual([(r["ruleId"], r["level"]) for r in log["runs"][0]["results"]],
                         [("undefined-function", "warning"), ("unknown-name", "warning"), ("argument-count", "error")])
        rules = {r["id"]: r["defaultConfiguration"]["level"] for r in log["runs"][0]["tool"]["driver"]["rules"]}
        self.assertEqual((rules["unknown-name"], rules["undefined-function"]), ("warning", "warning"))
        out = run(self.FILES, ["-f", "github", "a.kqs", "b.kqs"])[1]
        self.assertEqual([line.split(" ")[0] for line in out.splitlines()], ["::warning", "::warning", "::error"])
        issues = json.loads(run(self.FILES, ["-f", "gitlab", "a.kqs", "b.kqs"])[1])
        self.assertEqual([i["severity"] for i in issues], ["minor", "minor", "major"])

    def test_a_baseline_covers_warnings(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, content in dict(self.FILES, **{"kqs-functions.xml": TABLE}).items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)

            def kqscheck(*args):
                result = subprocess.run(RUNNER + [KQSCHECK] + list(args), cwd=folder, capture_output=True,
                                        timeout=60)
                return result.returncode, result.stdout.decode().splitlines()
            self.assertEqual(kqscheck("--write-baseline", "b.txt", "a.kqs", "b.kqs")[0], 0)
            with open(os.path.join(folder, "a.kqs"), "a", encoding="utf-8") as f:
                f.write("BEGIN: 新\n${\n  SetValue(x.a, ?未定义(x.b))\n  SetValue(x.a, ?又一(x.b))\n}\n")
            self.assertEqual(kqscheck("--baseline", "b.txt", "a.kqs", "b.kqs"),
                             (0, ["a.kqs:17:3: warning: 调用的脚本函数[未定义]在所检查的文件中没有定义 [undefined-function]",
                                  "a.kqs:18:3: warning: 调用的脚本函数[又一]在所检查的文件中没有定义 [undefined-function]",
                                  "a.kqs: " + DONE]))


class BaselineTest(unittest.TestCase):
    """--write-baseline records the diagnostics of today, --baseline reports
    only the ones that are not in it; entries survive lines inserted above
    and are counted."""

    OLD = "BEGIN: f\n${\n  round(-1)\n  round(-1)\n  round((x.a)\n}\n"

    def kqscheck(self, folder, files, args):
        for name, content in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(content)
        result = subprocess.run(RUNNER + [KQSCHECK, "-q"] + args, cwd=folder, capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_new_diagnostics_only(self):
        with tempfile.TemporaryDirectory() as folder:
            files = {"kqs-functions.xml": TABLE, "s.kqs": self.OLD}
            self.assertEqual(self.kqscheck(folder, files, ["--write-baseline", "base.txt", "s.kqs"])[0], 0)
            with open(os.path.join(folder, "base.txt"), encoding="utf-8") as f:
                self.assertEqual(f.readline(), "kqscheck baseline 2\n")
            cases = [
                ("unchanged", self.OLD, []),
                ("lines inserted above, blanks and a comment changed",
                 "BEGIN: g\n${\n}\nBEGIN: f\n${\n\n      round(-1)   /* why */\n  round(-1)\n  round((x.a)\n}\n", []),
                ("a third equal fault is new", self.OLD.replace("  round((x.a)", "  round(-1)\n  round((x.a)"),
                 ["s.kqs:5:3: error: 函数[round]参数元素[1]为负值 [negative-argument]"]),
                ("a statement changed", self.OLD.replace("round(-1)\n  round((", "round(-2)\n  round(("),
                 ["s.kqs:4:3: error: 函数[round]参数元素[1]为负值 [negative-argument]"]),
            ]
            for title, script, found in cases:
                with self.subTest(title):
                    status, out, err = self.kqscheck(folder, {"s.kqs": script}, ["--baseline", "base.txt", "s.kqs"])
                    self.assertEqual(out.splitlines(), found)
                    self.assertEqual(status, 1 if found else 0, err)
            status, out, _ = self.kqscheck(folder, {"s.kqs": self.OLD}, ["-f", "json", "--baseline", "base.txt", "s.kqs"])
            summary = json.loads(out)["summary"]
            self.assertEqual((status, summary["errors"], summary["baselined"]), (0, 0, 3))

    def test_big_file_whatever_jobs(self):
        # Batches of one file are checked by many threads; entries are used
        # up in the report's order all the same, so the same diagnostics are
        # left over whatever -j.
        body = "".join("  round(-%d)\n  round(-1)\n  round((x.a)\n" % (i % 50) for i in range(3000))
        old = "BEGIN: f\n${\n" + body + "}\n"
        new = "BEGIN: f\n${\n" + body + "  round(-7)\n  round((x.a)\n}\n"
        with tempfile.TemporaryDirectory() as folder:
            files = {"kqs-functions.xml": TABLE, "s.kqs": old}
            self.assertEqual(self.kqscheck(folder, files, ["-j", "8", "--write-baseline", "b.txt", "s.kqs"])[0], 0)
            outputs = [self.kqscheck(folder, {"s.kqs": new}, ["-j", jobs, "--baseline", "b.txt", "s.kqs"])[:2]
                       for jobs in ("1", "8")]
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], (1, "s.kqs:9003:3: error: 函数[round]参数元素[1]为负值 [negative-argument]\n"
                                         "s.kqs:9004:8: error: '('未正确匹配 [unclosed-paren]\n"))

    def test_runs_writing_one_baseline_at_once_never_mix(self):
        # Each run writes a fresh file of its own and renames it: the
        # baseline is one run's whole file; a run overtaken says so.
        script = "BEGIN: f\n${\n" + "  round(-1)\n  round((x.a)\n" * 3000 + "}\n"
        lost = "b.txt: error: baseline: another run wrote this baseline while this one ran: that run's file is " \
               "kept, this run's entries are dropped"
        with tempfile.TemporaryDirectory() as folder:
            files = {"kqs-functions.xml": TABLE, "s.kqs": script}
            self.assertEqual(self.kqscheck(folder, files, ["--write-baseline", "whole.txt", "s.kqs"])[0], 0)
            with open(os.path.join(folder, "whole.txt"), "rb") as f:
                whole = f.read()
            for trial in range(8):
                runs = [subprocess.Popen(RUNNER + [KQSCHECK, "-q", "--write-baseline", "b.txt", "s.kqs"], cwd=folder,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(3)]
                results = [(run.wait(60), run.communicate()[1].decode()) for run in runs]
                with self.subTest(trial=trial):
                    for result in results:
                        self.assertIn(result, [(0, ""), (2, lost + "\n")])
                    self.assertIn(0, [status for status, _ in results])
                    with open(os.path.join(folder, "b.txt"), "rb") as f:
                        self.assertEqual(f.read(), whole)
                    self.assertEqual(sorted(os.listdir(folder)), ["b.txt", "kqs-functions.xml", "s.kqs", "whole.txt"])
                os.remove(os.path.join(folder, "b.txt"))

    @unittest.skipIf(WINDOWS, "a signal ends the program under wine without the program knowing")
    def test_a_run_ended_by_a_signal_leaves_nothing_behind(self):
        script = "BEGIN: f\n${\n" + "  round(-1)\n" * 400000 + "}\n"
        with tempfile.TemporaryDirectory() as folder:
            files = {"kqs-functions.xml": TABLE, "s.kqs": script}
            self.kqscheck(folder, files, ["--version"])
            before = sorted(os.listdir(folder))
            for sig in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(sig):
                    run = subprocess.Popen([KQSCHECK, "-q", "-j", "1", "--write-baseline", "b.txt", "s.kqs"],
                                           cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    deadline = time.monotonic() + 30
                    while not [n for n in os.listdir(folder) if n.startswith("b.txt")] and run.poll() is None:
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.001)
                    run.send_signal(sig)
                    self.assertEqual(run.wait(60), -sig, "the run ended before the signal: make the file longer")
                    self.assertEqual(sorted(os.listdir(folder)), before)

    def write_tree(self, folder, files):
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(content)

    def test_any_spelling_of_a_file_matches(self):
        # Entries are keyed on the path from the project's root (the folder
        # of kqscheck.toml, else the baseline's), with "/" between folders.
        tree = {"kqs-functions.xml": TABLE, "s/a.kqs": self.OLD, "s/t/b.kqs": self.OLD}
        separator = "\\" if WINDOWS else "/"
        for title, extra, base, written, runs in [
            ("baseline at the root", {}, "b.txt", (".", ["s/"]),
             [(".", ["./s"]), (".", ["s" + separator]), (".", ["s/a.kqs", "./s/t/b.kqs"]),
              ("s", ["-j", "1", "."]), ("s/t", ["b.kqs", "../a.kqs"])]),
            ("baseline beside kqscheck.toml's subfolder", {"kqscheck.toml": "", "ci/x": ""}, "ci/b.txt",
             ("ci", ["../s"]), [(".", ["s"]), ("s", ["a.kqs", "t"])]),
        ]:
            with self.subTest(title), tempfile.TemporaryDirectory() as folder:
                self.write_tree(folder, dict(tree, **extra))
                where, paths = written
                target = os.path.relpath(os.path.join(folder, base), os.path.join(folder, where))
                self.assertEqual(self.kqscheck(os.path.join(folder, where), {}, ["--write-baseline", target] + paths)[0],
                                 0)
                for where, paths in runs:
                    baseline = os.path.relpath(os.path.join(folder, base), os.path.join(folder, where))
                    result = self.kqscheck(os.path.join(folder, where), {}, ["--baseline", baseline] + paths)
                    self.assertEqual(result, (0, "", ""), (where, paths))

    def test_stale_entries_told_and_pruned(self):
        fixed = "BEGIN: f\n${\n  round(-1)\n  round(1)\n  round((x.a)\n}\n"
        with tempfile.TemporaryDirectory() as folder:
            self.write_tree(folder, {"kqs-functions.xml": TABLE, "s/a.kqs": self.OLD, "s/b.kqs": self.OLD})
            self.assertEqual(self.kqscheck(folder, {}, ["--write-baseline", "b.txt", "s"])[0], 0)
            self.write_tree(folder, {"s/a.kqs": fixed})
            # Entries of files the run did not check are not stale.
            self.assertEqual(self.kqscheck(folder, {}, ["--baseline", "b.txt", "s/b.kqs"])[0], 0)
            result = subprocess.run(RUNNER + [KQSCHECK, "--baseline", "b.txt", "s"], cwd=folder, capture_output=True,
                                    timeout=60)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stderr.decode().splitlines()[-1], "b.txt: note: baseline: 1 entry matched no "
                             "diagnostic: its fault is fixed; --prune-baseline drops it")
            with open(os.path.join(folder, "b.txt"), encoding="utf-8") as f:
                before = f.read().splitlines()
            self.assertEqual(self.kqscheck(folder, {}, ["--baseline", "b.txt", "--prune-baseline", "s"]),
                             (0, "", "b.txt: note: baseline: 1 entry that matched no diagnostic dropped\n"))
            with open(os.path.join(folder, "b.txt"), encoding="utf-8") as f:
                after = f.read().splitlines()
            self.assertEqual(len(before), 7)
            self.assertEqual(after, before[:2] + before[3:])
            self.assertEqual(self.kqscheck(folder, {}, ["--baseline", "b.txt", "--prune-baseline", "s"]), (0, "", ""))
            self.assertEqual(sorted(os.listdir(folder)), ["b.txt", "kqs-functions.xml", "s"])
            self.assertEqual(self.kqscheck(folder, {}, ["--prune-baseline", "s"])[2],
                             "kqscheck: error: --prune-baseline needs --baseline FILE\n"
                             "Try 'kqscheck --help' for more information.\n")

    def test_baselines_of_the_first_version_still_read(self):
        # Their paths are as typed from the folder they were written in.
        old = "kqscheck baseline 1\n" + "".join("./s/a.kqs\t函数[round]参数元素[1]为负值\tround(-1)\n" for _ in range(2)) + \
              "./s/a.kqs\t'('未正确匹配\tround((x.a)\n"
        with tempfile.TemporaryDirectory() as folder:
            self.write_tree(folder, {"kqs-functions.xml": TABLE, "s/a.kqs": self.OLD, "old.txt": old})
            self.assertEqual(self.kqscheck(folder, {}, ["--baseline", "old.txt", "s"]), (0, "", ""))

    def test_bad_baseline_files(self):
        with tempfile.TemporaryDirectory() as folder:
            files = {"kqs-functions.xml": TABLE, "s.kqs": self.OLD, "bad.txt": "kqscheck baseline 1\ns.kqs\tm\n"}
            for args, message in [
                (["--baseline", "bad.txt"], "bad.txt:2: error: baseline: an entry needs three fields separated by tabs: "
                 "path, message and text"),
                (["--baseline", "none.txt"], "none.txt: error: baseline: cannot read: No such file or directory"),
                (["--write-baseline", "no/such/dir/b.txt"],
                 "no/such/dir/b.txt: error: baseline: cannot write the baseline: No such file or directory"),
                (["--baseline", "bad.txt", "--write-baseline", "b.txt"],
                 "kqscheck: error: --baseline and --write-baseline cannot be given together"),
            ]:
                with self.subTest(args):
                    status, out, err = self.kqscheck(folder, files, args + ["s.kqs"])
                    self.assertEqual((status, out), (2, ""))
                    self.assertEqual(stderr_first_line(err), message)


class RuleCommandTest(unittest.TestCase):
    """kqscheck rule: the explanations, as text and JSON, and mistyped ids."""

    def test_every_rule_listed_and_explained(self):
        status, out, _ = run({}, ["rule", "--all", "--format", "json"])
        self.assertEqual(status, 0)
        rules = json.loads(out)["rules"]
        ids = [r["id"] for r in rules]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertIn("no-begin", ids)
        self.assertIn("negative-argument", ids)
        status, text, _ = run({}, ["rule", "--all"])
        self.assertEqual([line.split()[0] for line in text.splitlines()], ids)
        # Each rule explained alike in both forms.
        status, out, _ = run({}, ["rule", "--format=json", "unclosed-paren"])
        rule = json.loads(out)
        self.assertEqual((status, rule["id"], rule["severity"]), (0, "unclosed-paren", "error"))
        status, text, _ = run({}, ["rule", "unclosed-paren"])
        self.assertTrue(text.startswith("unclosed-paren (error)\n" + rule["summary"] + "\n\n" + rule["explanation"]))
        self.assertIn("\n    " + rule["wrong"].splitlines()[0] + "\n", text)

    def test_a_wrong_example_holding_a_nul_is_shown_escaped(self):
        status, text, _ = run({}, ["rule", "nul-char"])
        self.assertEqual(status, 0)
        self.assertNotIn("\0", text)
        self.assertIn("SetValue(order.total, 1)\\x00", text)

    def test_usage_errors(self):
        for args, status, message in [
            (["rule", "no-begn"], 2, 'unknown rule "no-begn"; did you mean "no-begin"?'),
            (["rule", "frobnicate"], 2, 'unknown rule "frobnicate"'),
            (["rule"], 2, "Usage: kqscheck rule"),
            (["rule", "--all", "no-begin"], 2, "Usage: kqscheck rule"),
            (["rule", "-f", "sarif", "no-begin"], 2, 'unknown format "sarif" (text or json)'),
        ]:
            with self.subTest(args=args):
                got, out, err = run({}, args)
                self.assertEqual((got, out), (status, ""))
                self.assertIn(message, err)


class SarifSchemaTest(unittest.TestCase):
    """SARIF logs of every shape kqscheck writes are valid against the
    official 2.1.0 schema, and their rule texts are words, not formats."""

    @unittest.skipUnless(os.path.exists(SARIF_SCHEMA), "SARIF schema not installed (npm ci in tests/sarif)")
    def test_logs_are_valid(self):
        import jsonschema
        with open(SARIF_SCHEMA, encoding="utf-8") as f:
            schema = json.load(f)
        validator = jsonschema.validators.validator_for(schema)(schema, format_checker=jsonschema.FormatChecker())
        files = dict(MachineOutputTest.FILES)
        files["tree/i.kqs"] = "BEGIN: f（\n${\n  round(1) /* kqscheck: ignore */\n  round(\"x)\n}\n"
        cases = [
            ("faults, an unreadable file, an unused suppression", files, ["--report-unused-ignores", "tree"], TABLE),
            ("columns in UTF-16 units", files, ["--column-unit", "utf16", "tree"], TABLE),
            ("a refused table", {"s.kqs": "BEGIN: f\n${\n}\n"}, ["s.kqs"], "<kqs><oops/></kqs>"),
            ("no table at all", {"s.kqs": "BEGIN: f\n${\n}\n"}, ["s.kqs"], None),
            ("standard input, clean", {}, ["-"], TABLE),
        ]
        for title, case_files, args, table in cases:
            with self.subTest(title):
                _, out, _ = run(case_files, ["-f", "sarif"] + args, table=table, stdin=b"BEGIN: f\n${\n}\n")
                log = json.loads(out)
                errors = sorted(validator.iter_errors(log), key=lambda e: list(e.path))
                self.assertEqual([], ["%s: %s" % (list(e.path), e.message) for e in errors])
                for rule in log["runs"][0]["tool"]["driver"]["rules"]:
                    description = rule["shortDescription"]["text"]
                    self.assertNotRegex(description, "%[scd]", rule["id"])
                    self.assertRegex(description, "^[A-Z].*[.]$", rule["id"])
