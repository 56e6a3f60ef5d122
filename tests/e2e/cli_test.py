"""Runs quorvane-cli as a user would and checks what it prints, writes and opens.

The same cases run against the Linux program and against the Windows program under Wine
(QUORVANE_CLI names the .exe, QUORVANE_CLI_RUNNER the Wine script that runs it). The Windows
program is given its paths in Windows' form and prints them so, with CR LF line ends on
standard output and error: the expected texts are built the same way (printed(), shown()).
"""

import json
import os
import subprocess
import tempfile
import textwrap
import time
import unittest
from pathlib import Path

CLI = os.environ.get("QUORVANE_CLI", str(Path(__file__).resolve().parents[2] / "build/bin/quorvane-cli"))
# The program that runs CLI, if it is not run directly: Wine for the Windows program.
RUNNER = os.environ.get("QUORVANE_CLI_RUNNER", "")
WINDOWS = CLI.lower().endswith(".exe")
# The version the project declares in CMake.
VERSION = os.environ.get("QUORVANE_VERSION", "0.0.9")

# The line end of what the program prints.
NEWLINE = "\r\n" if WINDOWS else "\n"

# Why the browser cannot be watched on Windows.
NO_BROWSER_WATCH = (
    "the Windows program hands the page to ShellExecuteW, which never runs the fake xdg-open "
    "on PATH; and the build's Wine prefix has no program for .html (Wine registers .html "
    "with mshtml, which the Wine script disables), so nothing at all opens")


def printed(text: str) -> str:
    """A text as the program prints it: every line end the platform's."""
    return text.replace("\n", NEWLINE)


def shown(path) -> str:
    """A path as the program prints it, and as the program is given it: on Windows with
    backslashes, and an absolute one on drive Z:, where Wine puts the Unix root."""
    text = str(path)
    if not WINDOWS:
        return text
    text = text.replace("/", "\\")
    return "Z:" + text if text.startswith("\\") else text


def command(*args) -> list:
    return [RUNNER, CLI, *map(str, args)] if RUNNER else [CLI, *map(str, args)]


def run_program(args, cwd, env=None, stdout=subprocess.PIPE):
    """Runs the program; its output decoded as UTF-8, line ends as they are."""
    r = subprocess.run(command(*args), stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                       env=env, timeout=120)
    if r.stdout is not None:
        r.stdout = r.stdout.decode("utf-8")
    r.stderr = r.stderr.decode("utf-8")
    return r


def write(path: Path, text: str = "", mode: str = "w") -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    if mode == "wb":
        path.write_bytes(text)
    else:
        path.write_text(text, encoding="utf-8")
    return path


class CliCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name)
        # A fake xdg-open first on PATH records the URI it is given.
        self.bin = self.root / "fakebin"
        self.opened = self.root / "opened.txt"
        # It writes a temporary file and renames it, so a reader never sees it half written.
        # It also notes the signals it was started with ignored.
        write(self.bin / "xdg-open",
              f'#!/bin/sh\ngrep SigIgn /proc/$$/status > "{self.root}/sigign.txt"\n'
              f'printf "%s\\n" "$@" > "{self.opened}.tmp" && mv "{self.opened}.tmp" "{self.opened}"\n')
        (self.bin / "xdg-open").chmod(0o755)

    def tearDown(self):
        self._tmp.cleanup()

    def env(self, **changes):
        return dict(os.environ, PATH=f"{self.bin}:{os.environ.get('PATH', '')}", **changes)

    def run_cli(self, *args, cwd=None):
        return run_program(args, cwd or self.root, self.env())

    def opened_uris(self):
        # The browser is started detached: give it a moment to write.
        for _ in range(50):
            if self.opened.exists():
                break
            time.sleep(0.05)
        return self.opened.read_text(encoding="utf-8").splitlines() if self.opened.exists() else []

    def assert_opened(self, uris):
        """The pages the browser was given; on Windows a skipped part of the test."""
        with self.subTest("browser"):
            if WINDOWS:
                self.skipTest(NO_BROWSER_WATCH)
            self.assertEqual(self.opened_uris(), uris)


class Arguments(CliCase):
    def test_help_exits_zero_with_description_and_help_texts(self):
        for flag in ("-h", "--help", "--he"):
            r = self.run_cli(flag)
            self.assertEqual(r.returncode, 0, flag)
            self.assertIn("Analyze AMX DGX switcher log files and generate reports.", r.stdout)
            self.assertIn("Path to DGX log directory or parent directory", r.stdout)
            self.assertIn("Output filename (default: analysis.html)", r.stdout)
            self.assertIn("Don't open the report in a browser after generation", r.stdout)
            self.assertIn("Generate fleet summary from existing analysis.json files (no "
                          "re-analysis of log files)", " ".join(r.stdout.split()))
            self.assertEqual(r.stdout, printed(r.stdout.replace("\r\n", "\n")), "line ends")

    def test_usage_errors_exit_two(self):
        cases = [
            (),                       # no path
            ("x", "--bogus"),         # unknown option
            ("x", "--start"),         # option without value
            ("x", "-o"),
            ("x", "y"),               # a second path
            ("x", "--start", "--no-browser"),  # the value is missing, not "--no-browser"
            ("-o", "--no-browser", "x"),
            ("x", "--s"),             # --start or --summary
        ]
        for args in cases:
            r = self.run_cli(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.startswith("usage: quorvane-cli"), (args, r.stderr))
            self.assertIn("error:", r.stderr)
            self.assertEqual(r.stdout, "")

    def test_version_prints_name_and_project_version_and_exits_zero(self):
        # Before, after or instead of the path, abbreviated; no folder is looked at.
        for args in (["--version"], ["--vers"], ["missing-folder", "--version"],
                     ["--no-browser", "--version", "missing-folder"]):
            r = self.run_cli(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (0, printed(f"quorvane {VERSION}\n"), ""), args)

    def test_output_names_that_would_leave_the_folder_or_replace_a_file(self):
        logs = self.root / "fleet" / "logs"
        line = "2024-05-01T08:00:01.000 WARN SysMgr: w\n"
        write(logs / "messages.log", line)
        write(logs / "LOCALINF.XML", "<localinf/>")
        before = {p.name: p.read_bytes() for p in logs.iterdir()}
        bad = ["", ".", "..", "../escape.html", shown(self.root / "abs.html"), "sub/x.html",
               "messages.log", "New.LOG", "x.json", "X.Json", "localinf.xml", "summary.html"]
        for value in bad:
            for args in (["fleet", "--no-browser", "-o", value], ["fleet", f"--output={value}"]):
                r = self.run_cli(*args)
                self.assertEqual(r.returncode, 2, (args, r.stderr))
                self.assertTrue(r.stderr.startswith("usage: quorvane-cli"), r.stderr)
                self.assertIn("error: argument -o/--output: ", r.stderr)
                self.assertEqual(r.stdout, "")
        self.assertEqual({p.name: p.read_bytes() for p in logs.iterdir()}, before)
        self.assertEqual(sorted(p.name for p in self.root.iterdir()), ["fakebin", "fleet"])

    def test_options_after_the_path_even_in_posix_mode(self):
        write(self.root / "logs" / "a.log", "no log line\n")
        r = run_program(["logs", "--no-browser", "--start", "2026-01-15"], self.root,
                        self.env(POSIXLY_CORRECT="1"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(printed("Time filter: from 2026-01-15T00:00:00\n")))

    def test_option_forms_abbreviations_and_order(self):
        write(self.root / "logs" / "a.log", "no log line\n")
        for args in (["--sta=2026-01-15", "logs"], ["logs", "--start", "2026-01-15"],
                     ["--st", "2026-01-15", "-oreport.htm", "logs", "--no-b"]):
            r = self.run_cli(*args)
            self.assertEqual(r.returncode, 0, (args, r.stderr))
            self.assertTrue(r.stdout.startswith(printed("Time filter: from 2026-01-15T00:00:00\n")),
                            r.stdout)


class TimeWindow(CliCase):
    def test_window_errors(self):
        cases = [
            (["--start", "2026-13-01"],
             "Error: Invalid --start format: '2026-13-01'. Use ISO format like 2026-01-15 or 2026-01-15T08:00:00\n"),
            (["--start", "C:\\x"],
             "Error: Invalid --start format: 'C:\\x'. Use ISO format like 2026-01-15 or 2026-01-15T08:00:00\n"),
            (["--end", "soon"],
             "Error: Invalid --end format: 'soon'. Use ISO format like 2026-02-01 or 2026-02-01T17:00:00\n"),
            (["--start", "2026-01-15", "--end", "2026-01-15"], "Error: --start must be before --end\n"),
            (["--start", "2026-01-16", "--end", "2026-01-15T23:59:59"], "Error: --start must be before --end\n"),
        ]
        for args, err in cases:
            r = self.run_cli("nowhere", *args)
            self.assertEqual((r.returncode, r.stderr, r.stdout), (1, printed(err), ""), args)

    def test_window_announcements(self):
        write(self.root / "logs" / "a.log", "")
        cases = [
            (["--start", "2026-01-15"], "Time filter: from 2026-01-15T00:00:00\n"),
            (["--end", "2026-02-01T17:00"], "Time filter: until 2026-02-01T17:00:00\n"),
            (["--start", "2026-01-15 08:00:00.5", "--end", "2026-01-15T08:00:01.5"],
             "Time filter: from 2026-01-15T08:00:00.500000 until 2026-01-15T08:00:01.500000\n"),
            (["--start", "", "--end="], ""),
        ]
        for args, line in cases:
            r = self.run_cli("logs", "--no-browser", *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith(printed(line + "Found 1 DGX log directory\n")),
                            (args, r.stdout))


class Finder(CliCase):
    def test_finder_failures_exit_one(self):
        write(self.root / "file.txt", "")
        self.root.joinpath("empty").mkdir()
        r = self.run_cli("file.txt")
        self.assertEqual((r.returncode, r.stderr),
                         (1, printed("Error: file.txt is not a directory\n")))
        r = self.run_cli(shown("empty/"))
        self.assertEqual((r.returncode, r.stderr),
                         (1, printed("Error: No .log files found in empty or its "
                                     "subdirectories\n")))


class AnalysisLoop(CliCase):
    def test_directories_without_events_are_skipped_and_nothing_opens(self):
        write(self.root / "fleet" / "sw1" / "2024-05-01.log", "garbage\r\nmore garbage\r\n")
        write(self.root / "fleet" / "sw2" / "ActiveLogtail.log", "2026-01-15T08:00:00.000 ERROR M: x\n")
        r = self.run_cli("fleet")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, printed(textwrap.dedent("""\
            Found 2 DGX log directories
              Analyzing sw1: 1 log files
                Parsing file 1/1: 2024-05-01.log (0.0 MB)...
                Parsed 2 lines, 0 events from 1 files
              Skipping sw1: no parsable events found
              Skipping sw2: no parsable events found
            Done.
            """)))
        self.assert_opened([])

    def test_record_written_beside_the_page_under_the_output_name(self):
        write(self.root / "logs" / "sw1" / "2024-05-01.log",
              "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
              "2024-05-01T08:00:01.250 ERROR Config: bad value \u2014 port 3\n")
        write(self.root / "logs" / "sw2" / "2024-05-01.log", "2024-05-01T08:00:00.000 WARN M: w\n")
        r = self.run_cli("logs", "--no-browser", "--output", "report.htm")
        self.assertEqual(r.returncode, 0, r.stderr)
        for sw in ("sw1", "sw2"):
            record_path = self.root / "logs" / sw / "report.json"
            text = record_path.read_bytes()
            self.assertTrue(text.isascii())
            # Lines ended as the platform's text files are (CR LF on Windows), the last one not.
            self.assertGreater(text.count(NEWLINE.encode()), 10)
            self.assertEqual(text, text.replace(b"\r\n", b"\n").replace(b"\n", NEWLINE.encode()))
            self.assertFalse(text.endswith(b"\n"))
            record = json.loads(text)
            self.assertEqual(record["dir_name"], sw)
            self.assertEqual(record["report_path"], shown(f"logs/{sw}/report.htm"))
            self.assertFalse((self.root / "logs" / sw / "analysis.json").exists())
        # Page and record, and no temporary file left behind.
        self.assertEqual(sorted(p.name for p in (self.root / "logs" / "sw1").iterdir()),
                         ["2024-05-01.log", "report.htm", "report.json"])
        record = json.loads((self.root / "logs" / "sw1" / "report.json").read_text())
        self.assertEqual(record["total_errors"], 1)
        self.assertEqual(record["sessions"]["count"], 1)


    def test_one_directory_writes_page_and_record_and_opens_the_page(self):
        log = write(self.root / "site" / "sw 1&x" / "2024-05-01.log",
                    "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
                    "2024-05-01T08:00:01.000 WARN SysMgr: w\n")
        (self.root / "link").symlink_to(self.root / "site")
        r = self.run_cli("link")
        self.assertEqual(r.returncode, 0, r.stderr)
        page = shown("link/sw 1&x/analysis.html")
        self.assertEqual(r.stdout, printed(textwrap.dedent(f"""\
            Found 1 DGX log directory
              Analyzing sw 1&x: 1 log files
                Parsing file 1/1: 2024-05-01.log (0.0 MB)...
                Parsed 2 lines, 2 events from 1 files
                Building sessions...
                Parsing shell and master output...
                Analyzing patterns...
                Generating findings...
                Building event timeline...
                Generating report...
              Report written: {page}
              0 findings (0 critical, 0 high)
            Done.
            Opening {page} in browser...
            """)))
        page = log.parent / "analysis.html"
        self.assertTrue(page.read_text(encoding="utf-8").startswith("<!DOCTYPE html>"))
        # The browser gets the page's absolute path, links resolved, as a file: URI.
        self.assert_opened([page.resolve().as_uri()])

    def test_directory_without_events_is_skipped_and_the_other_page_opens(self):
        write(self.root / "logs" / "a" / "x.log", "garbage\n")
        write(self.root / "logs" / "b" / "x.log", "2024-05-01T08:00:01.000 WARN SysMgr: w\n")
        r = self.run_cli("logs")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(printed("  Skipping a: no parsable events found\n"), r.stdout)
        self.assertFalse((self.root / "logs" / "a" / "analysis.html").exists())
        self.assertFalse((self.root / "logs" / "summary.html").exists())
        self.assertTrue(r.stdout.endswith(
            printed(f"Done.\nOpening {shown('logs/b/analysis.html')} in browser...\n")), r.stdout)
        self.assert_opened([(self.root / "logs" / "b" / "analysis.html").as_uri()])

    def test_no_browser_suppresses_the_opening(self):
        write(self.root / "logs" / "x.log", "2024-05-01T08:00:01.000 WARN SysMgr: w\n")
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.endswith(printed("Done.\n")))
        self.assertTrue((self.root / "logs" / "analysis.html").exists())
        self.assert_opened([])

    def test_missing_browser_is_not_reported(self):
        write(self.root / "logs" / "x.log", "2024-05-01T08:00:01.000 WARN SysMgr: w\n")
        # On Windows the shell's file associations pick the browser, not PATH (which the Wine
        # script itself needs); the build's Wine prefix associates no program with .html.
        env = self.env() if WINDOWS else dict(os.environ, PATH=str(self.root / "nothing-here"))
        r = run_program(["logs"], self.root, env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_unwritable_output_ends_the_run_with_status_one(self):
        write(self.root / "logs" / "x.log", "2024-05-01T08:00:01.000 WARN SysMgr: w\n")
        (self.root / "logs" / "analysis.html").mkdir()
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("Error: "), r.stderr)
        self.assertNotIn("Done.", r.stdout)


class StandardOutput(CliCase):
    """Standard output that cannot be written: the run still writes every page, then says so."""

    def setUp(self):
        super().setUp()
        for sw in ("sw1", "sw2"):
            write(self.root / "logs" / sw / "x.log", "2024-05-01T08:00:01.000 WARN SysMgr: w\n")

    def run_into(self, stdout, *args):
        return run_program(args, self.root, self.env(), stdout=stdout)

    def assert_pages_written(self):
        for sw in ("sw1", "sw2"):
            folder = self.root / "logs" / sw
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             ["analysis.html", "analysis.json", "x.log"])

    def test_full_device(self):
        full_message = printed("Error: cannot write standard output: No space left on device\n")
        with open("/dev/full", "w") as full:
            r = self.run_into(full, "logs")
            self.assertEqual((r.returncode, r.stderr), (1, full_message))
            self.assert_pages_written()
            h = self.run_into(full, "--help")
            self.assertEqual((h.returncode, h.stderr), (1, full_message))
        # The browser still opens the page, and gets SIGPIPE's default action back.
        with self.subTest("browser"):
            if WINDOWS:
                self.skipTest(NO_BROWSER_WATCH + "; nor has Windows signals to hand on")
            self.assertEqual(len(self.opened_uris()), 1)
            ignored = int((self.root / "sigign.txt").read_text().split()[1], 16)
            self.assertEqual(ignored & (1 << (13 - 1)), 0)

    def test_pipe_without_reader(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            r = self.run_into(write_end, "logs", "--no-browser")
        finally:
            os.close(write_end)
        self.assertEqual(r.returncode, 1)
        self.assert_pages_written()
        with self.subTest("message"):
            if WINDOWS:
                self.skipTest("Wine reports a write to a Unix pipe without reader as "
                              "ERROR_PIPE_NOT_CONNECTED (233); Windows reports a pipe whose reader "
                              "closed as ERROR_NO_DATA (232), and no Windows pipe can be made here")
            self.assertEqual(r.stderr,
                             printed("Error: cannot write standard output: Broken pipe\n"))


class ForgedNames(CliCase):
    """A folder or file name with control characters prints escaped: it cannot forge a line of
    its own nor send escape sequences to the terminal, while pages and records keep the name."""

    FORGED = "x\nFAKE: Report written: etc-passwd\x1b[31m"
    FORGED_SHOWN = "x\\nFAKE: Report written: etc-passwd\\x1b[31m"

    def test_control_characters_in_names_print_escaped(self):
        if WINDOWS:
            self.skipTest("Windows allows no control characters in file names")
        write(self.root / "fleet" / self.FORGED / "a\x1b[2Jb.log", Threads.LOG)
        write(self.root / "fleet" / "plain" / "2024-05-01.log", Threads.LOG)
        r = self.run_cli("fleet", "--no-browser")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("\x1b", r.stdout)
        self.assertFalse([line for line in r.stdout.splitlines() if line.startswith("FAKE")])
        lines = r.stdout.splitlines()
        self.assertIn(f"  Analyzing {self.FORGED_SHOWN}: 1 log files", lines)
        self.assertIn("    Parsing file 1/1: a\\x1b[2Jb.log (0.0 MB)...", lines)
        self.assertIn(f"  Report written: fleet/{self.FORGED_SHOWN}/analysis.html", lines)
        # The record keeps the name itself.
        stored = json.loads((self.root / "fleet" / self.FORGED / "analysis.json").read_text())
        self.assertEqual(stored["dir_name"], self.FORGED)

        r = self.run_cli("--summary", "fleet", "--no-browser")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"  Loaded: fleet/{self.FORGED_SHOWN}/analysis.json", r.stdout.splitlines())
        self.assertNotIn("\x1b", r.stdout)

        # The finder's error names the path escaped as well.
        r = self.run_cli(self.FORGED + ".missing")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, f"Error: {self.FORGED_SHOWN}.missing is not a directory\n")


def record(dir_name, **fields):
    """A stored record as an analysis run writes it, with some members changed."""
    r = {"dir_name": dir_name, "hostname": None, "serial": None, "model": None,
         "mcpu_version": None, "device_name": None,
         "sessions": {"count": 1, "unexpected_restarts": 0, "controlled_reboots": 0,
                      "power_cycles": 0, "unexpected_reboot_timestamps": []},
         "finding_counts": {"CRITICAL": 0, "HIGH": 0, "MODERATE": 0, "LOW": 0, "INFO": 0},
         "findings": [], "total_errors": 0, "total_warnings": 0, "bcpu_health": {},
         "log_period": {"earliest": None, "latest": None}, "time_filter": None,
         "timeline_events": [], "analysis_timestamp": "2025-06-01T00:00:00", "report_path": None}
    r.update(fields)
    return json.dumps(r, indent=2)


def without_footer(page):
    start = page.index('<div class="footer">')
    return page[:start] + page[page.index("</div>", start):]


class Threads(CliCase):
    LOG = ("2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
           "2024-05-01T08:01:00.000 ERROR BcpuMgr: BCPU3: board fault condition, reason 5\n"
           "2024-05-01T08:02:00.000 ERROR Power: Power roll-up alarm: AC SLOT 2 fault\n")

    def outputs(self):
        """Every page and record below the fleet, their times taken out."""
        out = {}
        for path in sorted((self.root / "fleet").rglob("*")):
            if path.suffix == ".html":
                out[str(path)] = without_footer(path.read_text(encoding="utf-8"))
            elif path.suffix == ".json":
                record = json.loads(path.read_text(encoding="utf-8"))
                record.pop("analysis_timestamp")
                out[str(path)] = record
        return out

    def test_output_is_the_same_on_any_number_of_threads(self):
        for i in range(7):
            write(self.root / "fleet" / f"sw{i}" / "2024-05-01.log", self.LOG * (i + 1))
        write(self.root / "fleet" / "sw3" / "messages.log", "garbage\r\n" * 5000 + self.LOG)
        (self.root / "fleet" / "sw4" / "broken.log").mkdir()
        write(self.root / "fleet" / "sw5" / "2024-05-01.log", "nothing that parses\n")
        runs = []
        for threads in ("1", "2", "5"):
            r = run_program(["--no-browser", "fleet"], self.root,
                            self.env(QUORVANE_THREADS=threads))
            self.assertEqual((r.returncode, r.stderr), (0, ""), threads)
            runs.append((r.stdout, self.outputs()))
        self.assertIn(printed("    Warning: Error reading broken.log: Is a directory\n"),
                      runs[0][0])
        self.assertIn(printed("  Skipping sw5: no parsable events found\n"), runs[0][0])
        self.assertEqual(len(runs[0][1]), 13)  # six pages, six records, the summary
        for stdout, outputs in runs[1:]:
            self.assertEqual(stdout, runs[0][0])
            self.assertTrue(outputs == runs[0][1])


class FleetSummary(CliCase):
    LOG = ("2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
           "2024-05-01T08:00:01.000 ERROR Config: bad value\n")

    def test_two_directories_write_the_summary_and_open_it(self):
        write(self.root / "fleet" / "sw1" / "2024-05-01.log", self.LOG)
        write(self.root / "fleet" / "sw2" / "2024-05-01.log", self.LOG)
        r = self.run_cli("fleet")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.endswith(printed(
            f"  Report written: {shown('fleet/sw2/analysis.html')}\n"
            "  1 findings (0 critical, 0 high)\n"
            "Generating fleet summary...\n"
            f"Summary written: {shown('fleet/summary.html')}\n"
            "Done.\n"
            f"Opening {shown('fleet/summary.html')} in browser...\n")), r.stdout)
        summary = self.root / "fleet" / "summary.html"
        self.assert_opened([summary.as_uri()])
        page = summary.read_text(encoding="utf-8")
        self.assertIn("<title>DGX Fleet Summary - 2 Systems</title>", page)
        self.assertIn('<a href="sw1/analysis.html" style="color: var(--accent-blue);">sw1</a>', page)

        # Rebuilt from the stored records, the page is the same but for its time.
        first = page
        r = self.run_cli("--no-browser", "fleet", "--sum")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((r.stdout, r.stderr), (printed(
            "Searching for analysis.json files in fleet...\n"
            f"  Loaded: {shown('fleet/sw1/analysis.json')}\n"
            f"  Loaded: {shown('fleet/sw2/analysis.json')}\n"
            "Found 2 analyzed systems\n"
            f"Summary written: {shown('fleet/summary.html')}\n"), ""))
        self.assertEqual(without_footer(summary.read_text(encoding="utf-8")), without_footer(first))

    def test_summary_mode_loads_only_records_named_analysis_json(self):
        fleet = self.root / "fleet"
        write(fleet / "a" / "analysis.json", record("a", hostname="sw-a"))
        write(fleet / "b" / "analysis.json", "{ corrupt")
        write(fleet / "c" / "analysis.json", '{"valid": "json", "but": "no record"}')
        write(fleet / "d" / "report.json", record("d"))
        write(fleet / ".old" / "analysis.json", record("old"))
        r = self.run_cli(shown("fleet/"), "--summary", "--start", "2026-01-15")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, printed(
                         "Time filter: from 2026-01-15T00:00:00\n"
                         "Searching for analysis.json files in fleet...\n"
                         f"  Loaded: {shown('fleet/a/analysis.json')}\n"
                         "Found 1 analyzed systems\n"
                         f"Summary written: {shown('fleet/summary.html')}\n"
                         f"Opening {shown('fleet/summary.html')} in browser...\n"))
        warnings = r.stderr.split(NEWLINE)
        self.assertEqual(len(warnings), 3, r.stderr)
        self.assertEqual(warnings[2], "", "the last line ended")
        self.assertTrue(warnings[0].startswith(
            f"  Warning: Could not load {shown('fleet/b/analysis.json')}: "), warnings[0])
        self.assertEqual(warnings[1],
                         f"  Warning: Could not load {shown('fleet/c/analysis.json')}: "
                         "not an analysis record: no \"sessions\" object")
        page = (fleet / "summary.html").read_text(encoding="utf-8")
        self.assertIn("<p class=\"subtitle\">1 systems analyzed</p>", page)
        self.assert_opened([(fleet / "summary.html").as_uri()])

    def test_summary_mode_without_records_fails_with_status_one(self):
        self.root.joinpath("empty").mkdir()
        write(self.root / "file.json", record("x"))
        for path in ("empty", "missing", "file.json"):
            r = self.run_cli("--summary", path, "--end", "2026-02-01")
            self.assertEqual(r.returncode, 1, path)
            self.assertEqual(r.stdout, printed("Time filter: until 2026-02-01T00:00:00\n"
                                               f"Searching for analysis.json files in {path}...\n"))
            self.assertEqual(r.stderr,
                             printed("Error: No analysis.json files found. Run analysis first.\n"))
        self.assertFalse((self.root / "empty" / "summary.html").exists())
        self.assert_opened([])



# What the program prints for a directory with one log of two events, from its Analyzing line to
# its findings line.
ANALYSED = """\
  Analyzing {dir}: 1 log files
    Parsing file 1/1: {log} (0.0 MB)...
    Parsed 2 lines, 2 events from 1 files
    Building sessions...
    Parsing shell and master output...
    Analyzing patterns...
    Generating findings...
    Building event timeline...
    Generating report...
  Report written: {page}
  1 findings (0 critical, 0 high)
"""


class PlatformNames(CliCase):
    """File and folder names as the platform's file system takes them."""

    LOG = ("2026-01-15T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
           "2026-01-15T08:00:01.000 ERROR Config: bad value\n")

    def test_log_file_names_ignore_letter_case_on_windows_only(self):
        # On Windows X.LOG is a log file, and ACTIVELOGTAIL.LOG is ActiveLogtail.log, the live
        # tail that is passed over. Elsewhere neither ends in ".log".
        write(self.root / "logs" / "X.LOG", self.LOG)
        write(self.root / "logs" / "ACTIVELOGTAIL.LOG", self.LOG)
        r = self.run_cli("logs", "--no-browser")
        if not WINDOWS:
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (1, "", "Error: No .log files found in logs or its subdirectories\n"))
            return
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, printed("Found 1 DGX log directory\n" + ANALYSED.format(
            dir="logs", log="X.LOG", page=shown("logs/analysis.html")) + "Done.\n"))

    def test_summary_mode_record_name_ignores_letter_case_on_windows_only(self):
        write(self.root / "fleet" / "a" / "ANALYSIS.JSON", record("a"))
        r = self.run_cli("--summary", "--no-browser", "fleet")
        if not WINDOWS:
            self.assertEqual(r.returncode, 1)
            self.assertFalse((self.root / "fleet" / "summary.html").exists())
            return
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn(printed(f"  Loaded: {shown('fleet/a/ANALYSIS.JSON')}\n"), r.stdout)
        self.assertTrue((self.root / "fleet" / "summary.html").exists())

    def test_output_names_windows_forbids_are_usage_errors_there_only(self):
        logs = self.root / "logs"
        write(logs / "x.log", self.LOG)
        # Devices (whatever follows the point, blanks before it aside), reserved characters, a
        # point at the end, the backslash that separates folders.
        forbidden = ["CON", "nul.html", "Com1.txt", "aux .html", "a:b.html", "what?.html",
                     "report.html.", "sub\\x.html"]
        # Near misses: no device's name, nothing reserved.
        allowed = ["console.html", "com10.html", "nul-report.html"]
        before = sorted(p.name for p in logs.iterdir())
        for name in forbidden + allowed:
            with self.subTest(name=name):
                r = self.run_cli("logs", "--no-browser", "-o", name)
                if WINDOWS and name in forbidden:
                    self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
                    self.assertTrue(r.stderr.startswith("usage: quorvane-cli"), r.stderr)
                    self.assertIn(f"error: argument -o/--output: '{name}' ", r.stderr)
                    self.assertEqual(sorted(p.name for p in logs.iterdir()), before)
                else:
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertIn(printed(f"  Report written: {shown(f'logs/{name}')}\n"), r.stdout)
                    self.assertTrue((logs / name).is_file())

    def test_folder_and_file_names_beyond_ascii(self):
        # A Latin, a Greek and a CJK fleet, each with one switcher two folders down.
        switchers = [("Flotte-Zürich", "dgx-café", "2026-01-15.log"),
                     ("Στόλος", "μεταγωγέας", "καταγραφή.log"),
                     ("艦隊", "交換機", "日誌.log")]
        for fleet, sw, log in switchers:
            write(self.root / "fleets" / fleet / sw / log, self.LOG)
        r = self.run_cli("fleets", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, printed(
            "Found 3 DGX log directories\n"
            + "".join(ANALYSED.format(dir=sw, log=log,
                                      page=shown(f"fleets/{fleet}/{sw}/analysis.html"))
                      for fleet, sw, log in switchers)
            + "Generating fleet summary...\n"
            f"Summary written: {shown('fleets/summary.html')}\n"
            "Done.\n"))
        summary = (self.root / "fleets" / "summary.html").read_text(encoding="utf-8")
        for fleet, sw, log in switchers:
            folder = self.root / "fleets" / fleet / sw
            page = (folder / "analysis.html").read_text(encoding="utf-8")
            self.assertIn(f"<title>DGX Log Analysis - {sw}</title>", page)
            self.assertIn(f"onclick=\"openLogViewer('{log}', 2)\"", page)
            record_text = (folder / "analysis.json").read_bytes()
            self.assertTrue(record_text.isascii())
            stored = json.loads(record_text)
            self.assertEqual(stored["dir_name"], sw)
            self.assertEqual(stored["report_path"], shown(f"fleets/{fleet}/{sw}/analysis.html"))
            # A link is an address: its separator is the slash on every platform.
            self.assertIn(f'<a href="{fleet}/{sw}/analysis.html" ', summary)

        # Given as the path, and found again in summary mode.
        fleet, sw, log = switchers[1]
        r = self.run_cli(shown(f"fleets/{fleet}"), "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, printed("Found 1 DGX log directory\n" + ANALYSED.format(
            dir=sw, log=log, page=shown(f"fleets/{fleet}/{sw}/analysis.html")) + "Done.\n"))
        r = self.run_cli("--summary", "--no-browser", "fleets")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, printed(
            "Searching for analysis.json files in fleets...\n"
            + "".join(f"  Loaded: {shown(f'fleets/{fleet}/{sw}/analysis.json')}\n"
                      for fleet, sw, _ in switchers)
            + "Found 3 analyzed systems\n"
            f"Summary written: {shown('fleets/summary.html')}\n"))


if __name__ == "__main__":
    unittest.main()
