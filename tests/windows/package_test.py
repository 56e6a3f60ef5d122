"""Installs the Windows packages under Wine as a user would, uses them, and removes them.

Run by ctest in the Windows build, after `cmake --build --target windows-packages`:
QUORVANE_WINE is the build's Wine runner, QUORVANE_MSI and QUORVANE_ZIP the packages.
"""

import os
import re
import struct
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

WINE = os.environ.get("QUORVANE_WINE", "")
MSI = Path(os.environ.get("QUORVANE_MSI", ""))
ZIP = Path(os.environ.get("QUORVANE_ZIP", ""))
VERSION = os.environ.get("QUORVANE_VERSION", "0.0.9")
WINDRES = os.environ.get("QUORVANE_WINDRES", "x86_64-w64-mingw32-windres")
ICON = Path(os.environ.get("QUORVANE_ICON", Path(__file__).resolve().parents[2] / "icon/quorvane.ico"))
APP_PATHS = r"SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths"
OPEN_WITH_KEY = r"Software\Classes\Directory\shell\Quorvane"
INSTALLED_FILES = ["COPYRIGHT.txt", "README.txt", "icon/quorvane.ico", "quorvane-cli.exe",
                   "quorvane.exe"]
LOG_LINE = "2024-05-01T08:01:00.000 ERROR BcpuMgr: BCPU3: board fault condition, reason 5\n"


def wine(*args, cwd=None):
    return subprocess.run([WINE, *args], capture_output=True, text=True, timeout=300, cwd=cwd)


def windows_path(path: Path) -> str:
    """Wine shows the Unix root as drive Z:."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def user_dir(c: Path) -> Path:
    return c / "users" / os.environ.get("USER", "root")


def drive_c() -> Path:
    """Drive C: of the Wine prefix the runner script sets."""
    match = re.search(r"^export WINEPREFIX='([^']*)'", Path(WINE).read_text(), re.M)
    return Path(match.group(1)) / "drive_c"


class Packages(unittest.TestCase):
    def setUp(self):
        for what, path in (("the Wine runner", Path(WINE)), ("the MSI", MSI), ("the zip", ZIP)):
            if not path.is_file():
                self.fail(f"{what} is missing ({path}): build the target windows-packages first")

    def check_install(self, installed: Path, menus: list, root: str, args=()):
        """Installs the MSI with args, checks the files, the menu entries and the registry
        under root (HKLM or HKCU, and nothing under the other), runs the installed programs,
        and uninstalls."""
        other_root = "HKCU" if root == "HKLM" else "HKLM"
        wine("msiexec", "/x", windows_path(MSI), "/qn", *args)  # a leftover of an interrupted run
        program_dir = "C:" + str(installed).split("drive_c", 1)[1].replace("/", "\\") + "\\"
        try:
            r = wine("msiexec", "/i", windows_path(MSI), "/qn", *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(str(p.relative_to(installed)) for p in installed.rglob("*")
                                    if p.is_file()), INSTALLED_FILES)
            for entry in ("Quorvane.lnk", "Quorvane command line.lnk"):
                self.assertEqual(sum((m / entry).is_file() for m in menus), 1, entry)
            for exe in ("quorvane-cli.exe", "quorvane.exe"):
                r = wine("reg", "query", rf"{root}\{APP_PATHS}\{exe}")
                self.assertIn(program_dir + exe, r.stdout)
            # "Open with Quorvane" on folders: the window with the folder as its argument.
            r = wine("reg", "query", rf"{root}\{OPEN_WITH_KEY}")
            self.assertIn("Open with Quorvane", r.stdout)
            self.assertIn(f'"{program_dir}quorvane.exe",0', r.stdout)
            r = wine("reg", "query", rf"{root}\{OPEN_WITH_KEY}\command")
            self.assertIn(f'"{program_dir}quorvane.exe" "%1"', r.stdout)
            for key in (rf"{APP_PATHS}\quorvane.exe", OPEN_WITH_KEY):
                self.assertNotEqual(wine("reg", "query", rf"{other_root}\{key}").returncode, 0,
                                    f"{other_root}\\{key}")

            # The installed programs, as from a console: versions, and a run over a log folder.
            for exe in ("quorvane-cli.exe", "quorvane.exe"):
                r = wine(program_dir + exe, "--version")
                self.assertEqual(r.stdout.replace("\r\n", "\n"), f"quorvane {VERSION}\n", exe)
            # The window finds its data folder beside itself.
            r = wine(program_dir + "quorvane.exe", "--print-icon-path")
            self.assertEqual(r.stdout.strip(), program_dir + "icon\\quorvane.ico")
            with tempfile.TemporaryDirectory() as tmp:
                logs = Path(tmp) / "dgx-a"
                logs.mkdir()
                (logs / "2026-01-15.log").write_text(LOG_LINE)
                r = wine(program_dir + "quorvane-cli.exe", "--no-browser", "dgx-a", cwd=tmp)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Report written: dgx-a\\analysis.html", r.stdout)
                self.assertTrue((logs / "analysis.html").is_file())
        finally:
            r = wine("msiexec", "/x", windows_path(MSI), "/qn", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(installed.exists(), "the program folder stays after uninstalling")
        for m in menus:
            self.assertFalse(m.exists(), "the menu entries stay after uninstalling")
        for key in (rf"{APP_PATHS}\quorvane-cli.exe", rf"{APP_PATHS}\quorvane.exe", OPEN_WITH_KEY):
            self.assertNotEqual(wine("reg", "query", rf"{root}\{key}").returncode, 0,
                                f"{key} stays after uninstalling")

    def test_msi_installs_for_every_user_runs_and_uninstalls_cleanly(self):
        c = drive_c()
        # The entries belong in the common Start menu; Wine 8 makes per-machine installs put
        # them into the installing user's, so either counts here, and neither may stay behind.
        menus = [c / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Quorvane",
                 user_dir(c) / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                 "Programs" / "Quorvane"]
        self.check_install(c / "Program Files" / "Quorvane", menus, "HKLM")

    def test_msi_installs_for_one_user_without_administrator_rights(self):
        """On Windows, MSIINSTALLPERUSER=1 installs for the installing user: registry values
        under HKCU, menu entries in the user's Start menu, the files in the user's programs
        folder. Wine 8's msiexec ignores MSIINSTALLPERUSER (it installs per machine) and never
        moves ProgramFiles64Folder to the user's programs folder: here the user's context is
        asked for with ALLUSERS= as well, which shows the registry and the menu entries, while
        the files still go to C:\\Program Files. That the folder moves, and that no administrator
        rights are asked for, only a real Windows can show (the package's no-elevation flag is
        checked in test_msi_needs_no_elevation_of_its_own)."""
        c = drive_c()
        menus = [user_dir(c) / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                 "Programs" / "Quorvane"]
        self.check_install(c / "Program Files" / "Quorvane", menus, "HKCU",
                           args=("ALLUSERS=", "MSIINSTALLPERUSER=1"))

    def test_msi_needs_no_elevation_of_its_own(self):
        """Word count bit 3 of the summary: the package itself asks for no administrator
        rights, so a per-user install runs for a standard user; the per-machine one asks."""
        r = subprocess.run(["msiinfo", "suminfo", str(MSI)], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        word_count = int(re.search(r"^Source: (\d+)", r.stdout, re.M).group(1))
        self.assertTrue(word_count & 8, r.stdout)
        r = subprocess.run(["msiinfo", "export", str(MSI), "Property"], capture_output=True,
                           text=True)
        self.assertIn("ALLUSERS\t2", r.stdout)
        r = subprocess.run(["msiinfo", "export", str(MSI), "Registry"], capture_output=True,
                           text=True)
        roots = {line.split("\t")[1] for line in r.stdout.splitlines()[3:]}
        self.assertEqual(roots, {"-1"}, "every registry value under HKMU")

    def test_portable_zip_runs_where_it_is_unpacked(self):
        base = f"quorvane-{VERSION}-x64"
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(sorted(n for n in z.namelist() if not n.endswith("/")),
                             sorted(f"{base}/{n}" for n in INSTALLED_FILES))
            with tempfile.TemporaryDirectory() as tmp:
                z.extractall(tmp)
                program = Path(tmp) / base / "quorvane-cli.exe"
                r = wine(windows_path(program), "--version")
                self.assertEqual(r.stdout.replace("\r\n", "\n"), f"quorvane {VERSION}\n")
                r = wine(windows_path(program.with_name("quorvane.exe")), "--print-icon-path")
                self.assertEqual(r.stdout.strip(),
                                 windows_path(Path(tmp) / base / "icon" / "quorvane.ico"))
                readme = (Path(tmp) / base / "README.txt").read_bytes()
                self.assertIn(b"\r\n", readme, "README.txt has Windows line ends")
                self.assertNotIn(b"@PROJECT_VERSION@", readme)

    def test_window_program_carries_its_icon_and_version(self):
        """Explorer and the taskbar show a program's first icon group: it must be the window's
        icon, every size of quorvane.ico; the version stands in its properties."""
        with zipfile.ZipFile(ZIP) as z, tempfile.TemporaryDirectory() as tmp:
            z.extract(f"quorvane-{VERSION}-x64/quorvane.exe", tmp)
            r = subprocess.run([WINDRES, "-i", str(Path(tmp) / f"quorvane-{VERSION}-x64" /
                                                   "quorvane.exe"), "-O", "rc"],
                               capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        groups = re.findall(r'^"?([^"\s]+)"? 14 /\* RT_GROUP_ICON \*/\nBEGIN\n\s*0, 1, (\d+),',
                            r.stdout, re.M)
        self.assertTrue(groups, "no icon group in quorvane.exe")
        # The group's header counts as many images as the file holds.
        count = struct.unpack_from("<H", ICON.read_bytes(), 4)[0]
        self.assertEqual(groups[0], ("APPICON", str(count)))
        self.assertIn(f'VALUE "ProductVersion", "{VERSION}"', r.stdout)
        self.assertIn("/* RT_MANIFEST */", r.stdout)


if __name__ == "__main__":
    unittest.main()
