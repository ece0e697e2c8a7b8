#!/usr/bin/env python3
"""Runs the built zavrix-screen as a user does, in a fresh directory, and its
test build zavrix-screen-faults with each kind of defect of its fault seam.

usage: screen_e2e.py MANPAGE SCREEN FAULTS [EMULATOR...]
MANPAGE is man/zavrix-screen.1, whose list of the JSON document's fields
must match the document. SCREEN and FAULTS are the two programs; EMULATOR
and its options, when given, start them.
"""

import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

MANPAGE, SCREEN, FAULTS, *EMULATOR = sys.argv[1:]
TIMEOUT = 600  # seconds a run may take: an emulated one is slow
CPUS = sorted(os.sched_getaffinity(0))
A = CPUS[0]
B = CPUS[-1]  # another CPU where there is one
LINE = r"cpu %d \(core (\d+|unknown), package (\d+|unknown)\): "


def run(program, *args, env=None, mask=None):
    """The program's exit status, standard output and error, run in a fresh
    directory, with the affinity mask when given."""
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            EMULATOR + [program, *args], cwd=folder, capture_output=True,
            text=True, timeout=TIMEOUT, env={**os.environ, **(env or {})},
            preexec_fn=(lambda: os.sched_setaffinity(0, mask)) if mask else None)
        return result.returncode, result.stdout, result.stderr


def run_json(program, *args, env=None):
    """As run, with --json: also the document."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "screen.json")
        status, out, err = run(program, *args, "--json", path, env=env)
        with open(path) as f:
            return status, out, err, json.load(f)


def line_of(out, cpu):
    """The line of cpu in the output."""
    lines = [l for l in out.splitlines() if re.match(LINE % cpu, l)]
    assert len(lines) == 1, out
    return lines[0]


class Clean(unittest.TestCase):
    # Guards against a clean CPU named, a path or precision left out of the
    # screen, a document that does not parse or lacks its version, an exit
    # status other than 0, and progress written where nobody watches it.
    def test_one_cpu_screened_on_every_path(self):
        status, out, err, doc = run_json(SCREEN, "--cpus", str(A),
                                         "--seconds", "0.2")
        self.assertEqual(status, 0, out + err)
        self.assertRegex(line_of(out, A), (LINE % A) + "ok$")
        self.assertNotIn("\033", out)
        self.assertEqual(doc["version"], 1)
        self.assertEqual(doc["exit_status"], 0)
        paths = doc["paths"]
        self.assertIn("scalar", paths)
        self.assertTrue({"AVX2", "NEON"} & set(paths), paths)
        summary = out.splitlines()[-1]
        self.assertRegex(summary, r"^zavrix-screen: 1 CPU: 1 ok, 0 failed")
        self.assertIn(", ".join(paths), summary)
        cpu = doc["cpus"][0]
        self.assertEqual((cpu["cpu"], cpu["status"], cpu["failures"]),
                         (A, "ok", []))
        cells = {(r["path"], r["precision"], r["kernel"]) for r in cpu["rates"]}
        self.assertEqual(len(cells), len(paths) * 4)

    # Guards against the installed program holding the fault seam: its
    # environment variable, or its code, in the binary.
    def test_installed_program_holds_no_fault_seam(self):
        for program, held in ((SCREEN, False), (FAULTS, True)):
            with open(program, "rb") as f:
                self.assertEqual(b"ZAVRIX_SCREEN_FAULT" in f.read(), held,
                                 program)


class Faults(unittest.TestCase):
    """Each defect on the last CPU of the mask, beside the first where there
    are two: named on the right CPU with the right record, the other never
    named as failed (it may be slow on a loaded machine)."""

    def screen(self, fault, *args):
        cpus = sorted({A, B})
        status, out, err, doc = run_json(
            FAULTS, "--cpus", ",".join(map(str, cpus)), "--seconds", "0.2",
            *args, env={"ZAVRIX_SCREEN_FAULT": fault})
        self.assertEqual(status, 3, out + err)
        self.assertEqual(doc["exit_status"], 3)
        if A != B:
            self.assertNotRegex(line_of(out, A), "FAILED|not screened")
        return out, doc, next(c for c in doc["cpus"] if c["cpu"] == B)

    # Guards against a defect missed, reported on the wrong CPU, lane, field
    # or bit, or without its reproduction count; and against a record that
    # lacks a field a person needs.
    def test_each_kind_named_with_its_record(self):
        cases = [
            # fault, what the line says of it, the bits it flips at pass 1
            ("kind=mantissa,lane=1,bit=12", "mantissa bit 12, fails 10 of 10",
             1 << 12),
            ("kind=exponent,lane=1,bit=0", "exponent bit 0, fails 10 of 10",
             1 << 23),
            ("kind=busy,lane=1,bit=7",
             "mantissa bit 7, fails 10 of 10, only with all CPUs busy",
             1 << 7),
        ]
        for fault, flip, bits in cases:
            with self.subTest(fault=fault):
                out, doc, cpu = self.screen("cpu=%d,%s" % (B, fault))
                first = cpu["failures"][0]
                widest = doc["paths"][0]
                self.assertRegex(
                    line_of(out, B), (LINE % B) +
                    "FAILED binary32 triad %s lane 1: %s(;|$)" % (widest, flip))
                # The all-together pass comes first.
                self.assertEqual(
                    (first["phase"], first["path"], first["lane"],
                     first["pass"], first["repeats"], first["repeats_failed"]),
                    ("together", widest, 1, 1, 10, 10))
                flipped = int(first["xor"], 16)
                self.assertEqual(flipped,
                                 int(first["expected"], 16) ^
                                 int(first["actual"], 16))
                self.assertEqual(flipped, bits)
                self.assertEqual(first["element"] % 4, 1)
                self.assertTrue(first["clock_khz"] == "unknown" or
                                first["clock_khz"] > 0, first)
                self.assertEqual(cpu["status"], "failed")
                self.assertGreater(cpu["first_failure_seconds"], 0)

    # Guards against a defect at a rate, which changes a few updates and
    # then spreads through the later passes, being missed or put on the
    # wrong lane.
    def test_rate_named_on_its_lane(self):
        out, doc, cpu = self.screen("cpu=%d,kind=rate,lane=1,rate=1e-3" % B)
        self.assertRegex(line_of(out, B), (LINE % B) + "FAILED .* lane 1: ")
        self.assertTrue(all(f["lane"] == 1 for f in cpu["failures"]))

    # Guards against a CPU that could not be pinned being reported ok, or
    # ending the screen of the others.
    def test_cpu_gone_offline_is_named_and_the_rest_screened(self):
        out, doc, cpu = self.screen("cpu=%d,kind=offline" % B)
        self.assertRegex(line_of(out, B),
                         (LINE % B) + "not screened: it went offline")
        self.assertEqual(cpu["status"], "not screened")

    # Guards against a throttled core not named slow, or named failed.
    def test_slow_cpu_named_slow(self):
        if A == B:
            self.skipTest("one CPU in the affinity mask")
        out, doc, cpu = self.screen("cpu=%d,kind=slow" % B)
        self.assertRegex(line_of(out, B), (LINE % B) + r"slow: 0\.\d\d of the "
                         "median of the other CPUs$")
        self.assertLess(cpu["speed_ratio"], 0.85)

    # Guards against a clean CPU named slow when the host's load slows the
    # whole machine to a third after the other CPU was measured alone:
    # measured again back to back, it stays at a third of what the other
    # did before (0.29-0.35 of it). A vCPU slower than the other for the
    # whole screen, on a loaded host or sharing its CPU with another
    # process, may still be named, at its own ratio (0.5 and above).
    def test_machine_slowing_partway_names_no_cpu(self):
        if A == B:
            self.skipTest("one CPU in the affinity mask")
        status, out, err, doc = run_json(
            FAULTS, "--cpus", "%d,%d" % (A, B), "--seconds", "2",
            env={"ZAVRIX_SCREEN_FAULT": "cpu=all,kind=slow,after=1.5"})
        self.assertIn(status, (0, 3), out + err)
        for cpu in doc["cpus"]:
            self.assertIn(cpu["status"], ("ok", "slow"), out)
            self.assertGreater(cpu["speed_ratio"], 0.45, out)

    # Guards against a defect of the build or the reference read as the
    # hardware's.
    def test_every_cpu_failing_alike_blames_the_build(self):
        if A == B:
            self.skipTest("one CPU in the affinity mask")
        status, out, err = run(FAULTS, "--cpus", "%d,%d" % (A, B),
                               "--seconds", "0.2",
                               env={"ZAVRIX_SCREEN_FAULT":
                                    "cpu=all,kind=mantissa,lane=1"})
        self.assertEqual(status, 3, out + err)
        self.assertIn("every CPU fails alike: the build or its reference "
                      "table is suspect, not the hardware", out)


class Usage(unittest.TestCase):
    # Guards against bad input screened anyway or ending other than with a
    # usage error that names what is wrong.
    def test_bad_input_is_a_usage_error_naming_it(self):
        cases = [
            (["--cpus", "4095"], "cpu 4095 does not exist"),
            (["--cpus", "3-1"], "a range from low to high"),
            (["--cpus", "0,,1"], "is not a CPU list"),
            (["--cpus", ""], "is not a CPU list"),
            (["--level", "fast"], "--level fast: quick, medium or long"),
            (["--seconds", "0"], "--seconds 0: a number of seconds above 0"),
            (["--level", "quick", "--seconds", "1"], "give one of them"),
            (["--repeat-failures", "-1"], "a whole number from 0 to 1000"),
            (["--json"], "--json needs a value"),
            (["--json-lines="], "--json-lines needs a file name"),
            (["--verbose"], "unknown option --verbose"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(SCREEN, *args)
                self.assertEqual((status, out), (2, ""), err)
                self.assertIn(message, err)

    # Guards against screening a CPU outside the affinity mask (a Slurm job
    # given a few CPUs), and against leaving the mask's other online CPUs
    # out silently.
    def test_affinity_mask_bounds_the_screen(self):
        if A == B:
            self.skipTest("one CPU in the affinity mask")
        status, out, err = run(SCREEN, "--cpus", str(B), mask={A})
        self.assertEqual(status, 2, err)
        self.assertIn("cpu %d is outside this process's affinity mask" % B, err)
        status, out, err = run(SCREEN, "--seconds", "0.1", mask={A})
        self.assertEqual(status, 0, out + err)
        self.assertRegex(line_of(out, A), "ok$")
        self.assertRegex(out, "online CPUs outside the affinity mask, not "
                              "screened: .*%d" % B)


class Terminal(unittest.TestCase):
    # Guards against no progress on a terminal, a signal that kills the
    # screen without its report, and a CPU not screened reported ok.
    def test_progress_then_sigterm_reports_not_screened(self):
        master, slave = pty.openpty()
        process = subprocess.Popen(
            EMULATOR + [SCREEN, "--cpus", str(A), "--seconds", "600"],
            stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        seen = b""
        try:
            deadline = time.monotonic() + TIMEOUT
            while b"together" not in seen and time.monotonic() < deadline:
                if select.select([master], [], [], 1)[0]:
                    seen += os.read(master, 4096)
            self.assertIn(b"\r\033[Kall together (1 CPU)", seen)
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=TIMEOUT)
            while select.select([master], [], [], 0.5)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other side closed
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)
        out = seen.decode()
        self.assertEqual(process.returncode, 3, out)
        self.assertRegex(out, (LINE % A) + "not screened: interrupted")
        self.assertIn("interrupted: the CPUs not done are not screened", out)


class JsonLines(unittest.TestCase):
    # Guards against --json-lines rewriting the node's history instead of
    # appending to it, a document split over lines, a file others cannot
    # read (zavrix-report runs as another user), the node or Slurm run
    # missing or misread, and a symbolic link planted by another user
    # followed by --json-lines or --json (as root, where one can be planted).
    def test_appends_one_document_a_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "zavrix-screen.jsonl")
            runs = [({"SLURMD_NODENAME": "n7", "SLURM_JOB_ID": "41",
                      "SLURM_STEP_ID": "0"}, "n7", "41.0"),
                    ({"SLURMD_NODENAME": "n7", "SLURM_JOB_ID": "42",
                      "SLURM_STEP_ID": ""}, "n7", "42")]
            old = os.umask(0o077)
            try:
                for env, _, _ in runs:
                    status, out, err = run(SCREEN, "--cpus", str(A),
                                           "--seconds", "0.1",
                                           "--json-lines", path, env=env)
                    self.assertEqual(status, 0, out + err)
            finally:
                os.umask(old)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
            with open(path) as f:
                lines = f.read().split("\n")
            self.assertEqual(lines[-1], "")
            docs = [json.loads(line) for line in lines[:-1]]
            self.assertEqual([(d["node"], d["run"]) for d in docs],
                             [(node, run_id) for _, node, run_id in runs])
            self.assertNotEqual(docs[0]["processor"], "")
            self.assertEqual(docs[0]["cpus"][0]["cpu"], A)
            env = {k: "" for k in ("SLURMD_NODENAME", "SLURM_JOB_ID")}
            status, out, err, doc = run_json(SCREEN, "--cpus", str(A),
                                             "--seconds", "0.1", env=env)
            self.assertEqual((doc["node"], doc["run"]),
                             (os.uname().nodename, None))
            if os.geteuid() != 0:
                return
            victim = os.path.join(folder, "victim")
            open(victim, "w").close()
            planted = os.path.join(folder, "planted")
            os.symlink(victim, planted)
            os.lchown(planted, 65534, 65534)
            for option in ("--json-lines", "--json"):
                status, out, err = run(SCREEN, "--cpus", str(A), "--seconds",
                                       "0.1", option, planted)
                self.assertEqual(status, 1, option + out + err)
                self.assertIn("a symbolic link of another user; refused", err)
                self.assertEqual(os.path.getsize(victim), 0)


class Manual(unittest.TestCase):
    # Guards against a field of the JSON document that the manual page does
    # not list, or a listed one that the document lacks.
    def test_every_field_listed_in_the_manual(self):
        status, out, err, doc = run_json(
            FAULTS, "--cpus", str(A), "--seconds", "0.1",
            env={"ZAVRIX_SCREEN_FAULT": "cpu=%d,kind=mantissa,lane=1" % A})
        keys = set()

        def collect(value):
            if isinstance(value, dict):
                keys.update(value)
                for v in value.values():
                    collect(v)
            elif isinstance(value, list):
                for v in value:
                    collect(v)

        collect(doc)
        with open(MANPAGE) as f:
            page = f.read()
        section = page.split(".SH JSON", 1)[1].split("\n.SH ", 1)[0]
        listed = set(re.findall(r"^\.B (\w+)$", section, re.M))
        self.assertEqual(keys, listed)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
