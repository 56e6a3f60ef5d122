"""The window program's own arguments, answered before any window opens: the help, the version
and usage errors need no display (run here without one). QUORVANE_WINDOW names the program,
QUORVANE_WINDOW_RUNNER the Wine script that runs the Windows one."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

WINDOW = os.environ["QUORVANE_WINDOW"]
RUNNER = os.environ.get("QUORVANE_WINDOW_RUNNER", "")
VERSION = os.environ.get("QUORVANE_VERSION", "0.0.9")
NEWLINE = "\r\n" if WINDOW.lower().endswith(".exe") else "\n"
USAGE = "usage: quorvane [-h] [--version] [PATH]\n"


def run(*args, cwd=None, data_dir=None):
    """The program's status and output, run without a display; data_dir, when given, is its
    QUORVANE_DATA_DIR, which it otherwise does not see."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_DATA_DIR")}
    if data_dir is not None:
        env["QUORVANE_DATA_DIR"] = str(data_dir)
    cmd = [RUNNER, WINDOW, *args] if RUNNER else [WINDOW, *args]
    r = subprocess.run(cmd, capture_output=True, env=env, cwd=cwd, timeout=120,
                       stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


class WindowArguments(unittest.TestCase):
    def test_answers_without_a_display(self):
        cases = [
            # arguments, status, standard output, standard error
            (["--version"], 0, f"quorvane {VERSION}\n", ""),
            (["--version", "--help"], 0, f"quorvane {VERSION}\n", ""),
            (["one", "two", "three"], 2, "",
             USAGE + "quorvane: error: unrecognized arguments: two three\n"),
            (["--bogus"], 2, "", USAGE + "quorvane: error: unrecognized arguments: --bogus\n"),
            (["one", "--", "-two"], 2, "", USAGE + "quorvane: error: unrecognized arguments: -two\n"),
            (["bad\x1bname", "x\ny"], 2, "",
             USAGE + "quorvane: error: unrecognized arguments: x\\ny\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                got = run(*args)
                self.assertEqual(got, (status, out.replace("\n", NEWLINE),
                                       err.replace("\n", NEWLINE)))

    def test_help_describes_the_folder_argument(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag=flag):
                status, out, err = run("/some/folder", flag)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(USAGE.replace("\n", NEWLINE)), out)
                self.assertIn("  PATH ", out)
                self.assertIn("  -h, --help  show this help message and exit", out)

    def test_icon_from_the_data_dir_setting_else_the_current_folder(self):
        # Run from the build tree, where no ../share/quorvane lies beside the program: only the
        # setting leads to a data folder, never a path of the tree the program was built in.
        if RUNNER:
            self.skipTest("the Windows program's data folder is checked by its package test")
        with tempfile.TemporaryDirectory() as name:
            tmp = Path(name).resolve()  # as the program's current folder reads
            data = tmp / "data dir"
            (data / "icon").mkdir(parents=True)
            cwd = tmp / "cwd"
            cwd.mkdir()
            cases = [
                # QUORVANE_DATA_DIR, the folder the icon is looked for in
                (data, data),
                (None, cwd),
                ("", cwd),
                (tmp / "gone", cwd),
            ]
            for setting, root in cases:
                with self.subTest(setting=setting):
                    got = run("--print-icon-path", cwd=cwd, data_dir=setting)
                    self.assertEqual(got, (0, f"{root}/icon/quorvane.ico\n", ""))


if __name__ == "__main__":
    unittest.main()
