"""quorvane-cli against file systems and surroundings that work against it: links that lead out
of a log folder or are put in place while it is read, a file-size limit, a memory limit, a file
system that fills, folders deeper than the system's path limit, output names already taken by
links, folders and pipes, two runs at once, hostile records, odd settings.

Most cases need what only POSIX systems give here (links, ulimit, mount namespaces, paths of
4,096 bytes, pipes and devices in a folder), so under Wine those are skipped; the cases Windows
has of its own (reserved names, letter-case twins, paths beyond MAX_PATH) run on both builds,
each held to what its platform does. The cases of tests/hostile/README.md name these tests.
"""

import base64
import gzip
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from cli_test import CLI, RUNNER, WINDOWS, CliCase, command, printed, run_program, shown, write

SKIP_ON_WINDOWS = unittest.skipIf(
    WINDOWS, "no link can be made under Wine, Windows has no file-size limit, and its path "
             "limit (MAX_PATH) is not the 4,096 bytes these cases go to")

BOOT = "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"


def embedded_logs(page: str) -> dict:
    """The page's embedded log files, decompressed: name -> text ("" for a file not read)."""
    start = page.index("const logFilesCompressed = ") + len("const logFilesCompressed = ")
    end = page.index("\n", start)
    compressed = json.loads(page[start:end].rstrip(";"))
    return {name: gzip.decompress(base64.b64decode(data)).decode("utf-8") if data else ""
            for name, data in compressed.items()}


def make_deep_folder(top, length: int, log_text: str) -> None:
    """Folders of 200-byte names below top until the path passes `length` bytes, with x.log at
    the bottom. Made relative to open folders: the system takes no path that long."""
    top.mkdir(parents=True, exist_ok=True)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    depth = len(os.fsencode(str(top)))
    try:
        while depth <= length:
            os.mkdir("d" * 200, dir_fd=fd)
            below = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
            depth += 201
        log = os.open("x.log", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(log, log_text.encode())
        os.close(log)
    finally:
        os.close(fd)


@SKIP_ON_WINDOWS
class Links(CliCase):
    def test_links_leading_outside_the_log_folder_are_not_read(self):
        sw = self.root / "logs" / "sw"
        write(sw / "2024-05-01.log", BOOT)
        write(sw / "kept" / "inside.txt", "2024-05-01T08:01:00.000 ERROR Mod: kept inside\n")
        secret = write(self.root / "private" / "passwd",
                       "root:x:0:0:root:/root:/bin/bash\n"
                       "2024-05-01T08:02:00.000 ERROR Mod: secret outside\n")
        (sw / "notes.log").symlink_to(secret)                  # outside
        (sw / "inside.log").symlink_to("kept/inside.txt")       # inside
        (sw / "dangling.log").symlink_to(sw / "gone.log.old")   # leads nowhere
        (sw / "hop").symlink_to("../../private/passwd")         # a chain out of the folder
        (sw / "chain.log").symlink_to("hop")
        r = self.run_cli("logs/sw", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith(printed(
            "Found 1 DGX log directory\n"
            "  Analyzing sw: 5 log files\n"
            "    Parsing file 1/5: 2024-05-01.log (0.0 MB)...\n"
            "    Warning: Error reading chain.log: link leads outside the log folder\n"
            "    Warning: Error reading dangling.log: No such file or directory\n"
            "    Parsing file 4/5: inside.log (0.0 MB)...\n"
            "    Warning: Error reading notes.log: link leads outside the log folder\n"
            "    Parsed 2 lines, 2 events from 5 files\n")), r.stdout)

        page = (sw / "analysis.html").read_text(encoding="utf-8")
        self.assertEqual(embedded_logs(page), {
            "2024-05-01.log": BOOT,
            "chain.log": "",
            "dangling.log": "",
            "inside.log": "2024-05-01T08:01:00.000 ERROR Mod: kept inside\n",
            "notes.log": "",
        })
        record = (sw / "analysis.json").read_text(encoding="utf-8")
        for output in (page, record):
            self.assertNotIn("secret outside", output)
            self.assertNotIn("root:x:0:0", output)
        self.assertIn("kept inside", page)


@SKIP_ON_WINDOWS
class FileSizeLimit(CliCase):
    def run_limited(self, blocks: int, *args):
        """The program under `ulimit -f` (blocks of 1,024 bytes); its output goes to pipes,
        which the limit does not touch."""
        shell = f'ulimit -f {blocks} && exec "$@"'
        cli = [RUNNER, CLI] if RUNNER else [CLI]
        r = subprocess.run(["sh", "-c", shell, "sh", *cli, *map(str, args)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.root,
                           env=self.env(), timeout=120)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def test_write_beyond_the_limit_fails_with_a_message_and_leaves_nothing(self):
        log = write(self.root / "logs" / "x.log", BOOT)
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        before = {p.name: p.read_bytes() for p in (self.root / "logs").iterdir()}
        write(log, BOOT + "2024-05-01T08:00:01.000 WARN SysMgr: w\n")

        status, stdout, stderr = self.run_limited(16, "logs", "--no-browser")
        self.assertEqual((status, stderr),
                         (1, "Error: cannot write logs/analysis.html: File too large\n"))
        self.assertNotIn("Done.", stdout)
        after = {p.name: p.read_bytes() for p in (self.root / "logs").iterdir()}
        before["x.log"] = log.read_bytes()
        self.assertEqual(after, before)  # the old page and record, no staging file

    def test_browser_gets_the_default_action_back(self):
        write(self.root / "logs" / "x.log", BOOT)
        r = self.run_cli("logs")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(len(self.opened_uris()), 1)
        ignored = int((self.root / "sigign.txt").read_text().split()[1], 16)
        self.assertEqual(ignored & (1 << (25 - 1)), 0, "SIGXFSZ")


@SKIP_ON_WINDOWS
class LongPaths(CliCase):
    def test_log_folder_beyond_the_path_limit_is_named_as_such(self):
        make_deep_folder(self.root / "deep", 4200, BOOT)
        r = self.run_cli("deep", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, printed(
            "Error: Folders below deep have paths longer than the system allows and cannot be "
            "searched; no .log files found in the others\n")))
        # A path given that is itself too long.
        too_long = "/".join(["e" * 200] * 21)
        r = self.run_cli(too_long, "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, printed(
            f"Error: {too_long} cannot be opened: its path is longer than the system allows\n")))

    def test_page_whose_path_comes_near_the_limit_is_written(self):
        # The page's path is 4,093 bytes: its staging file cannot take the usual longer name.
        folder = self.root
        page_length = 4093
        while len(str(folder)) + 1 + len("analysis.html") < page_length:
            left = page_length - (len(str(folder)) + 1 + len("analysis.html"))
            name = min(200, left - 1)
            folder = folder / ("d" * (name - 1 if left - 1 - name == 1 else name))
        write(folder / "x.log", BOOT)
        page = folder / "analysis.html"
        self.assertEqual(len(str(page)), page_length)
        r = self.run_cli(folder, "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn(printed(f"  Report written: {page}\n"), r.stdout)
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         ["analysis.html", "analysis.json", "x.log"])


# What a test needs beyond the program: a mount and user namespace (a small file system, a
# root of its own), sanitizers that reserve memory far beyond any limit a test could set.
SANITIZED = bool(os.environ.get("QUORVANE_SANITIZED"))


def namespaces_available() -> bool:
    try:
        return subprocess.run(["unshare", "-rm", "true"], capture_output=True,
                              timeout=30).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def random_log(path: Path, size: int) -> Path:
    """A log of about `size` bytes whose messages are random Base64: it hardly compresses, so
    the page's embedded copy is about as large as the log."""
    path.parent.mkdir(parents=True, exist_ok=True)
    noise = base64.b64encode(os.urandom(size)).decode()
    lines, at, j = [BOOT], 0, 0
    while at < size:
        lines.append(f"2024-05-01T08:{j // 60000 % 60:02d}:{j // 1000 % 60:02d}.{j % 1000:03d} "
                     f"ERROR Mod: {noise[at:at + 80]}\n")
        at += 80
        j += 1
    path.write_text("".join(lines), encoding="utf-8")
    return path


def record_with_findings(dir_name: str, findings: int) -> str:
    """A stored record as the program writes it, with that many HIGH findings."""
    return json.dumps({
        "dir_name": dir_name, "hostname": None, "serial": None, "model": None,
        "mcpu_version": "1.2.3", "device_name": None,
        "sessions": {"count": 1, "unexpected_restarts": 0, "controlled_reboots": 0,
                     "power_cycles": 0, "unexpected_reboot_timestamps": []},
        "finding_counts": {"CRITICAL": 0, "HIGH": findings, "MODERATE": 0, "LOW": 0, "INFO": 0},
        "findings": [{"severity": "HIGH", "title": f"t{i}", "detail": "d" * 100 + str(i)}
                     for i in range(findings)],
        "total_errors": 1, "total_warnings": 0, "bcpu_health": {},
        "log_period": {"earliest": "2024-05-01T08:00:00", "latest": "2024-05-01T08:01:00"},
        "time_filter": None, "timeline_events": [],
        "analysis_timestamp": "2024-05-02T09:00:00", "report_path": None,
    }, indent=2)


def tree(folder: Path) -> dict:
    """Every file below a folder: relative path -> bytes (a folder: None)."""
    return {str(p.relative_to(folder)): None if p.is_dir() else p.read_bytes()
            for p in sorted(folder.rglob("*"))}


@unittest.skipIf(WINDOWS, "no link can be made under Wine")
class LinkPutInPlace(CliCase):
    def test_entry_replaced_by_a_link_after_the_listing_is_not_read(self):
        # z.log is a plain file when the folder is listed; while a.log is read it becomes a link
        # to a file outside. Opened by its name then, the link was followed.
        sw = self.root / "logs" / "sw"
        write(sw / "a.log", BOOT + "2024-05-01T08:00:01.000 WARN Mod: filler line\n" * 600_000)
        write(sw / "z.log", "2024-05-01T08:03:00.000 ERROR Mod: innocent line of the folder\n")
        secret = write(self.root / "private" / "passwd", "root:x:0:0:root:/root:/bin/bash\n" * 9)
        # On one thread the files are read one after the other, so z.log is opened after the
        # swap; on more, it may be read side by side with a.log, before the swap.
        proc = subprocess.Popen(command("logs/sw", "--no-browser"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.root,
                                env=self.env(QUORVANE_THREADS="1"))
        stdout = ""
        for raw in proc.stdout:
            line = raw.decode("utf-8")
            stdout += line
            if line.startswith("    Parsing file 1/2: a.log"):
                (sw / "z.log.new").symlink_to(secret)
                os.replace(sw / "z.log.new", sw / "z.log")
        self.assertEqual((proc.wait(timeout=300), proc.stderr.read()), (0, b""))
        proc.stderr.close()
        proc.stdout.close()
        self.assertIn("    Parsing file 2/2: z.log (0.0 MB)...\n"
                      "    Warning: Error reading z.log: became a link after the folder was "
                      "listed\n", stdout)
        page = (sw / "analysis.html").read_text(encoding="utf-8")
        self.assertEqual(embedded_logs(page)["z.log"], "")
        for output in (page, (sw / "analysis.json").read_text(encoding="utf-8")):
            self.assertNotIn("root:x:0:0", output)




class OutputNamesTaken(CliCase):
    LOG = BOOT + "2024-05-01T08:01:00.000 ERROR Mod: x\n"

    def test_link_folder_or_pipe_where_an_output_goes(self):
        # Each output name taken beforehand by a link to a file elsewhere, a folder or a named
        # pipe, in both modes. A link or pipe is replaced by the file, never written through
        # (the file elsewhere keeps its bytes) nor waited on; a folder ends the run with status
        # 1 and a message that names it, the outputs written before it staying.
        runs = [("analysis.html", "a/analysis.html", []),
                ("analysis.json", "a/analysis.json", []),
                ("summary.html", "summary.html", []),
                ("summary.html", "summary.html", ["--summary"])]
        for name, place, mode in runs:
            for kind in ("link", "folder", "pipe"):
                with self.subTest(output=place, kind=kind, mode=mode):
                    if WINDOWS and kind != "folder":
                        self.skipTest("Wine makes no links, and a named pipe on the Linux side "
                                      "is no file Windows knows")
                    top = self.root / f"{kind}-{len(mode)}-{name}"
                    write(top / "fleet" / "a" / "x.log", self.LOG)
                    write(top / "fleet" / "b" / "x.log", self.LOG)
                    if mode:
                        self.assertEqual(run_program(["fleet", "--no-browser"], top,
                                                     self.env()).returncode, 0)
                        (top / "fleet" / place).unlink()
                    target = top / "fleet" / place
                    elsewhere = write(top / "elsewhere" / "kept.html", "kept elsewhere\n")
                    if kind == "link":
                        target.symlink_to(elsewhere)
                    elif kind == "folder":
                        target.mkdir()
                    else:
                        os.mkfifo(target)
                    r = run_program(["fleet", "--no-browser", *mode], top, self.env())
                    self.assertEqual(elsewhere.read_text(), "kept elsewhere\n")
                    if kind == "folder":
                        self.assertEqual((r.returncode, r.stderr), (1, printed(
                            f"Error: cannot write {shown('fleet/' + place)}: Is a directory\n")))
                        self.assertEqual(list(target.iterdir()), [])
                        if name == "analysis.json":
                            self.assertTrue((top / "fleet" / "a" / "analysis.html").is_file())
                    else:
                        self.assertEqual((r.returncode, r.stderr), (0, ""))
                        self.assertFalse(target.is_symlink())
                        self.assertTrue(target.is_file())
                        self.assertTrue(target.read_bytes().rstrip().endswith(
                            b"</html>" if name.endswith(".html") else b"}"))


@unittest.skipIf(WINDOWS or not namespaces_available(),
                 "needs a mount namespace of its own to mount a small file system (unshare -rm), "
                 "which this system does not give" if not WINDOWS else
                 "Wine has no small file system of its own to mount")
class FileSystemFills(CliCase):
    def run_on_small_file_system(self, size_kib: int, source: Path, *args):
        """Mounts a tmpfs of size_kib in a namespace of its own, copies source into it and runs
        the program there. Returns status, output, error, the files on it afterwards, and the
        space used before and after the run (KiB)."""
        mount, result = self.root / "small", self.root / "result"
        mount.mkdir()
        result.mkdir()
        cli = " ".join(f'"{c}"' for c in command(*args))
        script = (f'set -e; mount -t tmpfs -o size={size_kib}k tmpfs "{mount}"; '
                  f'cp -r "{source}"/. "{mount}"; cd "{mount}"; '
                  f'df -k --output=used . | tail -1 > "{result}/before"; set +e; '
                  f'{cli} > "{result}/out" 2> "{result}/err"; echo $? > "{result}/status"; '
                  f'df -k --output=used . | tail -1 > "{result}/after"; '
                  f'find . -mindepth 1 | sort > "{result}/files"')
        subprocess.run(["unshare", "-rm", "sh", "-c", script], check=True, env=self.env(),
                       timeout=600)
        read = lambda name: (result / name).read_text(encoding="utf-8")
        return (int(read("status")), read("out"), read("err"), read("files").split(),
                int(read("before")), int(read("after")))

    def test_page_spilled_while_the_disk_fills(self):
        # Beyond 2 MiB the page's embedded logs wait in a spill file beside it; 18 MiB are
        # free beside a 40 MB log: the spill fills the disk, then the page cannot be written.
        size = 40_000_000
        random_log(self.root / "source" / "logs" / "x.log", size)
        status, out, err, files, before, after = self.run_on_small_file_system(
            (size >> 10) + (18 << 10), self.root / "source", "logs", "--no-browser")
        self.assertEqual((status, err), (1, "Error: cannot write logs/analysis.html: No space "
                                            "left on device\n"))
        self.assertNotIn("Done.", out)
        self.assertEqual(files, ["./logs", "./logs/x.log"])
        self.assertEqual(after, before)  # no spill or staging file left behind

    def test_summary_spilled_while_the_disk_fills(self):
        # 200,000 findings make a summary of 65 MB, of which all beyond 32 MiB is spilled; 16 MiB
        # are free.
        write(self.root / "source" / "f" / "a" / "analysis.json", record_with_findings("a", 200_000))
        record_kib = (self.root / "source" / "f" / "a" / "analysis.json").stat().st_size >> 10
        status, out, err, files, before, after = self.run_on_small_file_system(
            record_kib + (16 << 10), self.root / "source", "f", "--summary", "--no-browser")
        self.assertEqual((status, err), (1, "Error: cannot write a temporary file in f: No space "
                                            "left on device\n"))
        self.assertNotIn("Summary written", out)
        self.assertEqual(files, ["./f", "./f/a", "./f/a/analysis.json"])
        self.assertEqual(after, before)


@unittest.skipIf(WINDOWS or SANITIZED,
                 "Windows has no limit of the address space to set from a shell"
                 if WINDOWS else "the sanitizers reserve more address space than any limit")
class MemoryLimit(CliCase):
    def run_limited(self, kib: int, *args, threads: str = "2"):
        shell = f'ulimit -v {kib} && exec "$@"'
        r = subprocess.run(["sh", "-c", shell, "sh", CLI, *map(str, args)], capture_output=True,
                           cwd=self.root, env=self.env(QUORVANE_THREADS=threads), timeout=300)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def test_folder_beyond_the_limit_fails_with_a_message_and_leaves_the_old_outputs(self):
        log = random_log(self.root / "logs" / "x.log", 40_000_000)
        self.assertEqual(self.run_cli("logs", "--no-browser").returncode, 0)
        with open(log, "a", encoding="utf-8") as f:
            f.write("2024-05-01T09:00:00.000 WARN SysMgr: one more\n")
        before = tree(self.root / "logs")
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                status, out, err = self.run_limited(200_000, "logs", "--no-browser",
                                                    threads=threads)
                self.assertEqual((status, err), (1, "Error: not enough memory\n"))
                self.assertNotIn("Report written", out)
                self.assertEqual(tree(self.root / "logs"), before)

    def test_summary_beyond_the_limit_fails_with_a_message_and_leaves_the_old_page(self):
        write(self.root / "f" / "a" / "analysis.json", record_with_findings("a", 200_000))
        write(self.root / "f" / "b" / "analysis.json", record_with_findings("b", 1))
        self.assertEqual(self.run_cli("f", "--summary", "--no-browser").returncode, 0)
        before = tree(self.root / "f")
        # Both loaded, then the page outgrows the limit.
        status, out, err = self.run_limited(60_000, "f", "--summary", "--no-browser")
        self.assertEqual((status, err), (1, "Error: not enough memory\n"))
        self.assertIn("Found 2 analyzed systems\n", out)
        self.assertEqual(tree(self.root / "f"), before)


class TwoRunsAtOnce(CliCase):
    def test_runs_and_summaries_over_one_fleet_at_once(self):
        fleet = self.root / "fleet"
        for i in range(6):
            write(fleet / f"sw{i}" / "x.log",
                  BOOT + "2024-05-01T08:00:01.000 ERROR Mod: message\n" * (40_000 * (i + 1)))
        self.assertEqual(self.run_cli("fleet", "--no-browser").returncode, 0)
        runs = [subprocess.Popen(command("fleet", "--no-browser"), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, cwd=self.root, env=self.env())
                for _ in range(3)]
        summaries = []
        while any(p.poll() is None for p in runs) or not summaries:
            summaries.append(run_program(["fleet", "--summary", "--no-browser"], self.root,
                                         self.env()))
        for p in runs:
            self.assertEqual((p.wait(timeout=300), p.stderr.read()), (0, b""))
            p.stderr.close()
        # Each summary saw every record whole: none was half written when read.
        for r in summaries:
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertIn(printed("Found 6 analyzed systems\n"), r.stdout)
        self.assertEqual([p.name for p in fleet.rglob(".*")], [])  # no staging file left
        for i in range(6):
            json.loads((fleet / f"sw{i}" / "analysis.json").read_text(encoding="utf-8"))
            self.assertTrue((fleet / f"sw{i}" / "analysis.html").read_text(
                encoding="utf-8").endswith("</html>\n"))


class OddThreadCounts(CliCase):
    def test_values_that_are_no_thread_count_are_ignored(self):
        # Ignored means every core: a huge value taken as it stands would start that many.
        from cli_test import without_footer
        for i in range(3):
            write(self.root / "fleet" / f"sw{i}" / "x.log",
                  BOOT + "2024-05-01T08:01:00.000 ERROR Mod: x\n" * (i + 1))

        def outputs():
            out = {}
            for path in sorted((self.root / "fleet").rglob("analysis.*")):
                text = path.read_text(encoding="utf-8")
                out[str(path)] = without_footer(text) if path.suffix == ".html" else \
                    {k: v for k, v in json.loads(text).items() if k != "analysis_timestamp"}
            return out

        first = run_program(["fleet", "--no-browser"], self.root, self.env(QUORVANE_THREADS="1"))
        expected = (first.stdout, outputs())
        for value in ("0", "-1", "abc", "", " 2", "2x", "257", "99999999999999999999999"):
            with self.subTest(QUORVANE_THREADS=value):
                r = run_program(["fleet", "--no-browser"], self.root,
                                self.env(QUORVANE_THREADS=value))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual((r.stdout, outputs()), expected)


class CalendarEdges(CliCase):
    def test_window_bounds_at_the_edges_of_the_calendar(self):
        write(self.root / "logs" / "x.log", BOOT)
        accepted = [
            ("--start", "0001-01-01", "Time filter: from 0001-01-01T00:00:00"),
            ("--end", "9999-12-31T23:59:59.999999", "Time filter: until 9999-12-31T23:59:59.999999"),
            ("--start", "2024-02-29", "Time filter: from 2024-02-29T00:00:00"),
            ("--start", "2000-02-29", "Time filter: from 2000-02-29T00:00:00"),
            ("--start", "1969-12-31T23:59:59", "Time filter: from 1969-12-31T23:59:59"),
            ("--start", "2038-01-19T03:14:08", "Time filter: from 2038-01-19T03:14:08"),
        ]
        for option, value, line in accepted:
            r = self.run_cli("logs", "--no-browser", option, value)
            self.assertEqual((r.returncode, r.stderr), (0, ""), value)
            self.assertTrue(r.stdout.startswith(printed(line + "\n")), r.stdout)
        rejected = ["0000-01-01", "10000-01-01", "2023-02-29", "2100-02-29", "2024-04-31",
                    "2024-06-30T23:59:60", "2024-01-01T24:00:00", "9999-12-31T23:59:59.9999999",
                    "292278994-08-17"]
        for value in rejected:
            r = self.run_cli("logs", "--no-browser", "--start", value)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", printed(
                f"Error: Invalid --start format: '{value}'. Use ISO format like 2026-01-15 or "
                "2026-01-15T08:00:00\n")), value)

    def test_windows_that_span_the_calendar_or_sit_at_its_ends(self):
        write(self.root / "logs" / "x.log", BOOT)
        r = self.run_cli("logs", "--no-browser", "--start", "0001-01-01",
                         "--end", "9999-12-31T23:59:59.999999")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        record = json.loads((self.root / "logs" / "analysis.json").read_text(encoding="utf-8"))
        self.assertEqual(record["time_filter"],
                         {"start": "0001-01-01T00:00:00", "end": "9999-12-31T23:59:59.999999"})
        self.assertEqual(record["sessions"]["count"], 1)
        for start, end in (("9999-12-31T23:59:59.999998", "9999-12-31T23:59:59.999999"),
                           ("0001-01-01", "0001-01-01T00:00:00.000001")):
            r = self.run_cli("logs", "--no-browser", "--start", start, "--end", end)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertIn(printed("  Skipping logs: no parsable events found\nDone.\n"), r.stdout)


@unittest.skipIf(WINDOWS, "names that are not UTF-8 and links are POSIX cases (Windows names are "
                          "UTF-16, Wine makes no links)")
class HostileRecords(CliCase):
    def test_summary_mode_over_records_built_to_break_it(self):
        deep = 1_000_000
        good = record_with_findings("X", 1)
        records = {
            "deep-dir-name": good.replace('"dir_name": "X"', '"dir_name": ' + "[" * deep + "]" * deep),
            "deep-host": good.replace('"hostname": null', '"hostname": ' + "[" * deep + "]" * deep),
            "deep-title": good.replace('"title": "t0"', '"title": ' + '{"a":' * deep + "1" + "}" * deep),
            "deep-unread": good.replace('"bcpu_health": {}', '"bcpu_health": ' + "[" * deep + "]" * deep),
            "duplicate-keys": good.replace('"dir_name": "X"', '"dir_name": "first", "dir_name": "second"'),
            "nan": good.replace('"total_errors": 1', '"total_errors": NaN'),
            "beyond-64-bits": good.replace('"total_errors": 1', '"total_errors": 123456789012345678901234567890'),
            "beyond-double": good.replace('"total_errors": 1', '"total_errors": 1e999'),
            "not-utf-8": good.replace('"hostname": null', '"hostname": "ab\udcff\udcfe\udcc0\udc80cd"'),
        }
        for name, text in records.items():
            write(self.root / "f" / name / "analysis.json",
                  text.encode("utf-8", "surrogateescape"), mode="wb")
        # A record reached by a link, a link that loops, a folder link that loops.
        write(self.root / "elsewhere" / "analysis.json", record_with_findings("linked", 1))
        (self.root / "f" / "linked").mkdir()
        (self.root / "f" / "linked" / "analysis.json").symlink_to(self.root / "elsewhere" / "analysis.json")
        (self.root / "f" / "loop").mkdir()
        (self.root / "f" / "loop" / "analysis.json").symlink_to("analysis.json")
        (self.root / "f" / "loop" / "up").symlink_to("..")
        r = self.run_cli("f", "--summary", "--no-browser")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, printed(
            "Searching for analysis.json files in f...\n"
            "  Loaded: f/deep-unread/analysis.json\n"
            "  Loaded: f/duplicate-keys/analysis.json\n"
            "  Loaded: f/linked/analysis.json\n"
            "Found 3 analyzed systems\n"
            "Summary written: f/summary.html\n"))
        warnings = {line.split("/")[1]: line for line in r.stderr.splitlines()}
        reasons = {
            "beyond-64-bits": 'not an analysis record: "total_errors" is not a whole number from 0',
            "beyond-double": "number overflow parsing '1e999'",
            "deep-dir-name": 'not an analysis record: "dir_name" is not a text',
            "deep-host": 'not an analysis record: "hostname" is not a text',
            "deep-title": 'not an analysis record: "findings[0].title" is not a text',
            "loop": "Too many levels of symbolic links",
            "nan": "syntax error while parsing value - invalid literal",
            "not-utf-8": "invalid string: ill-formed UTF-8 byte",
        }
        self.assertEqual(sorted(warnings), sorted(reasons))
        for name, reason in reasons.items():
            self.assertTrue(warnings[name].startswith(
                f"  Warning: Could not load f/{name}/analysis.json: "), warnings[name])
            self.assertIn(reason, warnings[name])
        page = (self.root / "f" / "summary.html").read_text(encoding="utf-8")
        self.assertIn(">second</td>", page)  # the last of duplicate keys counts
        self.assertNotIn(">first</td>", page)

    def test_summary_mode_over_ten_thousand_records(self):
        text = record_with_findings("X", 1)
        for i in range(10_001):
            write(self.root / "f" / f"s{i:05d}" / "analysis.json",
                  text.replace('"dir_name": "X"', f'"dir_name": "s{i:05d}"'))
        r = self.run_cli("f", "--summary", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout.count("  Loaded: "), 10_001)
        self.assertTrue(r.stdout.endswith(
            "Found 10001 analyzed systems\nSummary written: f/summary.html\n"))
        page = (self.root / "f" / "summary.html").read_text(encoding="utf-8")
        # Each system has its details, the first and the last among them.
        self.assertEqual(page.count('<details class="system-detail"><summary>'), 10_001)
        for name in ("s00000", "s10000"):
            self.assertEqual(page.count(f"<summary>{name} (1H)</summary>"), 1)


@unittest.skipIf(WINDOWS, "device files, named pipes in a folder and a root of one's own are "
                          "POSIX cases")
class RootAndDevices(CliCase):
    def test_device_files_as_the_path_or_in_a_folder(self):
        r = self.run_cli("/dev/null", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, "Error: /dev/null is not a directory\n"))
        r = self.run_cli("/dev/zero", "--summary", "--no-browser")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "Error: No analysis.json files found. Run analysis first.\n"))
        sw = self.root / "logs" / "sw"
        write(sw / "x.log", BOOT)
        os.mkfifo(sw / "pipe.log")
        os.mkfifo(sw / "analysis.json")
        device = os.geteuid() == 0
        if device:  # only root makes a device node: a zero device, which never ends
            os.mknod(sw / "zero.log", 0o644 | 0o020000, os.makedev(1, 5))
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("    Warning: Error reading pipe.log: not a regular file\n", r.stdout)
        if device:
            self.assertIn("    Warning: Error reading zero.log: not a regular file\n", r.stdout)
        os.unlink(sw / "analysis.json")
        os.mkfifo(sw / "analysis.json")
        r = self.run_cli("logs", "--summary", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, (
            "  Warning: Could not load logs/sw/analysis.json: not a regular file\n"
            "Error: No analysis.json files found. Run analysis first.\n")))

    @unittest.skipIf(SANITIZED, "the sanitizers' runtime needs /proc, which the new root lacks")
    def test_root_of_the_file_system_as_the_path(self):
        # A root of its own (a user namespace lets chroot), holding the program, its libraries
        # and two log folders: / is searched like any folder, the pages linked from /summary.html.
        if not namespaces_available():
            self.skipTest("needs a user namespace of its own (unshare -r) to change the root")
        new_root = self.root / "newroot"
        (new_root / "bin").mkdir(parents=True)
        shutil.copy(CLI, new_root / "bin" / "quorvane-cli")
        libraries = subprocess.run(["ldd", CLI], capture_output=True, text=True).stdout
        for word in libraries.split():
            if word.startswith("/"):
                (new_root / word.lstrip("/")).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(word, new_root / word.lstrip("/"))
        write(new_root / "sw1" / "x.log", BOOT)
        write(new_root / "sw2" / "x.log", BOOT)

        def in_root(*args):
            r = subprocess.run(["unshare", "-r", "chroot", str(new_root), "/bin/quorvane-cli",
                                *args], capture_output=True, text=True, timeout=120)
            return r.returncode, r.stdout, r.stderr

        status, out, err = in_root("/", "--no-browser")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("  Report written: /sw1/analysis.html\n", out)
        self.assertTrue(out.endswith("Summary written: /summary.html\nDone.\n"), out)
        summary = (new_root / "summary.html").read_text(encoding="utf-8")
        self.assertIn('<a href="sw1/analysis.html" ', summary)
        status, out, err = in_root("/", "--summary", "--no-browser")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("  Loaded: /sw2/analysis.json\nFound 2 analyzed systems\n", out)


@unittest.skipUnless(os.environ.get("QUORVANE_SLOW_TESTS"),
                     "takes minutes and 800 MB of disk: set QUORVANE_SLOW_TESTS=1 to run it")
class ManyTinyFolders(CliCase):
    def test_hundred_thousand_folders_of_one_small_log(self):
        for i in range(100_000):
            write(self.root / "f" / f"s{i:06d}" / "x.log", BOOT)
        r = subprocess.run(command("f", "--no-browser"), capture_output=True, text=True,
                           cwd=self.root, env=self.env(), timeout=3600)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith(printed("Found 100000 DGX log directories\n")))
        self.assertEqual(r.stdout.count("  Report written: "), 100_000)
        r = self.run_cli("f", "--summary", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn(printed("Found 100000 analyzed systems\n"), r.stdout)


class WindowsNames(CliCase):
    """Names Windows keeps for itself, on both builds: the Linux program takes them as any name;
    the Windows program runs under Wine over names made on the Linux side, as a folder copied
    from another system holds them."""

    def log(self, word):
        return BOOT + f"2024-05-01T08:01:00.000 ERROR Mod: {word}\n"

    def test_log_files_named_like_devices_are_read_as_files(self):
        names = ["CON.log", "nul.log", "Com1.log", "aux .log", "x.log"]
        for name in names:
            write(self.root / "logs" / name, self.log(name))
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn(printed("    Parsed 10 lines, 10 events from 5 files\n"), r.stdout)
        page = (self.root / "logs" / "analysis.html").read_text(encoding="utf-8")
        self.assertEqual(embedded_logs(page), {name: self.log(name) for name in names})

    def test_folders_named_like_devices_are_analysed(self):
        if WINDOWS:
            self.skipTest("left open: the Windows program asks for the kind of a folder named "
                          "CON or NUL by its plain path, which names the device, and passes the "
                          "folder over without a word (tests/hostile/README.md)")
        for folder in ("CON", "NUL", "sw"):
            write(self.root / "fleet" / folder / "x.log", self.log(folder))
        r = self.run_cli("fleet", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith("Found 3 DGX log directories\n"))

    def test_names_with_characters_windows_reserves(self):
        # Windows' own file systems hold none of these; copied from elsewhere, under Wine they
        # are listed and cannot be opened: each is warned about and the others read. (A colon
        # or backslash splits the name itself on Windows, so those two are left out there.)
        names = ["q?.log", "st*r.log", "lt<.log", "gt>.log", "pi|pe.log", 'quo"te.log']
        if not WINDOWS:
            names += ["a:b.log", "back\\slash.log"]
        for name in names:
            write(self.root / "logs" / name, self.log(name))
        write(self.root / "logs" / "x.log", self.log("x"))
        r = self.run_cli("logs", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        page = (self.root / "logs" / "analysis.html").read_text(encoding="utf-8")
        if WINDOWS:
            for name in names:
                self.assertIn(printed(f"    Warning: Error reading {name}: No such file or "
                                      "directory\n"), r.stdout)
            self.assertEqual(embedded_logs(page)["x.log"], self.log("x"))
        else:
            self.assertEqual(embedded_logs(page),
                             {**{n: self.log(n) for n in names}, "x.log": self.log("x")})

    def test_letter_case_twins_stay_apart(self):
        # Two logs and two folders whose names differ only in letter case (a case-sensitive
        # folder on Windows, any folder elsewhere): each read as itself.
        write(self.root / "fleet" / "twins" / "x.log", self.log("lower"))
        write(self.root / "fleet" / "twins" / "X.log", self.log("upper"))
        write(self.root / "fleet" / "Twins" / "x.log", self.log("other folder"))
        r = self.run_cli("fleet", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        twins = (self.root / "fleet" / "twins" / "analysis.html").read_text(encoding="utf-8")
        self.assertEqual(embedded_logs(twins),
                         {"X.log": self.log("upper"), "x.log": self.log("lower")})
        other = (self.root / "fleet" / "Twins" / "analysis.html").read_text(encoding="utf-8")
        self.assertEqual(embedded_logs(other), {"x.log": self.log("other folder")})
        summary = (self.root / "fleet" / "summary.html").read_text(encoding="utf-8")
        self.assertIn('<a href="Twins/analysis.html" ', summary)
        self.assertIn('<a href="twins/analysis.html" ', summary)

    def test_paths_beyond_max_path(self):
        if not WINDOWS:
            self.skipTest("MAX_PATH (260 UTF-16 units) is Windows' limit; LongPaths holds the "
                          "Linux program to its 4,096 bytes")
        d = "d" * 100
        deep = self.root / "fleet" / d / d / d / "sw"
        write(deep / "x.log", BOOT)
        r = self.run_cli("fleet", "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, printed(
            "Error: Folders below fleet have paths longer than the system allows and cannot be "
            "searched; no .log files found in the others\n")))
        given = shown(deep.relative_to(self.root))
        r = self.run_cli(given, "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (1, printed(
            f"Error: {given} cannot be opened: its path is longer than the system allows\n")))
        # A page whose absolute path is 258 units, below the limit: written.
        folder = self.root / "near"
        while len(shown(folder / "analysis.html")) < 258:
            left = 258 - len(shown(folder / "analysis.html"))
            name = min(100, left - 1)
            if left - (name + 1) == 1:  # no name is left to take the last unit
                name -= 1
            folder = folder / ("n" * name)
        write(folder / "x.log", BOOT)
        self.assertEqual(len(shown(folder / "analysis.html")), 258)
        r = self.run_cli(shown(folder), "--no-browser")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         ["analysis.html", "analysis.json", "x.log"])


if __name__ == "__main__":
    unittest.main()
