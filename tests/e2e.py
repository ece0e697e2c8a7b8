#!/usr/bin/env python3
"""Runs a built benchmark program as a user does: in a fresh directory, with
its standard input piped, and checks the console and ZAVRIX.txt line by line.

usage: e2e.py [--once] CONSTANTS PROGRAM [ARG...]
CONSTANTS is the constants.txt of the build tree: the layout of a report and
both builds' labels and check values. PROGRAM ARG... is the command that
starts the program (an emulator and its options may come first);
ZAVRIX_REPORT, when set, is the command that starts zavrix-report, which must
then call the run's block complete and ok. --once runs only the one normal
run, for slow builds (emulated or instrumented); the note cases, appending
and a failing results file are tested in-process (report_test.cpp).
"""

import errno
import json
import os
import pty
import re
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The command that starts zavrix-report, where it is built: the test also
# reads the run's file with it.
REPORT = os.environ.get("ZAVRIX_REPORT", "").split()
ONCE = sys.argv[1:2] == ["--once"]
CONSTANTS, *COMMAND = sys.argv[2:] if ONCE else sys.argv[1:]

DATE = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d \d{4}"
# Seconds a run may take: an emulated one is slow.
TIMEOUT = 900 if ONCE else 300


def read_constants(path):
    """The NAME=VALUE lines of constants.txt, by name: the value is the rest
    of the line."""
    with open(path) as f:
        return dict(line.split("=", 1) for line in f.read().splitlines())


L = read_constants(CONSTANTS)
THREADS = [int(n) for n in L["threadCounts"].split()]
OPS = L["opsPerWord"].split()
SIZES = L["sizeNames"].split()
COLUMNS = len(OPS) * len(SIZES)
WIDTH = int(L["valueWidth"])  # of a value in a row
RATES = r"( {0,%d}\d{1,10}){%d}" % (WIDTH - 1, COLUMNS)


def row_label(threads):
    """The label of the table row of threads, as the programs print it."""
    return L["rowLabel"] % threads


def framed(line):
    """Whether line is one of the lines that console and file share: a row,
    the title, the end of test."""
    return line.startswith(tuple(row_label(n) for n in THREADS)
                           + (L["titleStart"], L["endStart"]))


def is_double(command):
    return os.path.basename(command[-1]) == L["doubleProgram"]


class Run:
    """One finished run: status, console, stderr and the results file. The
    console is "" where stdout is given as a file."""

    def __init__(self, directory, stdin, command=None, **popen):
        popen.setdefault("stdout", subprocess.PIPE)
        proc = subprocess.run(command or COMMAND, cwd=directory, input=stdin,
                              stderr=subprocess.PIPE, timeout=TIMEOUT,
                              **popen)
        self.status = proc.returncode
        self.console = (proc.stdout or b"").decode("latin-1")
        self.errors = proc.stderr.decode("latin-1")
        path = os.path.join(directory, "ZAVRIX.txt")
        self.file = ""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                self.file = f.read().decode("latin-1")


class Text:
    """Free lines of at most limit bytes (a /proc text): all lines up to the
    next expected line that is an exact, non-empty text."""

    def __init__(self, limit, ends_with=""):
        self.limit = limit
        self.ends_with = ends_with


class Layout(unittest.TestCase):
    """The exact frame around the free parts: rates, dates and /proc text."""

    @classmethod
    def setUpClass(cls):
        kind = "double" if is_double(COMMAND) else "single"
        cls.label = L[kind + "Label"]
        cls.checks = [int(v) for v in L[kind + "Checks"].split()]
        title = re.compile(f"^{re.escape(L['titleStart'] + cls.label)} {DATE}$")
        cls.end = re.compile(f"^{re.escape(L['endStart'])}{DATE}$")
        row = "".join(f"{v:{WIDTH}d}" for v in cls.checks)
        cls.headings = [
            title, "", L["threadsHeading"], "", L["opsHeading"],
            L["sizeHeading"], L["unitHeading"]]
        cls.matrix = [re.compile(f"^{re.escape(row_label(n))}{RATES}$")
                      for n in THREADS]
        cls.matrix += [L["checkHeading"]]
        cls.matrix += [row_label(n) + row for n in THREADS]
        version = re.compile(r"^Linux version ")
        cls.console = [
            "", L["consoleBanner"], "", L["cpuinfoHeading"], Text(1024), "",
            L["versionHeading"], version, "", ""] + cls.headings + cls.matrix + [
            "", cls.end, "", L["prompt"]]
        cls.block = [L["fileBanner"], ""] + cls.headings + cls.matrix + [
            "", cls.end, "", L["systemHeading"], "", L["cpuinfoHeading"],
            Text(1025, " "), "", L["versionHeading"], version, " ", ""]

    def match_lines(self, text, expected):
        """Matches the lines of text in order. expected: exact strings,
        re.Pattern for one free line, Text for free lines."""
        lines = text.split("\n")
        self.assertEqual(lines.pop(), "", "the text ends with a line feed")
        at = 0
        for k, want in enumerate(expected):
            where = f"line {at + 1} of:\n" + text
            if isinstance(want, Text):
                anchor = next(i for i in range(k + 1, len(expected))
                              if isinstance(expected[i], str) and expected[i])
                found = lines.index(expected[anchor], at) - (anchor - k - 1)
                free = "\n".join(lines[at:found])
                self.assertLessEqual(len(free), want.limit, where)
                self.assertTrue(free.endswith(want.ends_with), where)
                at = found
                continue
            self.assertLess(at, len(lines), "missing " + repr(want))
            if isinstance(want, re.Pattern):
                self.assertRegex(lines[at], want, where)
            else:
                self.assertEqual(lines[at], want, where)
            at += 1
        self.assertEqual(lines[at:], [], "lines after the report")

    def check_console(self, console):
        # Guards against a console frame that drifts from the report layout.
        self.match_lines(console, self.console)
        self.assertNotIn(L["systemHeading"], console)

    def check_block(self, block, console, note):
        """One block of the results file; note is the typed line or None,
        console the run's console or None when it had none."""
        # Guards against a file block that drifts from the report layout or
        # disagrees with the console.
        expected = self.block + ([] if note is None else [L["noteStart"] + note])
        self.match_lines(block, expected)
        if console is not None:  # the same rates, title and end of test
            shown = [line for line in console.split("\n") if framed(line)]
            saved = [line for line in block.split("\n") if framed(line)]
            self.assertEqual(saved, shown)


class Runs(Layout):
    def setUp(self):
        # Removed last, after what a test's own cleanups end (a mount).
        self.dir = tempfile.mkdtemp(prefix="zavrix-e2e-")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_a_run(self):
        # Guards against a report that drifts from the layout on either
        # stream, a lost note, and a failure reported by a complete run.
        run = Run(self.dir, b"a typed note\n")
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(run.errors, "")
        self.check_console(run.console)
        self.assertTrue(run.file.endswith("\n\n"))  # the note's own and one
        self.check_block(run.file[:-1], run.console, "a typed note")
        if REPORT:  # and the reader of results files agrees
            status, errors, blocks = read_blocks(self.dir)
            self.assertEqual((status, errors), (0, b""))
            self.assertEqual(
                [(b["program"], b["complete"], b["verdict"]) for b in blocks],
                [(os.path.basename(COMMAND[-1]), True, "ok")])

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_killed_run_keeps_every_rate_it_showed(self):
        # Guards against rates that sit in a buffer until the run ends, and
        # a console that shows a rate before the file has it.
        for shown in (1, 2, 6, 7):
            with self.subTest(shown=shown):
                directory = tempfile.mkdtemp(dir=self.dir)
                proc = subprocess.Popen(COMMAND, cwd=directory,
                                        stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
                seen = b""
                while len(rates(seen.decode())) < shown:
                    byte = proc.stdout.read(1)
                    self.assertTrue(byte, "the console ended early")
                    seen += byte
                proc.kill()
                proc.wait(timeout=TIMEOUT)
                proc.stdin.close()
                proc.stdout.close()
                with open(os.path.join(directory, "ZAVRIX.txt")) as f:
                    saved = rates(f.read())
                self.assertEqual(saved[:shown], rates(seen.decode()))

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_closed_console(self):
        # Guards against a block lost with a console that went away: a pipe
        # cut after a few lines must not end the run.
        proc = subprocess.Popen(COMMAND, cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(b"note\n")
        proc.stdin.close()
        self.assertEqual(len(proc.stdout.read(100)), 100)  # as head -c 100
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
        self.assertEqual(proc.stderr.read(), b"")
        proc.stderr.close()
        with open(os.path.join(self.dir, "ZAVRIX.txt")) as f:
            self.check_block(f.read()[:-1], None, "note")

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_standard_streams_closed(self):
        # Guards against the console report written into the results file
        # when a closed standard stream lets the file take its descriptor.
        cases = [((1,), b"note\n", "note"), ((0, 1, 2), b"", None)]
        for closed, stdin, note in cases:
            with self.subTest(closed=closed):
                directory = tempfile.mkdtemp(dir=self.dir)
                run = Run(directory, stdin,
                          preexec_fn=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(run.status, 0)
                self.assertEqual(run.console, "")
                block = run.file[:-1] if note else run.file
                self.check_block(block, None, note)

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_two_runs_share_a_folder(self):
        # Guards against two runs in one folder mixing their lines into each
        # other's blocks: the second waits for the first and says so.
        def start(stdin):
            proc = subprocess.Popen(COMMAND, cwd=self.dir, stdin=stdin,
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            self.addCleanup(proc.kill)  # a run left waiting by a failure
            return proc

        def blocks():
            with open(os.path.join(self.dir, "ZAVRIX.txt")) as f:
                return re.split(r"(?= #{53}\n)", f.read())[1:]

        first = start(subprocess.PIPE)  # held at its prompt
        seen = read_until(first.stdout, b"Type additional information")
        second = start(subprocess.PIPE)
        self.assertEqual(read_until(second.stderr, b"\n", 60),
                         b"ZAVRIX.txt is in use by another run (process %d); "
                         b"waiting\n" % first.pid)
        first.stdin.write(b"first\n")
        first.stdin.close()
        seen += first.stdout.read()
        out, err = second.communicate(b"second\n", timeout=TIMEOUT)
        self.assertEqual((first.wait(timeout=TIMEOUT), second.returncode),
                         (0, 0))
        self.assertEqual(first.stderr.read() + err, b"")
        first.stdout.close()
        first.stderr.close()
        saved = blocks()
        self.assertEqual(len(saved), 2)
        self.check_block(saved[0][:-1], seen.decode(), "first")
        self.check_block(saved[1][:-1], out.decode(), "second")

        # Started together, as the nodes of a cluster in one folder are.
        typed = []  # ahead: either run may wait for the other to end
        for name in (b"a", b"b"):
            typed.append(tempfile.TemporaryFile())
            typed[-1].write(name + b"\n")
            self.addCleanup(typed[-1].close)
        for _ in range(3):
            for note in typed:
                note.seek(0)
            runs = [start(note) for note in typed]
            for run in runs:
                run.communicate(timeout=TIMEOUT)
                self.assertEqual(run.returncode, 0)
            pair = blocks()[-2:]
            notes = [block[-3] for block in pair]  # "...information - a\n\n"
            self.assertEqual(sorted(notes), ["a", "b"])
            for block, note in zip(pair, notes):
                self.check_block(block[:-1], None, note)

    @unittest.skipIf(ONCE, "one full run is enough in the slow trees; under "
                     "a sanitizer the memory limit leaves no room for its "
                     "shadow memory")
    def test_workers_that_cannot_start(self):
        # Guards against a crash or hang when worker threads cannot be
        # created, against such tests passing verification, against a rate
        # that counts the work of the workers that never ran, and against a
        # run that does not say which tests did not run and why (a fleet
        # would take them for faulty arithmetic).
        # A copy the unprivileged user can reach wherever the build lies.
        os.chmod(self.dir, 0o777)
        program = COMMAND[:-1] + [shutil.copy(COMMAND[-1], self.dir)]

        def no_threads():
            os.setgid(65534)
            os.setuid(65534)
            # The process alone: the kernel counts every task of the user on
            # the machine, so a limit above 1 lets through the workers that
            # start after earlier ones ended, or fewer while other work of
            # the user runs. A limit of 1 refuses every worker whatever
            # runs; workers that start in part are matrix_test.cpp's.
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

        # The leak checker of a sanitized build needs a thread of its own.
        options = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        cases = [  # what stops the workers, how the run is started, the
            # rows whose tests can never start
            ("no threads", program, no_threads, THREADS),
            # Eight thread stacks of 8 MB do not fit beside the data.
            ("little memory", in_shell(["-s 8192", "-v 60000"], program),
             None, THREADS[-1:])]
        for name, command, preexec, never in cases:
            with self.subTest(name):
                if preexec and os.geteuid() != 0:
                    self.skipTest("needs root to run as an unprivileged user")
                run = Run(self.dir, b"\n", command, preexec_fn=preexec,
                          env=dict(os.environ, ASAN_OPTIONS=options))
                self.assertEqual(run.status, 0, run.errors)
                lines = run.console.split("\n")
                start = lines.index(L["unitHeading"]) + 1
                table = lines.index(L["checkHeading"])
                rows = zip(lines[start:start + len(THREADS)],
                           lines[table + 1:table + 1 + len(THREADS)])
                not_run = []
                for n, (rate_row, check_row) in zip(THREADS, rows):
                    # Any test may fail to start, but one that did shows 0
                    # for its rate as well, and stderr names it.
                    for k, (rate, check, exact) in enumerate(zip(
                            fields(rate_row), fields(check_row), self.checks)):
                        self.assertIn((rate > 0, check),
                                      [(True, exact), (False, 0)],
                                      f"{n}T: {rate_row} / {check_row}")
                        if rate == 0:
                            not_run.append(
                                f"{n}T {OPS[k // len(SIZES)]} {L['opsUnit']} "
                                f"{SIZES[k % len(SIZES)]} KB not "
                                "run: cannot start its workers: "
                                + os.strerror(errno.EAGAIN))
                for n in never:
                    row = THREADS.index(n)
                    none = row_label(n) + f"{0:{WIDTH}d}" * COLUMNS
                    self.assertEqual(lines[start + row], none)
                    self.assertEqual(lines[table + 1 + row], none)
                self.assertEqual(run.errors.split("\n")[:-1], not_run)
                if REPORT:  # which the reader tells from faulty arithmetic
                    self.assertEqual(read_blocks(self.dir)[2][-1]["verdict"],
                                     "not run")

    @unittest.skipIf(ONCE, "the terminal closes 40 ms in, timed for the "
                     "release tree")
    def test_terminal_hangs_up(self):
        # Guards against a run killed by the hang-up of its terminal (an
        # ssh -t that drops, a closed window), which cuts its block.
        pid, terminal = pty.fork()
        if pid == 0:  # the run, with the terminal as its controlling one
            try:
                os.chdir(self.dir)
                os.execvp(COMMAND[0], COMMAND)
            finally:
                os._exit(127)
        # 40 ms from the banner, which the run shows as it starts to measure
        # (a hang-up before the run has ignored it would end any program).
        console = os.fdopen(terminal, "rb", buffering=0)
        shown = read_until(console, L["consoleBanner"].encode())
        deadline = time.monotonic() + 0.04
        while (left := deadline - time.monotonic()) > 0:
            if select.select([terminal], [], [], left)[0]:
                try:
                    shown += os.read(terminal, 4096)
                except OSError:  # the run has ended and closed its side
                    break
        console.close()  # the terminal hangs up
        _, status = os.waitpid(pid, 0)
        self.assertNotIn(L["prompt"].encode(), shown, "ended within 40 ms")
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        # The prompt reads end of input: no note line.
        with open(os.path.join(self.dir, "ZAVRIX.txt")) as f:
            self.check_block(f.read(), None, None)

    def fill_then_free(self, disk, results, earlier, page):
        """A run on the disk, whose results file holds earlier, with one
        page to spare, freed 1 ms after the disk is full; the run, its
        console and its stderr."""
        spare = os.path.join(disk, "spare")  # the space that comes back
        with open(spare, "wb") as f:
            f.write(b"s" * page)
        with open(results, "wb") as f:
            f.write(earlier)
        proc = subprocess.Popen(COMMAND, cwd=disk, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)  # a run left at its prompt by a failure
        while os.path.getsize(results) < 2 * page:
            self.assertIsNone(proc.poll(), "the run ended before the cut")
            time.sleep(0.0002)
        time.sleep(0.001)
        os.remove(spare)
        out, err = proc.communicate(b"note\n", timeout=TIMEOUT)
        return proc, out, err

    @unittest.skipIf(ONCE, "space is freed 1 ms after the disk fills, timed "
                     "for the release tree")
    @unittest.skipIf(os.geteuid() != 0, "needs root to mount a small tmpfs")
    def test_disk_full_for_a_moment(self):
        # Guards against a rate cut short by a full disk, followed by the
        # rest of the block once space is back: the reader would take the
        # block for complete, with the cut rate's first digits as a rate.
        # Where this program's block puts its first 2T rate.
        normal = Run(tempfile.mkdtemp(dir=self.dir), b"\n").file
        second = "\n" + row_label(THREADS[1])
        cut = normal.index(second) + len(second) + 5  # "   20" of "   20723"
        page = os.sysconf("SC_PAGE_SIZE")
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o",
                                f"size={3 * page}", "tmpfs", disk],
                               capture_output=True, text=True)
        if mount.returncode != 0:  # root in a container without the right
            self.skipTest("cannot mount a tmpfs: " + mount.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        results = os.path.join(disk, "ZAVRIX.txt")
        earlier = b"." * (2 * page - cut - 1) + b"\n"  # fills up at the cut
        # A run whose write after the cut came once the space was back (it
        # was not scheduled for that millisecond) saw no full disk: rc 0,
        # nothing said. That is tried again; a run that goes on writing
        # after a failed write fails on the last try too.
        for _ in range(5):
            proc, out, err = self.fill_then_free(disk, results, earlier, page)
            if proc.returncode != 0 or err:
                break
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(err, b"Results not saved: ZAVRIX.txt: No space "
                         b"left on device\n")
        self.check_console(out.decode())
        with open(results, "rb") as f:
            saved = f.read()
        self.assertEqual(len(saved), 2 * page, "written after the cut")
        block = saved[len(earlier):].decode()
        end = block.rindex("\n") + 1
        self.match_lines(block[:end], self.block[:self.block.index(
            self.matrix[0]) + 1])
        self.assertRegex(block[end:],
                         "^" + re.escape(second[1:]) + r"[ \d]{5}$")
        if REPORT:  # which the reader calls incomplete
            blocks = read_blocks(disk)[2]
            self.assertEqual([b["complete"] for b in blocks], [False])

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_file_size_limit(self):
        # Guards against a run killed by SIGXFSZ at a file-size limit, with
        # no message, its console report cut with it.
        limit = 64  # in blocks of 512 or 1024 bytes, as the shell counts
        full = "." * 65535 + "\n"  # at or over the limit either way
        for console in ("a pipe", "a file", "a file over the limit"):
            with self.subTest(console=console):
                directory = tempfile.mkdtemp(dir=self.dir)
                log = os.path.join(directory, "console.log")
                with open(os.path.join(directory, "ZAVRIX.txt"), "w") as f:
                    f.write(full)
                with open(log, "w") as f:
                    f.write(full if "over" in console else "")
                with open(log, "ab") as out:
                    run = Run(directory, b"note\n",
                              in_shell([f"-f {limit}"], COMMAND),
                              stdout=subprocess.PIPE if "pipe" in console
                              else out)
                self.assertEqual(run.status, 1)
                self.assertEqual(run.errors, "Results not saved: "
                                 "ZAVRIX.txt: File too large\n")
                self.assertEqual(run.file, full)
                with open(log, "rb") as f:
                    logged = f.read().decode("latin-1")
                if "over" in console:  # its writes failed
                    self.assertEqual(logged, full)
                else:
                    self.check_console(run.console or logged)

    @unittest.skipIf(ONCE, "one full run is enough under emulation")
    def test_results_file_is_a_fifo(self):
        # Guards against a block lost in a FIFO that nobody reads, by a run
        # that reports success; and against refusing a FIFO that a
        # collector reads.
        fifo = os.path.join(self.dir, "ZAVRIX.txt")
        os.mkfifo(fifo)
        run = Run(self.dir, b"note\n")
        self.assertEqual((run.status, run.errors), (1, "Results not saved: "
                         "ZAVRIX.txt is a FIFO that nobody reads\n"))
        self.check_console(run.console)

        collector = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, collector)
        run = Run(self.dir, b"note\n")
        self.assertEqual((run.status, run.errors), (0, ""))
        collected = b""
        while chunk := os.read(collector, 65536):  # to the run's close
            collected += chunk
        self.check_block(collected.decode()[:-1], run.console, "note")


def in_shell(limits, command):
    """command, started by a shell after `ulimit LIMIT` for each of limits."""
    script = "".join(f"ulimit {limit} && " for limit in limits) + 'exec "$@"'
    return ["sh", "-c", script, "sh"] + command


def read_blocks(directory):
    """zavrix-report's exit status, stderr and blocks of the directory's
    ZAVRIX.txt."""
    read = subprocess.run(REPORT + ["--json", "ZAVRIX.txt"], cwd=directory,
                          capture_output=True, timeout=TIMEOUT)
    return read.returncode, read.stderr, json.loads(read.stdout)["blocks"]


def read_until(stream, marker, timeout=TIMEOUT):
    """What a pipe gives until marker has come, or fails after timeout."""
    seen = b""
    deadline = time.monotonic() + timeout
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no {marker!r} after {timeout} s: {seen!r}")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"ended before {marker!r}: {seen!r}")
        seen += chunk
    return seen


def fields(row):
    """The numbers of a row of rates or check values."""
    at = len(row_label(THREADS[0]))
    return [int(row[at + WIDTH * i:at + WIDTH * (i + 1)])
            for i in range(COLUMNS)]


def rates(report):
    """The rates a report shows so far, each as its WIDTH characters."""
    heading = L["unitHeading"] + "\n"
    if heading not in report:
        return []
    rows = report.split(heading, 1)[1].split(L["checkHeading"])[0]
    at = len(row_label(THREADS[0]))
    found = []
    for row in rows.split("\n"):
        body = row[at:]
        found += [body[i:i + WIDTH]
                  for i in range(0, len(body) - WIDTH + 1, WIDTH)]
    return found


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
