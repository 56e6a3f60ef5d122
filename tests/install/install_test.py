"""Installs the build under /usr in a temporary root and checks what a user gets from it:
the files and their places, the programs run from there, the manual pages and the desktop
entry; and each install component alone, as its Debian package holds it."""

import configparser
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from layout import CLI_PACKAGE, WINDOW_PACKAGE, package_files, png_size

BUILD_DIR = Path(os.environ["QUORVANE_BUILD_DIR"])
SOURCE_DIR = Path(os.environ["QUORVANE_SOURCE_DIR"])
CMAKE = os.environ.get("QUORVANE_CMAKE", "cmake")
VERSION = os.environ["QUORVANE_VERSION"]
HAS_WINDOW = os.environ.get("QUORVANE_HAS_WINDOW") == "1"
ICON_DIR = SOURCE_DIR / "icon"
# The install component each package is made from.
COMPONENTS = {CLI_PACKAGE: "cli", WINDOW_PACKAGE: "window"}


def install(root: Path, component=None):
    """The build installed under /usr below root, whole or one component of it."""
    command = [CMAKE, "--install", str(BUILD_DIR), "--prefix", "/usr"]
    if component:
        command += ["--component", component]
    r = subprocess.run(command, env=dict(os.environ, DESTDIR=str(root)),
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"installation failed:\n{r.stdout}{r.stderr}")


def files_below(root: Path) -> dict:
    return {p.relative_to(root).as_posix(): p for p in root.rglob("*") if not p.is_dir()}


def roff_text(page: str) -> str:
    """A manual page's source with the escaped hyphens and font changes taken out."""
    return re.sub(r"\\f[BIRP]", "", page.replace("\\-", "-"))


def sections(page: str) -> dict:
    """Section name -> source text of a manual page."""
    parts = re.split(r"^\.SH +\"?([^\"\n]+)\"?\n", page, flags=re.M)
    return {parts[i].strip(): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.work = Path(cls._tmp.name)
        cls.root = cls.work / "root"
        install(cls.root)
        cls.usr = cls.root / "usr"
        cls.programs = ["quorvane-cli"] + (["quorvane"] if HAS_WINDOW else [])

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_every_file_in_its_place_and_nothing_else(self):
        expected = set().union(*package_files(ICON_DIR, HAS_WINDOW).values())
        files = files_below(self.root)
        self.assertEqual(set(files), expected)
        for name, path in files.items():
            mode = path.stat().st_mode & 0o7777
            self.assertEqual(mode, 0o755 if name.startswith("usr/bin/") else 0o644, name)

    def test_each_component_installs_its_package_and_nothing_else(self):
        # Every file of the whole installation belongs to exactly one package.
        for package, expected in package_files(ICON_DIR, HAS_WINDOW).items():
            with self.subTest(package=package):
                root = self.work / f"component-{package}"
                install(root, COMPONENTS[package])
                self.assertEqual(set(files_below(root)), expected)
                copyright_file = root / f"usr/share/doc/{package}/copyright"
                self.assertEqual(copyright_file.read_bytes(),
                                 (SOURCE_DIR / "packaging/copyright").read_bytes())

        # The command line installed alone runs, and links nothing of the window's toolkit.
        cli = self.work / f"component-{CLI_PACKAGE}/usr/bin/quorvane-cli"
        r = subprocess.run([str(cli), "--version"], capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, f"quorvane {VERSION}\n"))
        libraries = subprocess.run(["ldd", str(cli)], capture_output=True, text=True,
                                   timeout=30).stdout
        self.assertNotRegex(libraries, r"libwx|libgtk|libgdk|libX11")

    def test_theme_icons_have_the_size_of_their_folder(self):
        icons = sorted(self.usr.glob("share/icons/hicolor/*x*/apps/quorvane.png"))
        if not icons:
            self.skipTest("the source tree holds no PNG icons")
        for icon in icons:
            width, height = map(int, icon.parent.parent.name.split("x"))
            self.assertEqual(png_size(icon), (width, height), icon)

    def test_programs_print_the_version_without_a_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for program in self.programs:
            r = subprocess.run([str(self.usr / "bin" / program), "--version"], env=env,
                               capture_output=True, text=True, timeout=30)
            self.assertEqual((r.returncode, r.stdout), (0, f"quorvane {VERSION}\n"), program)

    def test_programs_need_only_system_libraries(self):
        # An installed program must not reach back into the tree it was built in.
        for program in self.programs:
            r = subprocess.run(["ldd", str(self.usr / "bin" / program)],
                               capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("not found", r.stdout, program)
            for tree in (BUILD_DIR, SOURCE_DIR):
                self.assertNotIn(str(tree.resolve()), r.stdout, program)
            dynamic = subprocess.run(["readelf", "-d", str(self.usr / "bin" / program)],
                                     capture_output=True, text=True, timeout=30).stdout
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)", program)

    def test_command_line_analyses_the_sample_fleet_and_rebuilds_its_summary(self):
        fleet = self.work / "fleet"
        subprocess.run([sys.executable, str(SOURCE_DIR / "tools/gen_sample_fleet.py"), str(fleet)],
                       check=True, capture_output=True, timeout=120)
        switchers = sorted(p.name for p in fleet.iterdir() if p.is_dir())
        r = subprocess.run([str(self.usr / "bin/quorvane-cli"), "--no-browser", "fleet"],
                           cwd=self.work, capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], f"Found {len(switchers)} DGX log directories")
        self.assertEqual(lines[-1], "Done.")
        for name in switchers:
            page = fleet / name / "analysis.html"
            self.assertIn(f"  Report written: fleet/{name}/analysis.html", lines)
            self.assertTrue(page.read_text(encoding="utf-8").startswith("<!DOCTYPE html>"), name)
            record = json.loads((fleet / name / "analysis.json").read_text(encoding="utf-8"))
            self.assertEqual(record["dir_name"], name)
            self.assertEqual((self.work / record["report_path"]).resolve(), page.resolve())
            self.assertTrue(record["sessions"], name)
        self.assertIn("Summary written: fleet/summary.html", lines)
        summary = (fleet / "summary.html").read_text(encoding="utf-8")
        self.assertTrue(summary.startswith("<!DOCTYPE html>"))
        for name in switchers:
            self.assertIn(f"{name}/analysis.html", summary)

        # The records just written are read back by the installed program's summary mode.
        (fleet / "summary.html").unlink()
        r = subprocess.run([str(self.usr / "bin/quorvane-cli"), "--no-browser", "--summary", "fleet"],
                           cwd=self.work, capture_output=True, text=True, timeout=120)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn(f"Found {len(switchers)} analyzed systems\n", r.stdout)
        self.assertTrue((fleet / "summary.html").read_text(encoding="utf-8").startswith("<!DOCTYPE"))

    def test_manual_pages_describe_options_outputs_statuses_and_examples(self):
        for program in self.programs:
            with self.subTest(program=program):
                source = gzip.decompress(
                    (self.usr / f"share/man/man1/{program}.1.gz").read_bytes()).decode("utf-8")
                self.assertRegex(source.splitlines()[0],
                                 rf'^\.TH {re.escape(program.upper().replace("-", chr(92) + "-"))}'
                                 rf' 1 "[0-9-]+" "quorvane {re.escape(VERSION)}"')
                page = sections(source)
                for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT",
                             "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
                    self.assertIn(name, page)
                self.assertTrue(roff_text(page["NAME"]).startswith(f"{program} - "))
                self.assertIn("analysis.html", page["OUTPUT"])
                self.assertIn("analysis.json", page["OUTPUT"])
                self.assertIn(".B 0\n", page["EXIT STATUS"])
                self.assertIn(program, roff_text(page["EXAMPLES"]))

        # The command line's page documents every option its help lists, and every status.
        source = gzip.decompress(
            (self.usr / "share/man/man1/quorvane-cli.1.gz").read_bytes()).decode("utf-8")
        page = sections(source)
        help_text = subprocess.run([str(self.usr / "bin/quorvane-cli"), "--help"],
                                   capture_output=True, text=True, timeout=30).stdout
        options = set(re.findall(r"^  (-[\w-]+)|, (--[\w-]+)", help_text, flags=re.M))
        options = {o for pair in options for o in pair if o}
        self.assertGreaterEqual(options, {"-h", "--help", "--version", "--output"})
        documented = set(re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", roff_text(page["OPTIONS"])))
        self.assertLessEqual(options, documented)
        for status in ("0", "1", "2"):
            self.assertIn(f".B {status}\n", page["EXIT STATUS"])

    def test_manual_pages_render_without_warnings(self):
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        for program in self.programs:
            r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                                str(self.usr / f"share/man/man1/{program}.1.gz")],
                               env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"),
                               capture_output=True, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stderr), (0, ""), program)

    def test_installed_window_finds_its_icon_in_the_data_folder(self):
        if not HAS_WINDOW:
            self.skipTest("the window program is not built")
        # Started from a folder without icons, far from the source and build trees.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QUORVANE_DATA_DIR")}
        r = subprocess.run([str(self.usr / "bin/quorvane"), "--print-icon-path"], cwd=self.work,
                           env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        icon = Path(r.stdout.rstrip("\n"))
        self.assertEqual(icon.resolve(), (self.usr / "share/quorvane/icon/quorvane.ico").resolve())
        self.assertEqual(icon.read_bytes(), (ICON_DIR / "quorvane.ico").read_bytes())

        # QUORVANE_DATA_DIR, when it names a folder, comes before the installed data folder.
        data = self.work / "data"
        (data / "icon").mkdir(parents=True, exist_ok=True)
        for setting, expected in ((data, data), (self.work / "gone", self.usr / "share/quorvane")):
            r = subprocess.run([str(self.usr / "bin/quorvane"), "--print-icon-path"],
                               cwd=self.work, env=dict(env, QUORVANE_DATA_DIR=str(setting)),
                               capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(Path(r.stdout.rstrip("\n")).resolve(),
                             (expected / "icon/quorvane.ico").resolve(), setting)

    def test_desktop_entry_starts_the_installed_window_with_its_icon(self):
        if not HAS_WINDOW:
            self.skipTest("the window program is not built")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.usr / "share/applications/quorvane.desktop", encoding="utf-8")
        d = entry["Desktop Entry"]
        self.assertEqual((d["Type"], d["Name"], d["Terminal"]), ("Application", "Quorvane", "false"))
        # A folder opened with it (a file manager's "Open With") reaches the picker.
        self.assertEqual(d["Exec"].split()[1:], ["%f"])
        self.assertTrue((self.usr / "bin" / d["Exec"].split()[0]).is_file())
        self.assertTrue(list(self.usr.glob(f"share/icons/hicolor/*/apps/{d['Icon']}.*")))
        # One main category, so menus list it once.
        self.assertEqual(d["Categories"], "Utility;")


if __name__ == "__main__":
    unittest.main()
