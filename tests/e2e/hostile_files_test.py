"""quorvane-cli against file systems that work against it: links that lead out of a log folder,
a file-size limit, folders deeper than the system's path limit.

Every case needs what only POSIX systems give here (links, ulimit, paths of 4,096 bytes), so
under Wine the cases are skipped. The cases of tests/hostile/README.md name these tests.
"""

import base64
import gzip
import json
import os
import subprocess
import unittest

from cli_test import CLI, RUNNER, WINDOWS, CliCase, printed, write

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


if __name__ == "__main__":
    unittest.main()
