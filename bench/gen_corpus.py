#!/usr/bin/env python3
"""Writes a tree of KQS scripts for benchmarking kqscheck.

The scripts call the functions of examples/kqs-functions.xml (copied to the
root of the tree, where kqscheck finds it) with statements of every form:
operator expressions, calls with nested calls and string arguments, condition
groups with many branches and nested groups, and block comments. About one
statement in twenty is refused (--refused-share), with one message each;
the rest pass.

The output depends only on the seed and the size, so two runs with the same
arguments write the same bytes. corpus.json at the root records the counts
that the benchmark reports (bytes, statements, refused statements); with
--expected, every refused statement's "path:line" is listed too, so that a
run of kqscheck can be compared with it line for line.

  bench/gen_corpus.py --out build/corpus --size-mb 120 --seed 1

Two trees measure the file scanner alone: --comment-only writes functions
whose bodies hold only block comments, blank lines and indentation;
--one-member writes bodies of one-member statements ("x.a"), one a line.
"""

import argparse
import json
import math
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "examples", "kqs-functions.xml")

OBJECTS = ["order", "customer", "stock", "item", "invoice", "account", "ship"]
FIELDS = ["total", "qty", "price", "discount", "name", "id", "date", "level", "note", "code", "tax", "net",
          "count", "label", "due", "vip", "region", "rate"]
GLOBALS = ["@global.orders", "@global.limit", "@global.rate", "@sys.today", "@sys.user"]
KEYWORDS = ["DAY", "MONTH", "YEAR"]
# String constants: the operator check marks operators inside quotes too, so
# these hold none of + - * / & | < > = ! ^.
WORDS = ["urgent", "call first", "gold", "silver", "普通", "加急", "VIP", "备注", "(a;b)", "x{1}", "a, b",
         "50%", "#tag", "税率", "line one", "A.B"]
NAMES = ["订单计价", "客户等级", "库存盘点", "发票校验", "到期日", "折扣", "运费", "汇总", "calc", "check", "price",
         "level", "due", "ship"]


# The shapes that hold no statement the checker refuses: trees for the file
# scanner alone.
SCANNER_SHAPES = ("comment-only", "one-member")


class Gen:
    def __init__(self, rng, short=False, shape="mixed"):
        self.r = rng
        self.short = short
        self.shape = shape

    # ---- operands -------------------------------------------------------

    def member(self):
        return "%s.%s" % (self.r.choice(OBJECTS), self.r.choice(FIELDS))

    def member_or_global(self):
        return self.r.choice(GLOBALS) if self.r.random() < 0.15 else self.member()

    def integer(self):
        return str(self.r.choice([0, 1, 2, 3, 5, 10, 12, 30, 99, 100, 1000, 2024, 65535]))

    def number(self):
        if self.r.random() < 0.6:
            return self.integer()
        return "%d.%02d" % (self.r.randint(0, 999), self.r.randint(0, 99))

    def string(self):
        return '"%s"' % self.r.choice(WORDS)

    def plain_string(self):
        """A string without brackets or commas, for an element call's argument."""
        return '"%s"' % self.r.choice([w for w in WORDS if not any(c in w for c in "(),;{}")])

    def operand(self, depth, group=True):
        x = self.r.random()
        if x < 0.45:
            return self.member_or_global()
        if x < 0.7:
            return self.number()
        if x < 0.8 and depth < 3 and group:
            return "(" + self.arith(depth + 1, self.r.randint(2, 3)) + ")"
        if x < 0.9:
            return self.value_call(depth + 1, True)
        return self.member()

    def arith(self, depth, terms):
        """Operands joined by operators; at least one is a member, since a
        "?" before constants alone is refused."""
        ops = ["+", "-", "*", "/"]
        # A bracket directly inside a bracket, as in ((a+1)*2), is not used:
        # the operator check takes "((" apart differently.
        parts = [self.operand(depth, depth == 0)]
        for _ in range(terms - 1):
            parts.append(self.r.choice(ops))
            parts.append(self.operand(depth))
        if all(p[0].isdigit() or p[0] == '"' for p in parts[::2]):
            parts[2 * self.r.randrange(len(parts) // 2 + 1)] = self.member()
        return "".join(parts)

    # ---- calls that give a value ----------------------------------------

    def chain_call(self):
        """A call of one argument, possibly around another such call."""
        inner = self.r.choice([self.member(), "Trim(%s)" % self.member(), "Year(%s)" % self.member(), "Today()"])
        return self.r.choice(["Trim(%s)", "Year(%s)"]) % inner

    def string_call(self, depth, element):
        """A call whose arguments allow a nested call (e_filter_func).

        A call that stands as an element (an operand or an argument) has
        its own arguments taken apart at every comma by the element check, so
        it holds at most one call with more than one argument inside."""
        k = self.r.randint(0, 4) if depth < 4 else 0
        if k == 0:
            return "Trim(%s)" % self.member()
        if k == 1:
            return self.chain_call()
        if k == 2:
            if element:
                args = [self.r.choice([self.plain_string(), self.member()]),
                        self.r.choice([self.plain_string(), self.member(), self.chain_call()])]
                self.r.shuffle(args)
                return "Concat(%s, %s)" % tuple(args)
            return "Concat(%s, %s)" % (self.string_arg(depth), self.string_arg(depth))
        if k == 3:
            return "Year(%s)" % self.r.choice(["Today()", self.member()])
        return "DateAdd(%s, %s, %s)" % (self.r.choice(KEYWORDS), self.integer(),
                                        self.r.choice(["Today()", self.member(), "Trim(%s)" % self.member()]))

    def string_arg(self, depth):
        x = self.r.random()
        if x < 0.35:
            return self.string()
        if x < 0.7:
            return self.member()
        return self.string_call(depth + 1, True)

    def value_call(self, depth, element):
        k = self.r.randint(0, 9)
        if k == 0:
            return "Len(%s)" % self.r.choice([self.string(), self.member(), self.r.choice(GLOBALS)])
        if k == 1:
            return "Left(%s, %s)" % (self.r.choice([self.string(), self.member()]), self.integer())
        if k == 2:
            return "Mid(%s, %s, %s)" % (self.member(), self.integer(), self.integer())
        if k == 3:
            return "round(%s)" % self.r.choice([self.number(), self.member()])
        if k == 4:
            return "Max(%s, %s)" % (self.r.choice([self.number(), self.member()]),
                                    self.r.choice([self.number(), self.member()]))
        if k == 5:
            return "Abs(%s)" % self.r.choice([self.number(), self.member()])
        if k == 6:
            return "DateDiff(%s, %s, %s)" % (self.r.choice(KEYWORDS), self.member(),
                                             self.r.choice(["Today()", self.member()]))
        if k == 7:
            return "Format(%s, %s)" % (self.string(), self.member_or_global())
        if k == 8:
            return "Sum(%s)" % ", ".join(self.member() for _ in range(self.r.randint(1, 5)))
        return self.string_call(depth, element)

    # ---- conditions -----------------------------------------------------

    def comparison(self):
        op = self.r.choice(["==", "!=", ">=", "<=", ">", "<"])
        right = self.r.choice([self.integer(), self.member(), self.string()])
        return "%s %s %s" % (self.member_or_global(), op, right)

    def bool_call(self):
        k = self.r.randint(0, 2)
        if k == 0:
            return "IsEmpty(%s)" % self.member_or_global()
        if k == 1:
            return "Contains(%s, %s)" % (self.member(), self.string())
        return "InRange(%s, %d~%d)" % (self.member(), self.r.randint(0, 9), self.r.randint(10, 99))

    def condition(self):
        parts = []
        for _ in range(self.r.randint(1, 3)):
            parts.append(self.comparison() if self.r.random() < 0.75 else self.bool_call())
        if len(parts) > 1 and self.r.random() < 0.3:
            parts = ["(%s)" % p for p in parts]
        return (" %s " % self.r.choice(["&&", "||"])).join(parts)

    # ---- statements -----------------------------------------------------

    def set_value(self, depth=0):
        target = self.member_or_global()
        x = self.r.random()
        if x < 0.3:
            value = "?" + self.arith(depth, self.r.randint(2, 6))
        elif x < 0.6:
            value = "?" + self.value_call(depth, False)
        elif x < 0.72:
            value = "?IIf(%s, ?%s, %s)" % (self.condition(), self.arith(depth + 1, self.r.randint(2, 3)),
                                           self.r.choice([self.integer(), self.string(), self.member()]))
        elif x < 0.85:
            value = self.r.choice([self.string(), self.integer(), self.member()])
        else:
            value = "?" + self.value_call(depth, True) + " + " + self.r.choice([self.string(), self.number()])
        return "SetValue(%s, %s)" % (target, value)

    def simple_statement(self):
        x = self.r.random()
        if x < 0.55:
            return self.set_value()
        if x < 0.7:
            return "Compute(%s, ?%s)" % (self.member(), self.arith(0, self.r.randint(2, 5)))
        if x < 0.85:
            return self.arith(0, self.r.randint(2, 8))
        return self.r.choice(["IsEmpty(%s)" % self.member(), "Contains(%s, %s)" % (self.member(), self.string())])

    def group(self, indent, depth):
        """A condition group over several lines; at most 16 branches, one default."""
        count = self.r.randint(2, 6 if depth else 16)
        pad = " " * (indent + 3)
        lines = []
        for b in range(count):
            default = b == count - 1 and self.r.random() < 0.6
            cond = "" if default else " " + self.condition() + " "
            if depth < 2 and self.r.random() < 0.12:
                body = self.group(indent + 3, depth + 1)
            else:
                body = self.set_value()
            lines.append("-> %s: %s;" % (cond.strip() + " " if cond else "", body))
        return "#{ " + ("\n" + pad).join(lines) + " }"

    def long_arith(self, chars):
        parts = [self.member()]
        size = len(parts[0])
        while size < chars:
            op = self.r.choice("+-*/")
            term = self.operand(1)
            parts.append(op)
            parts.append(term)
            size += len(term) + 1
        return "".join(parts)

    def short_statement(self):
        """One passing statement of 20 to 60 characters, as hand-written
        scripts mostly have them."""
        while True:
            x = self.r.random()
            if x < 0.4:
                text = "SetValue(%s, %s)" % (self.member_or_global(),
                                            self.r.choice([self.string(), self.integer(), self.member(),
                                                           "?" + self.arith(1, 2)]))
            elif x < 0.6:
                text = self.arith(0, self.r.randint(2, 3))
            elif x < 0.75:
                text = "Compute(%s, ?%s)" % (self.member(), self.arith(1, 2))
            elif x < 0.9:
                text = self.r.choice(["IsEmpty(%s)" % self.member(), "Contains(%s, %s)" % (self.member(), self.string())])
            else:
                text = "#{ -> %s : SetValue(%s, 1); }" % (self.comparison(), self.member())
            if 20 <= len(text) <= 60:
                return text

    # ---- the shapes of hand-written scripts -----------------------------

    def prefixed_expression(self):
        """A prefixed expression of members, integers, decimals and small
        calls, as the value of a call."""
        parts = [self.member()]
        for _ in range(self.r.randint(1, 3)):
            parts.append(self.r.choice("+-*/"))
            x = self.r.random()
            parts.append(self.member() if x < 0.4 else self.number() if x < 0.8 else
                         self.r.choice(["Abs(%s)", "round(%s)", "Len(%s)"]) % self.member())
        return "?" + "".join(parts)

    def realistic_statement(self):
        """One passing statement as hand-written scripts have them: most of
        10 to 60 characters."""
        x = self.r.random()
        if x < 0.3:
            return "SetValue(%s, %s)" % (self.member_or_global(), self.prefixed_expression())
        if x < 0.45:
            return self.r.choice(['Len(%s)' % self.string(), 'Trim(%s)' % self.member(),
                                  'Contains(%s, %s)' % (self.member(), self.string()),
                                  'Concat(%s, %s)' % (self.string(), self.member())])
        if x < 0.6:
            return "Compute(%s, %s)" % (self.member(), self.prefixed_expression())
        if x < 0.7:
            return self.arith(0, self.r.randint(2, 3))
        if x < 0.8:
            return "SetValue(%s, %s)" % (self.member(), self.r.choice([self.string(), self.integer(), self.member()]))
        return self.small_group()

    def small_group(self):
        """A condition group of one to five branches with comparisons."""
        count = self.r.randint(1, 5)
        branches = []
        for b in range(count):
            default = b == count - 1 and count > 1 and self.r.random() < 0.5
            cond = "" if default else self.comparison() + " "
            branches.append("-> %s: SetValue(%s, %s);" % (cond, self.member(), self.r.choice([self.integer(), self.string()])))
        return "#{ " + " ".join(branches) + " }"

    def call_statement(self):
        """A call with calls in its arguments."""
        x = self.r.random()
        if x < 0.4:
            return "SetValue(%s, ?%s)" % (self.member(), self.value_call(0, False))
        if x < 0.7:
            return self.value_call(0, False)
        return "Compute(%s, ?%s + %s)" % (self.member(), self.value_call(1, True), self.number())

    def statement(self, indent):
        """One passing statement, possibly over several lines."""
        if self.shape == "realistic":
            return self.realistic_statement()
        if self.shape == "groups":
            return self.small_group() if self.r.random() < 0.7 else self.group(indent, 1)
        if self.shape == "calls":
            return self.call_statement()
        if self.short:
            return self.short_statement()
        x = self.r.random()
        if x < 0.13:
            return self.group(indent, 0)
        if x < 0.135:
            # A long one: a few KiB of operands in one statement.
            return "SetValue(%s, ?%s)" % (self.member(), self.long_arith(self.r.randint(1000, 6000)))
        return self.simple_statement()

    def refused(self):
        """One statement that the checker refuses with one message."""
        k = self.r.randint(0, 9)
        m = self.member()
        if k == 0:
            return "SetValue(%s, ?%s);" % (m, self.arith(0, 3))  # a call with the suffix
        if k == 1:
            return "%s++%s" % (m, self.integer())  # illegal operator pair
        if k == 2:
            return 'SetValue(%s, ?Left(%s, "4"))' % (m, self.member())  # wrong argument kind
        if k == 3:
            return "DateAdd(WEEK, 1, %s)" % self.member()  # not a keyword
        if k == 4:
            return "SetValue(%s, IIf(%s, ?%s, 0))" % (m, self.condition(), self.arith(1, 2))  # call without "?"
        if k == 5:
            return "Compute(%s, %s-%s)" % (m, self.member(), self.member())  # formal parameter without "?"
        if k == 6:
            return "SetValue(%s, ?round(-%s))" % (m, self.integer())  # negative element
        if k == 7:
            return "#{ -> %s : %s; -> : %s; -> : %s; }" % (self.comparison(), self.set_value(), self.set_value(),
                                                         self.set_value())  # two default branches
        if k == 8:
            return "?%s+%s" % (self.integer(), self.integer())  # all constants with "?"
        return "?IsEmpty(%s)" % m  # a call with the prefix

    def comment(self, indent):
        x = self.r.random()
        if x < 0.5:
            return "/* %s */" % self.r.choice(["pricing", "客户等级规则", "keep (a; b) here", "see ticket #12"])
        pad = " " * indent
        return "/* %s\n%s   %s */" % (self.r.choice(["Block comments may span lines", "多行注释"]), pad,
                                      self.r.choice(["and nest /* like this */ too", "第二行"]))


def write_file(gen, path, rel, target, state, expected, refused_share):
    lines = []
    size = 0
    statements = refused = 0
    fn = 0
    lineno = 1

    def add(text):
        nonlocal size, lineno
        lines.append(text)
        size += len(text.encode("utf-8")) + 1
        lineno += text.count("\n") + 1

    add("/* Generated by bench/gen_corpus.py. */")
    while size < target and gen.shape in SCANNER_SHAPES:
        fn += 1
        add("BEGIN: %s%d" % (gen.r.choice(NAMES), fn))
        add("${")
        for _ in range(gen.r.randint(5, 60)):
            if gen.shape == "comment-only":
                x = gen.r.random()
                if x < 0.15:
                    add("")
                elif x < 0.25:
                    add("    ")
                else:
                    add(" " * gen.r.choice([2, 4]) + gen.comment(2))
            else:
                add("  x.a")
                statements += 1
        add("}")
        add("")
    while size < target and gen.shape not in SCANNER_SHAPES:
        fn += 1
        add("BEGIN: %s%d" % (gen.r.choice(NAMES), fn))
        add("${")
        for _ in range(gen.r.randint(5, 20) if gen.shape == "realistic" else gen.r.randint(5, 60)):
            indent = 2
            if gen.r.random() < (0.15 if gen.shape == "realistic" else 0.06):
                add(" " * indent + gen.comment(indent))
            if gen.r.random() < refused_share:
                text = gen.refused()
                refused += 1
                if expected is not None:
                    expected.append("%s:%d" % (rel, lineno))
            else:
                text = gen.statement(indent)
            statements += 1
            if gen.r.random() < 0.04:
                text += "    /* %s */" % gen.r.choice(["note", "说明", "the formal parameter needs its \"?\""])
            add(" " * indent + text)
        add("}")
        add("")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
    state["bytes"] += os.path.getsize(path)
    state["statements"] += statements
    state["refused"] += refused
    state["files"] += 1
    state["largest"] = max(state["largest"], os.path.getsize(path))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="folder to write (emptied first)")
    ap.add_argument("--size-mb", type=float, default=100.0, help="total size of the scripts in MB (10^6 bytes)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--min-kib", type=float, default=4.0, help="smallest file size")
    ap.add_argument("--max-kib", type=float, default=4096.0, help="largest file size")
    ap.add_argument("--refused-share", type=float, default=0.05,
                    help="share of the statements that are refused (0.25: one in four)")
    ap.add_argument("--expected", help="write the path:line of every refused statement here")
    ap.add_argument("--short", action="store_true",
                    help="passing statements of 20 to 60 characters only, no groups over several lines")
    ap.add_argument("--shape", choices=["mixed", "realistic", "groups", "calls", "comment-only", "one-member"],
                    default="mixed",
                    help="mixed: every form (the default); realistic: functions of 5 to 20 statements of mostly 10 "
                         "to 60 characters, as hand-written scripts have them; groups: condition groups only; "
                         "calls: calls with calls in their arguments only; comment-only: bodies of block comments, "
                         "blank lines and indentation only, no statement; one-member: bodies of one-member "
                         'statements ("x.a"), one a line')
    ap.add_argument("--comment-only", dest="shape", action="store_const", const="comment-only",
                    help="the same as --shape comment-only")
    ap.add_argument("--one-member", dest="shape", action="store_const", const="one-member",
                    help="the same as --shape one-member")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    gen = Gen(rng, args.short, args.shape)
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    shutil.copy(TABLE, os.path.join(args.out, "kqs-functions.xml"))

    total = int(args.size_mb * 1e6)
    state = {"bytes": 0, "statements": 0, "refused": 0, "files": 0, "largest": 0}
    expected = [] if args.expected else None
    lo, hi = math.log(args.min_kib * 1024), math.log(args.max_kib * 1024)
    index = 0
    while state["bytes"] < total:
        # Sizes spread evenly on a log scale: many small files, a few large.
        target = min(int(math.exp(rng.uniform(lo, hi))), total - state["bytes"] + 1024)
        folder = "part%02d" % (index // 25)
        os.makedirs(os.path.join(args.out, folder), exist_ok=True)
        rel = "%s/script%04d.kqs" % (folder, index)
        write_file(gen, os.path.join(args.out, rel), rel, target, state, expected, args.refused_share)
        index += 1
    state["seed"] = args.seed
    state["short"] = args.short
    state["shape"] = args.shape
    with open(os.path.join(args.out, "corpus.json"), "w") as f:
        json.dump(state, f, indent=1)
        f.write("\n")
    if expected is not None:
        with open(args.expected, "w") as f:
            f.write("\n".join(expected) + "\n")
    print("%(files)d files, %(bytes)d bytes, %(statements)d statements, %(refused)d refused, largest %(largest)d"
          % state)
    return 0


if __name__ == "__main__":
    sys.exit(main())
