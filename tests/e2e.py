#!/usr/bin/env python3
"""Runs a built benchmark program as a user does: in a fresh directory, with
its standard input piped, and checks the console and ZAVRIX.txt line by line.

usage: e2e.py [--once] PROGRAM [ARG...]
PROGRAM ARG... is the command that starts the program (an emulator and its
options may come first). --once runs only the first case, for slow
emulated runs.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ONCE = sys.argv[1:2] == ["--once"]
COMMAND = sys.argv[2:] if ONCE else sys.argv[1:]

DATE = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d \d{4}"
RATES = r"( {0,7}\d{1,10}){6}"


def build_constants():
    """The label and exact check values of both builds, from driver/builds.h."""
    with open(os.path.join(ROOT, "driver", "builds.h")) as f:
        text = f.read()
    found = {}
    for kind in ("single", "double"):
        label = re.search(kind + r'Label\[\] = "([^"]*)"', text).group(1)
        checks = re.search(kind + r"Checks\[6\] = \{([^}]*)\}", text).group(1)
        found[kind] = (label, [int(v) for v in checks.split(",")])
    return found


def is_double(command):
    return "dpg7" in os.path.basename(command[-1])


class Run:
    """One finished run: status, console, stderr and the results file."""

    def __init__(self, directory, stdin, command=None, **popen):
        proc = subprocess.run(command or COMMAND, cwd=directory, input=stdin,
                              capture_output=True, timeout=900, **popen)
        self.status = proc.returncode
        self.console = proc.stdout.decode("latin-1")
        self.errors = proc.stderr.decode("latin-1")
        path = os.path.join(directory, "ZAVRIX.txt")
        self.file = ""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                self.file = f.read().decode("latin-1")


class Layout(unittest.TestCase):
    """The exact frame around the free parts: rates, dates and /proc text."""

    @classmethod
    def setUpClass(cls):
        kind = "double" if is_double(COMMAND) else "single"
        cls.label, cls.checks = build_constants()[kind]

    def match_lines(self, lines, expected):
        """expected: exact strings, or re.Pattern for free lines."""
        self.assertEqual(len(lines), len(expected), "\n".join(lines))
        for number, (line, want) in enumerate(zip(lines, expected), 1):
            if isinstance(want, re.Pattern):
                self.assertRegex(line, want, f"line {number}")
            else:
                self.assertEqual(line, want, f"line {number}")

    def matrix(self, lines):
        """The four rows of rates and the check-value table."""
        expected = [re.compile(f"^ {n}T {RATES}$") for n in (1, 2, 4, 8)]
        expected.append(" Results x 100000, 0 indicates ERRORS")
        row = "".join(f"{v:8d}" for v in self.checks)
        expected += [f" {n}T {row}" for n in (1, 2, 4, 8)]
        self.match_lines(lines, expected)

    def check_console(self, console):
        # Guards against a console frame that drifts from the report layout.
        lines = console.split("\n")
        self.assertEqual(lines.pop(), "")  # the prompt ends with a line feed
        version = lines.index("From File /proc/version")
        cpuinfo = "\n".join(lines[4:version - 1])
        self.assertLessEqual(len(cpuinfo), 1024)
        self.match_lines(lines[:4], ["", " " + "#" * 42, "",
                                     "From File /proc/cpuinfo"])
        self.match_lines(lines[version - 1:version + 11], [
            "", "From File /proc/version", re.compile(r"^Linux version "), "",
            "", re.compile(f"^ ZAVRIX {re.escape(self.label)} {DATE}$"), "",
            "    FPU Add & Multiply using 1, 2, 4 and 8 Threads", "",
            "        2 Ops/Word              32 Ops/Word",
            " KB     12.8     128   12800    12.8     128   12800",
            " MFLOPS"])
        self.matrix(lines[version + 11:version + 20])
        self.match_lines(lines[version + 20:], [
            "", re.compile(f"^         End of test {DATE}$"), "",
            "Type additional information to include in ZAVRIX.txt - Press Enter"])
        self.assertNotIn("SYSTEM INFORMATION", console)
        return lines

    def check_block(self, block, console, note):
        """One block of the results file; note is the expected line or None."""
        # Guards against a file block that drifts from the report layout or
        # disagrees with the console.
        lines = block.split("\n")
        self.assertEqual(lines.pop(), "")
        con = console.split("\n")
        title = next(line for line in con if line.startswith(" ZAVRIX "))
        self.match_lines(lines[:9], [
            " " + "#" * 53, "", title, "",
            "    FPU Add & Multiply using 1, 2, 4 and 8 Threads", "",
            "        2 Ops/Word              32 Ops/Word",
            " KB     12.8     128   12800    12.8     128   12800",
            " MFLOPS"])
        start = con.index(" MFLOPS") + 1
        self.assertEqual(lines[9:18], con[start:start + 9])
        self.matrix(lines[9:18])
        end = next(line for line in con if "End of test" in line)
        self.match_lines(lines[18:24], [
            "", end, "", "SYSTEM INFORMATION", "", "From File /proc/cpuinfo"])
        version = lines.index("From File /proc/version")
        cpuinfo = "\n".join(lines[24:version - 1])
        self.assertTrue(cpuinfo.endswith(" "), "the text ends with a space")
        self.assertLessEqual(len(cpuinfo), 1025)
        expected = ["", "From File /proc/version",
                    re.compile(r"^Linux version "), " ", ""]
        if note is not None:
            expected.append("Additional information - " + note)
        self.match_lines(lines[version - 1:], expected)


class Runs(Layout):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zavrix-e2e-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_prompt_answers(self):
        # Guards against a lost, doubled or overlong note line, and a run
        # that fails when the input ends.
        long_line = "n" * 1500
        cases = [
            (b"a typed note\n", "a typed note\n"),
            (b"\n", "\n"),
            (long_line.encode() + b"\n", long_line[:1023]),
            (b"", None),
        ]
        for stdin, note in cases[:1] if ONCE else cases:
            with self.subTest(stdin=stdin[:20]):
                directory = tempfile.mkdtemp(dir=self.dir)
                run = Run(directory, stdin)
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(run.errors, "")
                self.check_console(run.console)
                # A note's own line feed is kept, and one more follows it.
                expected = None if note is None else note.rstrip("\n")
                block = run.file
                if note is not None and note.endswith("\n"):
                    self.assertTrue(block.endswith("\n\n"))
                    block = block[:-1]
                self.check_block(block, run.console, expected)

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_second_run_appends(self):
        # Guards against truncating or rewriting an existing results file.
        path = os.path.join(self.dir, "ZAVRIX.txt")
        with open(path, "wb") as f:
            f.write(b"kept \x00\xff no line feed")
        first = Run(self.dir, b"one\n")
        second = Run(self.dir, b"two\n")
        self.assertEqual((first.status, second.status), (0, 0))
        old = "kept \x00\xff no line feed"
        self.assertTrue(first.file.startswith(old))
        self.assertTrue(second.file.startswith(first.file))
        self.check_block(first.file[len(old):][:-1], first.console, "one")
        self.check_block(second.file[len(first.file):][:-1], second.console,
                         "two")

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_results_file_cannot_be_opened(self):
        # Guards against a run that measures and saves nothing but reports
        # success.
        os.mkdir(os.path.join(self.dir, "ZAVRIX.txt"))
        run = Run(self.dir, b"x")
        self.assertEqual(run.console,
                         "Cannot open results file \n\n Press Enter\n")
        self.assertNotEqual(run.status, 0)
        self.assertIn("ZAVRIX.txt", run.errors)

    @unittest.skipIf(ONCE or not os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        # Guards against results lost on a full disk while the run reports
        # success.
        os.symlink("/dev/full", os.path.join(self.dir, "ZAVRIX.txt"))
        run = Run(self.dir, b"note\n")
        self.check_console(run.console)
        self.assertNotEqual(run.status, 0)
        self.assertRegex(run.errors, r"ZAVRIX\.txt: No space left on device")

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_interrupted_run_keeps_completed_rates(self):
        # Guards against rates that sit in a buffer until the run ends.
        proc = subprocess.Popen(COMMAND, cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        seen = b""
        while not re.search(rb" 1T [^\n]*\n", seen):
            byte = proc.stdout.read(1)
            self.assertTrue(byte, "the console ended before the first rates")
            seen += byte
        proc.send_signal(signal.SIGINT)
        seen += proc.stdout.read()
        proc.wait(timeout=900)
        proc.stdin.close()
        proc.stdout.close()
        def rates(report):
            rows = report.split(" MFLOPS\n")[1].split(" Results")[0]
            return re.findall(r"\d+", re.sub(r"(?m)^ \dT ", "", rows))

        with open(os.path.join(self.dir, "ZAVRIX.txt")) as f:
            saved = rates(f.read())
        console = rates(seen.decode())
        # The console is flushed before the file: the file may lack the
        # console's last rate, never an earlier one.
        self.assertGreaterEqual(len(console), 6)
        self.assertEqual(saved, console[:len(saved)])
        self.assertGreaterEqual(len(saved), len(console) - 1)

    @unittest.skipIf(ONCE or os.geteuid() != 0,
                     "needs root to run as an unprivileged user")
    def test_workers_that_cannot_start(self):
        # Guards against a crash or hang when no worker thread can be
        # created, and against such tests passing verification.
        # A copy the unprivileged user can reach wherever the build lies.
        os.chmod(self.dir, 0o777)
        program = shutil.copy(COMMAND[-1], self.dir)

        def one_process_only():
            os.setgid(65534)
            os.setuid(65534)
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

        # The leak checker of a sanitized build needs a thread of its own.
        options = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        run = Run(self.dir, b"\n", COMMAND[:-1] + [program],
                  preexec_fn=one_process_only,
                  env=dict(os.environ, ASAN_OPTIONS=options))
        self.assertEqual(run.status, 0, run.errors)
        lines = run.console.split("\n")
        table = lines.index(" Results x 100000, 0 indicates ERRORS")
        for n, row in zip((1, 2, 4, 8), lines[table + 1:table + 5]):
            self.assertEqual(row, f" {n}T " + "       0" * 6)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
