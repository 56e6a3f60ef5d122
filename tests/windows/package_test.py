"""Installs the Windows packages under Wine as a user would, uses them, and removes them.

Run by ctest in the Windows build, after `cmake --build --target windows-packages`:
QUORVANE_WINE is the build's Wine runner, QUORVANE_MSI and QUORVANE_ZIP the packages.
"""

import os
import re
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

WINE = os.environ.get("QUORVANE_WINE", "")
MSI = Path(os.environ.get("QUORVANE_MSI", ""))
ZIP = Path(os.environ.get("QUORVANE_ZIP", ""))
VERSION = os.environ.get("QUORVANE_VERSION", "0.0.9")
APP_PATH_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\quorvane-cli.exe"
LOG_LINE = "2024-05-01T08:01:00.000 ERROR BcpuMgr: BCPU3: board fault condition, reason 5\n"


def wine(*args, cwd=None):
    return subprocess.run([WINE, *args], capture_output=True, text=True, timeout=300, cwd=cwd)


def windows_path(path: Path) -> str:
    """Wine shows the Unix root as drive Z:."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def drive_c() -> Path:
    """Drive C: of the Wine prefix the runner script sets."""
    match = re.search(r"^export WINEPREFIX='([^']*)'", Path(WINE).read_text(), re.M)
    return Path(match.group(1)) / "drive_c"


class Packages(unittest.TestCase):
    def setUp(self):
        for what, path in (("the Wine runner", Path(WINE)), ("the MSI", MSI), ("the zip", ZIP)):
            if not path.is_file():
                self.fail(f"{what} is missing ({path}): build the target windows-packages first")

    def test_msi_installs_runs_and_uninstalls_cleanly(self):
        c = drive_c()
        installed = c / "Program Files" / "Quorvane"
        # The entry belongs in the common Start menu; Wine 8 makes per-machine installs put it
        # into the installing user's, so either counts here, and neither may stay behind.
        menus = [c / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Quorvane",
                 c / "users" / os.environ.get("USER", "root") / "AppData" / "Roaming" / "Microsoft" /
                 "Windows" / "Start Menu" / "Programs" / "Quorvane"]
        wine("msiexec", "/x", windows_path(MSI), "/qn")  # a leftover of an interrupted run
        try:
            r = wine("msiexec", "/i", windows_path(MSI), "/qn")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(p.name for p in installed.iterdir()),
                             ["COPYRIGHT.txt", "README.txt", "quorvane-cli.exe", "quorvane.ico"])
            self.assertEqual(sum((m / "Quorvane command line.lnk").is_file() for m in menus), 1)
            r = wine("reg", "query", APP_PATH_KEY)
            self.assertIn(r"C:\Program Files\Quorvane\quorvane-cli.exe", r.stdout)

            # The installed program, as from a console: version, and a run over a log folder.
            r = wine(r"C:\Program Files\Quorvane\quorvane-cli.exe", "--version")
            self.assertEqual(r.stdout.replace("\r\n", "\n"), f"quorvane {VERSION}\n")
            with tempfile.TemporaryDirectory() as tmp:
                logs = Path(tmp) / "dgx-a"
                logs.mkdir()
                (logs / "2026-01-15.log").write_text(LOG_LINE)
                r = wine(r"C:\Program Files\Quorvane\quorvane-cli.exe", "--no-browser", "dgx-a",
                         cwd=tmp)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Report written: dgx-a\\analysis.html", r.stdout)
                self.assertTrue((logs / "analysis.html").is_file())
        finally:
            r = wine("msiexec", "/x", windows_path(MSI), "/qn")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(installed.exists(), "the program folder stays after uninstalling")
        for m in menus:
            self.assertFalse(m.exists(), "the menu entry stays after uninstalling")
        self.assertNotEqual(wine("reg", "query", APP_PATH_KEY).returncode, 0,
                            "the App Paths key stays after uninstalling")

    def test_portable_zip_runs_where_it_is_unpacked(self):
        base = f"quorvane-{VERSION}-x64"
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(sorted(n for n in z.namelist() if not n.endswith("/")),
                             sorted(f"{base}/{n}" for n in ("COPYRIGHT.txt", "README.txt",
                                                            "quorvane-cli.exe", "quorvane.ico")))
            with tempfile.TemporaryDirectory() as tmp:
                z.extractall(tmp)
                program = Path(tmp) / base / "quorvane-cli.exe"
                r = wine(windows_path(program), "--version")
                self.assertEqual(r.stdout.replace("\r\n", "\n"), f"quorvane {VERSION}\n")
                readme = (Path(tmp) / base / "README.txt").read_bytes()
                self.assertIn(b"\r\n", readme, "README.txt has Windows line ends")
                self.assertNotIn(b"@PROJECT_VERSION@", readme)


if __name__ == "__main__":
    unittest.main()
