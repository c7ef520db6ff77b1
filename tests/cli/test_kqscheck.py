"""End-to-end tests of kqscheck: the built program on small fixture files.

The program's path comes from the environment variable KQSCHECK (set by
CTest). Every case writes its fixtures into a fresh temporary folder and
runs the program there, so paths in the output are the short relative ones.
"""

import json
import os
import subprocess
import tempfile
import unittest

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")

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


def run(files, args, env=None, stdin=None, table=TABLE):
    """Writes files (name -> str or bytes) and the table into a temporary
    folder, runs kqscheck there and returns (status, stdout, stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        if table is not None:
            files = dict(files)
            files.setdefault("kqs-functions.xml", table)
        for name, content in files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = content.encode("utf-8") if isinstance(content, str) else content
            with open(path, "wb") as f:
                f.write(data)
        environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
        environment.update(env or {})
        result = subprocess.run([KQSCHECK] + args, cwd=folder, env=environment, input=stdin,
                                capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def diagnostics(name, *found):
    """The text output of one checked file: its diagnostics ("LINE:COL: MSG")
    and the closing line."""
    lines = ["%s:%s: error: %s" % (name, where, message) for where, message in found]
    return "".join(line + "\n" for line in lines) + "%s: %s\n" % (name, DONE)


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
            ("14:3", "语句错误[Unknown(1)]可能是缺少（）或\" .\" 无法识别类型做运算"),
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
