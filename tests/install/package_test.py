"""Checks the Debian packages a build made (QUORVANE_PACKAGE_DIR, the build folder of
scripts/build-package): which files each holds, their control fields and dependencies, the
copyright, the file times, that the programs name no folder of the trees they were built from,
and the programs unpacked from them. SOURCE_DATE_EPOCH, when set, is the time every file must
carry."""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from layout import (  # noqa: E402
    CLI_PACKAGE, WINDOW_PACKAGE, ar_members, package_files, tar_entries)

SOURCE_DIR = Path(__file__).resolve().parents[2]
PACKAGE_DIR = Path(os.environ["QUORVANE_PACKAGE_DIR"]).resolve()
VERSION = re.search(r"project\(quorvane VERSION ([0-9.]+)",
                    (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")).group(1)
EPOCH = os.environ.get("SOURCE_DATE_EPOCH")


def field(deb: Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True, timeout=60).stdout.strip()


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        cls.debs = {p: PACKAGE_DIR / f"{p}_{VERSION}_{arch}.deb"
                    for p in (CLI_PACKAGE, WINDOW_PACKAGE)}
        cls.expected = package_files(SOURCE_DIR / "icon")
        cls._tmp = tempfile.TemporaryDirectory()
        cls.work = Path(cls._tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def unpack(self, root: Path, *packages):
        for package in packages:
            subprocess.run(["dpkg-deb", "-x", str(self.debs[package]), str(root)], check=True,
                           timeout=60)
        return root / "usr"

    def test_the_build_made_both_packages_and_no_other(self):
        self.assertEqual(sorted(PACKAGE_DIR.glob("*.deb")), sorted(self.debs.values()))
        for package, deb in self.debs.items():
            self.assertEqual((field(deb, "Package"), field(deb, "Version")), (package, VERSION))

    def test_each_package_holds_its_files_and_nothing_else(self):
        for package, deb in self.debs.items():
            with self.subTest(package=package):
                data = dict((n, c) for n, _, c in ar_members(deb))["data.tar.gz"]
                entries = tar_entries(data)
                files = {e.name.removeprefix("./") for e in entries if not e.isdir()}
                self.assertEqual(files, self.expected[package])
                for e in entries:
                    self.assertEqual((e.uid, e.gid, e.uname, e.gname), (0, 0, "root", "root"))
                    self.assertEqual(e.mode, 0o755 if e.isdir() or "/bin/" in e.name else 0o644,
                                     e.name)

    def test_dependencies(self):
        cli = field(self.debs[CLI_PACKAGE], "Depends")
        window = field(self.debs[WINDOW_PACKAGE], "Depends")
        # The command line depends on the libraries it links, none of the window's toolkit.
        for library in ("libc6", "libstdc++6", "libpcre2-8-0", "libisal2", "libexpat1"):
            self.assertRegex(cli, rf"(^|, ){re.escape(library)}( \(|,|$)")
        self.assertNotRegex(cli, r"wx|gtk|gdk|libx11|quorvane")
        # The window depends on the command line of its own version, and on wxWidgets.
        self.assertIn(f"{CLI_PACKAGE} (= {VERSION})", window.split(", "))
        self.assertRegex(window, r"libwx-?gtk3")

    def test_copyright_is_machine_readable_and_states_the_mit_licence(self):
        text = (SOURCE_DIR / "packaging/copyright").read_text(encoding="utf-8")
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ ]?(.*)$", p, flags=re.M))
                      for p in text.split("\n\n")]
        self.assertEqual(paragraphs[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(paragraphs[0]["Upstream-Name"], "quorvane")
        self.assertEqual((paragraphs[1]["Files"], paragraphs[1]["License"]), ("*", "Expat"))
        self.assertIn("The Quorvane developers", paragraphs[1]["Copyright"])
        # The stand-alone licence paragraph holds the same text as LICENSE.
        licence = text.split("\n\nLicense: Expat\n", 1)[1]
        licence = "\n".join("" if line == " ." else line[1:] for line in licence.splitlines())
        top = (SOURCE_DIR / "LICENSE").read_text(encoding="utf-8")
        self.assertIn("Copyright (c) 2026 The Quorvane developers", top)
        self.assertTrue(top.rstrip().endswith(licence.rstrip()), "LICENSE and copyright differ")

        for package in self.debs:
            with self.subTest(package=package):
                usr = self.unpack(self.work / f"copyright-{package}", package)
                self.assertEqual((usr / f"share/doc/{package}/copyright").read_text(), text)
                changelog = gzip.decompress(
                    (usr / f"share/doc/{package}/changelog.gz").read_bytes()).decode()
                self.assertTrue(changelog.startswith(f"quorvane ({VERSION}) "), changelog)

    def test_every_file_time_is_one_time(self):
        times = set()
        for deb in self.debs.values():
            for name, time, content in ar_members(deb):
                times.add(time)
                if name.endswith(".tar.gz"):
                    times |= {e.mtime for e in tar_entries(content)}
                    # The gzip header's own time is left empty.
                    self.assertEqual(content[4:8], b"\0\0\0\0", f"{deb.name}: {name}")
        self.assertEqual(len(times), 1, times)
        if EPOCH:
            self.assertEqual(times, {int(EPOCH)})

    def test_programs_name_no_folder_of_their_build(self):
        usr = self.unpack(self.work / "paths", CLI_PACKAGE, WINDOW_PACKAGE)
        folders = {str(SOURCE_DIR), str(PACKAGE_DIR)}
        for program in ("quorvane-cli", "quorvane"):
            data = (usr / "bin" / program).read_bytes()
            for folder in folders:
                self.assertNotIn(folder.encode(), data, f"{program} holds {folder}")

    def test_unpacked_programs_run_and_the_window_finds_its_icon(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_DATA_DIR")}
        # The command line alone, without the window's package.
        usr = self.unpack(self.work / "cli-alone", CLI_PACKAGE)
        r = subprocess.run([str(usr / "bin/quorvane-cli"), "--version"], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, f"quorvane {VERSION}\n"))

        usr = self.unpack(self.work / "both", CLI_PACKAGE, WINDOW_PACKAGE)
        r = subprocess.run([str(usr / "bin/quorvane"), "--print-icon-path"], env=env,
                           cwd=self.work, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        icon = Path(r.stdout.rstrip("\n"))
        self.assertEqual(icon.resolve(), (usr / "share/quorvane/icon/quorvane.ico").resolve())
        self.assertEqual(icon.read_bytes(), (SOURCE_DIR / "icon/quorvane.ico").read_bytes())


if __name__ == "__main__":
    unittest.main()
