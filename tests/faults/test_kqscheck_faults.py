"""Faults of kqscheck's surroundings: inputs it cannot read, a directory
where a file is expected, a file that vanishes, turns into a FIFO or shrinks
while it is read, a truncated table, a file too large to hold, and output
that cannot be written. Each must end with a clear message and the right
exit status (0 clean, 1 errors found, 2 an input could not be read or
checked), never with a crash or a hang, and never with a report that counts
an unchecked file as checked.

Environment (set by CTest): KQSCHECK the program, KQSCHECK_RUNNER the command
that runs it (wine for kqscheck.exe), KQS_TABLE the example function table,
KQS_FAULT_SHIM the preloaded library that makes one file misbehave
(FileFaultShim.cc), KQS_ALLOCATION_SHIM the one whose Nth operator new fails
(AllocationFaultShim.cc).
"""

import json
import os
import pty
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")
RUNNER = shlex.split(os.environ.get("KQSCHECK_RUNNER", ""))
# The Windows program under wine: no POSIX permissions, FIFOs or devices
# there, and limits and measures of memory would be wine's.
WINDOWS = KQSCHECK.lower().endswith(".exe")
NO_PERMISSIONS = "Windows has no POSIX file modes"
NO_FIFOS = "Windows has no FIFOs or /dev"
WINE_MEMORY = "the limits and the peak of memory would be wine's, not the program's"
TABLE = os.environ.get("KQS_TABLE", "kqs-functions.xml")
SHIM = os.environ.get("KQS_FAULT_SHIM", "")
ALLOCATION_SHIM = os.environ.get("KQS_ALLOCATION_SHIM", "")
# Sanitizers reserve terabytes of address space and double the memory used:
# limits and peaks of memory are not measured under them.
SANITIZED = bool(os.environ.get("KQS_SANITIZE", ""))
DONE = "文件检查完毕"

CLEAN = "BEGIN: 计价\n${\n  SetValue(order.total, ?order.price*order.qty)\n}\n"
FAULTY = "BEGIN: 计价\n${\n  SetValue(order.total, order.price*)\n}\n"
# A sanitizer runtime must come first in the library list; the fault shim
# comes before it here, which the check would refuse.
SANITIZERS = {"ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", "")}


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return "status %s\nstdout:\n%s\nstderr:\n%s" % (self.status, self.out, self.err)


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kqs-faults-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        shutil.copy(TABLE, os.path.join(self.folder, "kqs-functions.xml"))

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)
        return path

    def kqscheck(self, args, env=None, stdout=subprocess.PIPE, preexec=None, timeout=60):
        environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
        environment.update(env or {})
        try:
            # -v: every file checked is named, the clean ones too.
            result = subprocess.run(RUNNER + [KQSCHECK, "-v"] + args, cwd=self.folder, env=environment, stdout=stdout,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout,
                                    preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            self.fail("kqscheck %s hung" % " ".join(args))
        out = result.stdout.decode("utf-8", "replace") if result.stdout is not None else ""
        return Run(result.returncode, out, result.stderr.decode("utf-8", "replace"))

    def assertFailedCleanly(self, run, status=2):
        """No crash (a signal, a sanitizer report) and the given status."""
        self.assertGreaterEqual(run.status, 0, "killed by signal %d\n%r" % (-run.status, run))
        self.assertNotIn("Sanitizer", run.err, run)
        self.assertNotIn("terminate called", run.err, run)
        self.assertEqual(run.status, status, run)

    def assertNotReportedChecked(self, run, name):
        self.assertNotIn("%s: %s" % (name, DONE), run.out, run)

    def json_files(self, run):
        return {f["path"]: f for f in json.loads(run.out)["files"]}

    # -- inputs that cannot be read ------------------------------------

    @unittest.skipIf(WINDOWS, NO_PERMISSIONS)
    def test_unreadable_file(self):
        self.write("ok.kqs", CLEAN)
        self.write("secret.kqs", CLEAN)
        os.chmod(os.path.join(self.folder, "secret.kqs"), 0)
        preexec = None
        if os.geteuid() == 0:
            # Root reads any file: run as nobody, for whom mode 000 holds.
            if not hasattr(os, "setresuid"):
                self.skipTest("running as root and cannot drop privileges")
            os.chmod(self.folder, 0o755)

            def preexec():
                os.setgroups([])
                os.setresgid(65534, 65534, 65534)
                os.setresuid(65534, 65534, 65534)
        run = self.kqscheck(["-f", "json", "ok.kqs", "secret.kqs"], preexec=preexec)
        self.assertFailedCleanly(run)
        files = self.json_files(run)
        self.assertEqual(files["ok.kqs"]["status"], "checked", run)
        self.assertEqual(files["secret.kqs"]["status"], "unreadable", run)
        self.assertIn("Permission denied", files["secret.kqs"]["error"]["message"], run)

    @unittest.skipIf(WINDOWS, NO_FIFOS)
    def test_file_whose_read_fails(self):
        # A regular file that cannot be read even by root.
        run = self.kqscheck(["--table", "kqs-functions.xml", "/proc/self/mem"])
        self.assertFailedCleanly(run)
        self.assertIn("/proc/self/mem: error: cannot read: ", run.err, run)
        self.assertNotReportedChecked(run, "/proc/self/mem")

    def test_missing_file(self):
        run = self.kqscheck(["missing.kqs"])
        self.assertFailedCleanly(run)
        self.assertIn("missing.kqs: error: cannot read: No such file or directory", run.err, run)

    @unittest.skipIf(WINDOWS, NO_FIFOS)
    def test_fifo_and_device_given_as_script(self):
        # A named pipe is read as a stream; one that no one writes to ends at
        # once, an empty script. A device that never ends is refused.
        os.mkfifo(os.path.join(self.folder, "pipe.kqs"))
        run = self.kqscheck(["pipe.kqs", "/dev/zero"])
        self.assertFailedCleanly(run)
        self.assertIn("pipe.kqs:1:1: error: 未找到BEGIN: [no-begin]\n", run.out, run)
        self.assertIn("/dev/zero: error: cannot read: not a regular file or directory", run.err, run)

    def test_file_too_large_to_hold(self):
        path = self.write("huge.kqs", "")
        with open(path, "wb") as f:
            f.truncate(1 << 40)  # a terabyte, sparse: nothing is stored
        self.write("ok.kqs", CLEAN)
        run = self.kqscheck(["-f", "json", "ok.kqs", "huge.kqs"])
        self.assertFailedCleanly(run)
        files = self.json_files(run)
        self.assertEqual(files["ok.kqs"]["status"], "checked", run)
        self.assertEqual(files["huge.kqs"]["status"], "unreadable", run)
        self.assertIn("File too large", files["huge.kqs"]["error"]["message"], run)

    # -- memory ----------------------------------------------------------

    @staticmethod
    def address_space(kib):
        return lambda: resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

    @unittest.skipIf(SANITIZED, "address space limits do not apply under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_out_of_memory_in_one_file_loses_no_other(self):
        self.write("a.kqs", CLEAN)
        with open(os.path.join(self.folder, "b.kqs"), "wb") as f:
            f.write(b"BEGIN: f\n${\n" + b"x.a;\n" * (20 * 1000 * 1000) + b"}\n")
        self.write("c.kqs", FAULTY)
        run = self.kqscheck(["-j", "2", "a.kqs", "b.kqs", "c.kqs"], preexec=self.address_space(400000))
        self.assertFailedCleanly(run)
        self.assertIn("a.kqs: " + DONE, run.out, run)
        self.assertIn("c.kqs: " + DONE, run.out, run)
        self.assertIn("c.kqs:3:3: error: ", run.out, run)
        self.assertIn("b.kqs: error: out of memory", run.err, run)
        self.assertNotReportedChecked(run, "b.kqs")

    @unittest.skipIf(SANITIZED, "address space limits do not apply under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_threads_that_cannot_start_leave_fewer_workers(self):
        self.write("s.kqs", FAULTY)
        for args in ([], ["-j", "64"]):
            with self.subTest(args=args):
                run = self.kqscheck(args + ["s.kqs"], preexec=self.address_space(120000))
                self.assertFailedCleanly(run, status=1)
                self.assertIn("s.kqs:3:3: error: ", run.out, run)
                self.assertIn("s.kqs: " + DONE, run.out, run)

    def peak_memory(self, args, slow_reader, program=KQSCHECK):
        """kqscheck's peak resident memory in bytes, measured by a process
        of its own, with a reader of its output that waits a second before
        it reads when slow_reader."""
        probe = ("import resource, subprocess, sys, time\n"
                 "p = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)\n"
                 "if sys.argv[1] == 'slow': time.sleep(1)\n"
                 "p.stdout.read(); p.wait()\n"
                 "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        result = subprocess.run([sys.executable, "-c", probe, "slow" if slow_reader else "fast", program] + args,
                                cwd=self.folder, capture_output=True, timeout=120)
        status, kib = result.stdout.split()
        return int(status), int(kib) * 1024

    @unittest.skipIf(SANITIZED, "memory is not measured under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_workers_share_one_table(self):
        # 300,000 functions, about 24 MB: copied into the checker of each of
        # eight workers, they took over 300 MB; shared, one table's worth.
        functions = "".join('<ext name="f%d" paramcount="1" returnvalue="return_bool">'
                            '<param mode="ParamElement" nodetype="e_const_member"/></ext>\n' % i
                            for i in range(300000))
        size = os.path.getsize(self.write("big.xml", '<?xml version="1.0"?>\n<kqs>\n' + functions + "</kqs>\n"))
        # Enough files that every worker checks some.
        for i in range(16):
            self.write("s/%02d.kqs" % i, "BEGIN: g\n${\n" + "  f1(x.a)\n  f299999(x.b)\n" * 5000 + "}\n")
        status, one = self.peak_memory(["-j", "1", "-t", "big.xml", "s"], False)
        self.assertEqual(status, 0)
        status, eight = self.peak_memory(["-j", "8", "-t", "big.xml", "s"], False)
        self.assertEqual(status, 0)
        self.assertLess(eight, one + size, "-j 1: %.1f MiB, -j 8: %.1f MiB" % (one / 1048576, eight / 1048576))

    @unittest.skipIf(SANITIZED, "memory is not measured under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_memory_does_not_grow_with_the_diagnostics(self):
        # 200,000 refused statements in one file of 1 MB: held as they were
        # found, their diagnostics took about 85 MB. A ")" that closes nothing
        # on each of 3,000,000 lines (6 MB) took about 100 MB, 24 bytes a
        # fault: a file keeps faults up to the memory of its text and counts
        # the rest. 40 MB of blank lines took 240 MB, four bytes a line.
        every = (("text", False), ("json", False), ("sarif", False), ("text", True))
        files = (("refused.kqs", "BEGIN: f\n${\n" + "x=1;\n" * 200000 + "}\n", 1, every),
                 ("structural.kqs", "BEGIN: f\n${\n" + ")\n" * 3000000 + "}\n", 2, every),
                 ("blank.kqs", "BEGIN: f\n${\n" + "\n" * 40000000 + "}\n", 0, every[:1]))
        for name, text, expected, formats in files:
            size = os.path.getsize(self.write(name, text))
            bound = (64 << 20) + 4 * size
            for fmt, slow in formats:
                with self.subTest(file=name, format=fmt, slow_reader=slow):
                    status, peak = self.peak_memory(["-j", "2", "-f", fmt, name], slow)
                    self.assertEqual(status, expected)
                    self.assertLess(peak, bound, "peak %.1f MiB" % (peak / 1048576))
        # The faults not kept are told, and the run fails: the report is short.
        run = self.kqscheck(["-q", "structural.kqs"])
        self.assertEqual(run.status, 2, run)
        self.assertIn("structural.kqs:3:1: error: ", run.out, run)
        self.assertIn("structural.kqs: error: too many structural faults: the report of this file lacks ", run.err, run)

    @unittest.skipIf(SANITIZED, "address space limits do not apply under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_standard_input_short_of_memory_loses_no_other_file(self):
        # Standard input is read when its turn comes, like a file: its lack
        # of memory is its own, and the file named after it is checked.
        with open(os.path.join(self.folder, "big.in"), "wb") as f:
            f.write(b"BEGIN: f\n${\n" + b"x.a;\n" * (24 * 1000 * 1000) + b"}\n")
        self.write("s.kqs", FAULTY)
        environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "KQSCHECK_TABLE")}
        with open(os.path.join(self.folder, "big.in"), "rb") as given:
            result = subprocess.run(RUNNER + [KQSCHECK, "-j", "1", "-", "s.kqs"], cwd=self.folder, env=environment,
                                    stdin=given, capture_output=True, timeout=60,
                                    preexec_fn=self.address_space(150000))
        run = Run(result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace"))
        self.assertFailedCleanly(run)
        self.assertIn("<stdin>: error: out of memory", run.err, run)
        self.assertIn("s.kqs:3:3: error: ", run.out, run)
        self.assertIn("s.kqs: " + DONE, run.out, run)

    @unittest.skipIf(SANITIZED, "memory is not measured under sanitizers")
    @unittest.skipIf(WINDOWS, NO_FIFOS)
    def test_streams_are_read_one_at_a_time(self):
        # Five process substitutions of one 20 MB file, held all at once
        # before the run, took the memory of five; read in turn, each is
        # within the bound of one file.
        size = os.path.getsize(self.write("big.kqs", "BEGIN: f\n${\n" + "  SetValue(order.a, 1)\n" * 900000 + "}\n"))
        command = "exec %s -j 2 -q %s" % (shlex.quote(KQSCHECK), " ".join(["<(cat big.kqs)"] * 5))
        status, peak = self.peak_memory(["-c", command], False, program="bash")
        self.assertEqual(status, 0)
        bound = (64 << 20) + 4 * size
        self.assertLess(peak, bound, "peak %.1f MiB, bound %.1f MiB" % (peak / 1048576, bound / 1048576))

    @unittest.skipIf(SANITIZED, "memory is not measured under sanitizers")
    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_memory_does_not_grow_with_the_threads_asked_for(self):
        # 10,000 small faulty files: each thread asked for cost its own
        # memory (12 MB at -j 1, 29 MB at -j 1024); threads beyond the cores
        # and beyond what the tree holds work for are not started.
        for i in range(10000):
            self.write("many/f%05d.kqs" % i, FAULTY)
        status, one = self.peak_memory(["-j", "1", "-q", "-f", "sarif", "many"], False)
        self.assertEqual(status, 1)
        status, many = self.peak_memory(["-j", "1024", "-q", "-f", "sarif", "many"], False)
        self.assertEqual(status, 1)
        self.assertLess(many, one + (6 << 20), "-j 1: %.1f MiB, -j 1024: %.1f MiB" % (one / 1048576, many / 1048576))

    def run_failing_allocation(self, n, args):
        """kqscheck with its Nth allocation failing; whether one failed."""
        env = {"LD_PRELOAD": ALLOCATION_SHIM, "KQS_FAIL_ALLOCATION": str(n)}
        run = self.kqscheck(args, env=env)
        failed = "kqs-allocation-fault: failed" in run.err
        return run, failed

    def assertReportedDespiteFailure(self, run, clean, names, n):
        """No abort, and the report of the run without the failure (a file
        taken again may meet none), or status 2 with every file told, or the
        run's own lack of memory."""
        self.assertGreaterEqual(run.status, 0, "allocation %d: killed by signal %d\n%r" % (n, -run.status, run))
        self.assertNotIn("terminate called", run.err, "allocation %d\n%r" % (n, run))
        if (run.status, run.out) == (clean.status, clean.out):
            return
        self.assertEqual(run.status, 2, "allocation %d\n%r" % (n, run))
        if "kqscheck: error: out of memory\n" in run.err:
            return
        for name in names:
            self.assertIn(name, run.out + run.err, "allocation %d\n%r" % (n, run))

    @unittest.skipIf(WINDOWS or SANITIZED, "operator new is replaced by a preloaded library, ahead of no sanitizer")
    def test_every_allocation_that_fails_ends_with_a_report(self):
        # For N = 1, 2, 3, ... until a run meets no failure, then for N drawn
        # at random over a larger tree on four threads: every run ends with
        # its report and status 2, never an abort.
        if not ALLOCATION_SHIM or not os.path.exists(ALLOCATION_SHIM):
            self.skipTest("the allocation shim is not built")
        with open(os.path.join(self.folder, "kqs-functions.xml"), "w") as f:
            f.write('<kqs><ext name="SetValue" paramcount="2" returnvalue="return_void">'
                    '<param mode="ParamElement" nodetype="e_const_member"/>'
                    '<param mode="ParamExpression" nodetype="e_const_string|e_const_integer|e_const_member"/>'
                    '</ext></kqs>\n')
        self.write("a.kqs", "BEGIN: f\n${\n  SetValue(order.total, order.price*)\n  )\n}\n")
        self.write("b.kqs", "BEGIN: f\n${\n  SetValue(order.total, 1)\n}\n")
        names = ("a.kqs", "b.kqs")
        clean, _ = self.run_failing_allocation(0, ["-j", "2", "."])
        self.assertEqual(clean.status, 1, clean)
        n = 1
        while True:
            run, failed = self.run_failing_allocation(n, ["-j", "2", "."])
            if not failed and run.status >= 0 and "terminate called" not in run.err:
                break
            self.assertReportedDespiteFailure(run, clean, names, n)
            n += 1
        self.assertGreater(n, 20)
        self.assertEqual((run.status, run.out), (clean.status, clean.out))
        for i in range(40):
            self.write("large/f%02d.kqs" % i, ("BEGIN: f\n${\n" + "  SetValue(order.total, order.price*)\n  )\n" * 50 +
                                               "}\n") if i % 2 else CLEAN)
        names = ["large/f%02d.kqs" % i for i in range(40)]
        clean, _ = self.run_failing_allocation(0, ["-j", "4", "-f", "json", "large"])
        random = __import__("random").Random(25)
        for _ in range(40):
            n = random.randint(1, 4000)
            run, failed = self.run_failing_allocation(n, ["-j", "4", "-f", "json", "large"])
            if failed or run.status < 0:
                self.assertReportedDespiteFailure(run, clean, names, n)
                if run.status == 2 and run.out:
                    json.loads(run.out)

    # -- a terminal ------------------------------------------------------

    @unittest.skipIf(WINDOWS, "the fault shim is preloaded, and Windows file names hold no control characters")
    def test_progress_line_escapes_names(self):
        # The progress line shows the file waited for, half a second into a
        # run on a terminal; the shim makes its open take a second.
        name = b"\x1b]0;owned\x07\xc2\x9bslow.kqs"
        self.write(name.decode("utf-8", "surrogateescape"), CLEAN)
        self.write("small.kqs", CLEAN)
        master, slave = pty.openpty()
        environment = dict(os.environ, KQS_FAULT="slow", KQS_FAULT_FILE=os.fsdecode(name), LD_PRELOAD=SHIM,
                           **SANITIZERS)
        process = subprocess.Popen([KQSCHECK, "-j", "1", "."], cwd=self.folder, env=environment,
                                   stdout=subprocess.DEVNULL, stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the program has closed its end
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        self.assertEqual(process.wait(timeout=60), 0, shown)
        self.assertIn(b"\\x1B]0;owned\\x07\\u009Bslow.kqs", shown)
        # The one escape sequence written raw is the line's own erase.
        self.assertNotIn(b"\x07", shown)
        self.assertNotIn(b"\xc2\x9b", shown)
        self.assertEqual(shown.count(b"\x1b"), shown.count(b"\x1b[K"))

    # -- a directory where a file is expected ----------------------------

    def test_directory_as_table(self):
        self.write("s.kqs", CLEAN)
        os.mkdir(os.path.join(self.folder, "tables"))
        for args, env in ((["--table", "tables"], None), ([], {"KQSCHECK_TABLE": "tables"})):
            with self.subTest(args=args, env=env):
                if env:
                    os.rename(os.path.join(self.folder, "kqs-functions.xml"), os.path.join(self.folder, "t.xml"))
                    self.addCleanup(os.rename, os.path.join(self.folder, "t.xml"),
                                    os.path.join(self.folder, "kqs-functions.xml"))
                run = self.kqscheck(args + ["-f", "json", "s.kqs"], env=env)
                self.assertFailedCleanly(run)
                self.assertIn("tables", json.dumps(json.loads(run.out)["problems"], ensure_ascii=False), run)
                self.assertEqual(self.json_files(run)["s.kqs"]["status"], "not-checked", run)

    def test_directory_named_like_the_table(self):
        # A folder called kqs-functions.xml is no table: the search goes on
        # upwards and, finding none, checks nothing.
        os.remove(os.path.join(self.folder, "kqs-functions.xml"))
        os.mkdir(os.path.join(self.folder, "kqs-functions.xml"))
        self.write("s.kqs", CLEAN)
        run = self.kqscheck(["s.kqs"])
        self.assertFailedCleanly(run)
        self.assertIn("no function table found", run.err, run)
        self.assertNotReportedChecked(run, "s.kqs")

    # -- the table ------------------------------------------------------

    def test_truncated_table(self):
        with open(TABLE, "rb") as f:
            table = f.read()
        self.write("s.kqs", CLEAN)
        for cut in (0, 1, len(table) // 3, len(table) // 2, len(table) - 2):
            with self.subTest(cut=cut):
                self.write("cut.xml", table[:cut])
                run = self.kqscheck(["--table", "cut.xml", "-f", "json", "s.kqs"])
                self.assertFailedCleanly(run)
                problems = json.loads(run.out)["problems"]
                self.assertEqual(len(problems), 1, run)
                self.assertEqual(problems[0]["table"], "cut.xml", run)
                self.assertTrue(problems[0]["message"], run)
                self.assertEqual(self.json_files(run)["s.kqs"]["status"], "not-checked", run)
                self.assertNotIn("%d", run.out, run)

    @unittest.skipIf(WINDOWS, WINE_MEMORY)
    def test_table_too_big_for_memory(self):
        # 1.5 million keywords (39 MB) in 200 MB of address space: reading
        # the table runs out of memory, which is said as such, and the run
        # goes on to its report.
        with open(KQSCHECK, "rb") as f:
            program = f.read()
        if b"__asan_init" in program or b"__tsan_init" in program:
            self.skipTest("the sanitizers need more address space than the limit leaves")
        self.write("big.xml", "<kqs><setkeywordlist>\n" +
                   "".join('<keyword name="k%d"/>\n' % i for i in range(1500000)) + "</setkeywordlist></kqs>\n")
        self.write("s.kqs", CLEAN)
        limit = 200 * 1024 * 1024
        run = self.kqscheck(["-j", "1", "--table", "big.xml", "s.kqs"],
                            preexec=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertFailedCleanly(run)
        self.assertIn("big.xml: error: function table refused: out of memory while reading the table\n", run.err, run)
        self.assertNotReportedChecked(run, "s.kqs")

    @unittest.skipIf(WINDOWS, NO_FIFOS)
    def test_table_is_a_fifo(self):
        os.mkfifo(os.path.join(self.folder, "table.xml"))
        self.write("s.kqs", CLEAN)
        run = self.kqscheck(["--table", "table.xml", "s.kqs"], timeout=20)
        self.assertFailedCleanly(run)
        self.assertIn("table.xml: error: function table: cannot read: not a regular file or directory", run.err, run)
        self.assertNotReportedChecked(run, "s.kqs")

    # -- files that change while they are read ----------------------------

    def with_fault(self, fault, name):
        if not SHIM or not os.path.exists(SHIM):
            self.skipTest("the fault shim is not built")
        env = {"LD_PRELOAD": SHIM, "KQS_FAULT": fault, "KQS_FAULT_FILE": name}
        env.update(SANITIZERS)
        return env

    def test_file_vanishes_before_it_is_read(self):
        self.write("tree/a.kqs", CLEAN)
        self.write("tree/b.kqs", CLEAN)
        self.write("tree/c.kqs", FAULTY)
        run = self.kqscheck(["-j", "1", "tree"], env=self.with_fault("vanish", "b.kqs"))
        self.assertFailedCleanly(run)
        self.assertIn("a.kqs: %s" % DONE, run.out, run)
        self.assertIn("tree/b.kqs: error: cannot read: No such file or directory", run.err, run)
        self.assertNotReportedChecked(run, "tree/b.kqs")
        self.assertIn("tree/c.kqs:3:", run.out, run)

    def test_file_turns_into_a_fifo_before_it_is_read(self):
        self.write("tree/a.kqs", CLEAN)
        self.write("tree/b.kqs", CLEAN)
        run = self.kqscheck(["-j", "1", "tree"], env=self.with_fault("fifo", "b.kqs"), timeout=20)
        self.assertFailedCleanly(run)
        self.assertIn("tree/b.kqs: error: cannot read: not a regular file or directory", run.err, run)
        self.assertNotReportedChecked(run, "tree/b.kqs")

    def test_file_shrinks_while_it_is_read(self):
        # Half of it is left: the first function whole, the second cut off
        # inside its body. What was read is checked, with positions in it.
        text = CLEAN + "BEGIN: 第二\n${\n  SetValue(order.tax, ?order.total*0.1)\n}\n"
        self.write("s.kqs", text.encode("utf-8") + b" " * (len(text.encode("utf-8")) - 40))
        run = self.kqscheck(["-f", "json", "s.kqs"], env=self.with_fault("shrink", "s.kqs"))
        self.assertGreaterEqual(run.status, 0, run)
        self.assertIn(run.status, (0, 1, 2), run)
        lines = text.count("\n") + 1
        for d in self.json_files(run)["s.kqs"].get("diagnostics", []):
            self.assertLessEqual(d["line"], lines, run)
        self.assertNotIn("\\u0000", run.out, run)

    # -- output that cannot be written ------------------------------------

    def many_files(self, count=100):
        """More report than a pipe holds (64 KiB), so that writing blocks
        until the reader has gone."""
        body = "".join("  SetValue(order.f%d, order.price*)\n" % i for i in range(40))
        for i in range(count):
            self.write("many/f%03d.kqs" % i, "BEGIN: 计价\n${\n" + body + "}\n")
        return ["many"]

    @unittest.skipIf(WINDOWS, NO_FIFOS)
    def test_output_to_a_full_disk(self):
        self.write("s.kqs", FAULTY)
        for fmt in ("text", "json", "sarif"):
            with self.subTest(format=fmt):
                with open("/dev/full", "wb") as full:
                    run = self.kqscheck(["-f", fmt, "s.kqs"], stdout=full)
                self.assertFailedCleanly(run)
                self.assertIn("No space left on device", run.err, run)

    def test_output_to_a_closed_standard_output(self):
        self.write("s.kqs", FAULTY)
        run = self.kqscheck(["s.kqs"], stdout=None, preexec=lambda: os.close(1))
        self.assertFailedCleanly(run)
        self.assertIn("cannot write", run.err, run)

    def pipe_closed_early(self, args, ignore_sigpipe):
        """kqscheck ... | head -1: the reader takes one line and goes."""
        def preexec():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)
        process = subprocess.Popen(RUNNER + [KQSCHECK] + args, cwd=self.folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=preexec)
        process.stdout.readline()
        process.stdout.close()
        try:
            err = process.stderr.read().decode("utf-8", "replace")
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            self.fail("kqscheck hung writing to a closed pipe")
        finally:
            process.stderr.close()
        return Run(status, "", err)

    def test_output_to_a_closed_pipe(self):
        args = self.many_files()
        # As in a shell: the broken pipe ends the program quietly.
        run = self.pipe_closed_early(args, ignore_sigpipe=False)
        self.assertIn(run.status, (-signal.SIGPIPE, 2), run)
        self.assertNotIn("Sanitizer", run.err, run)
        # With SIGPIPE ignored the write fails instead: a message, status 2.
        run = self.pipe_closed_early(args, ignore_sigpipe=True)
        self.assertFailedCleanly(run)
        self.assertIn("Broken pipe", run.err, run)


if __name__ == "__main__":
    unittest.main()
