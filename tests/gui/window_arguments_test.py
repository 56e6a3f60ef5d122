"""The window program's own arguments, answered before any window opens: the help, the version
and usage errors need no display (run here without one). QUORVANE_WINDOW names the program,
QUORVANE_WINDOW_RUNNER the Wine script that runs the Windows one."""

import os
import subprocess
import unittest

WINDOW = os.environ["QUORVANE_WINDOW"]
RUNNER = os.environ.get("QUORVANE_WINDOW_RUNNER", "")
VERSION = os.environ.get("QUORVANE_VERSION", "0.0.9")
NEWLINE = "\r\n" if WINDOW.lower().endswith(".exe") else "\n"
USAGE = "usage: quorvane [-h] [--version] [PATH]\n"


def run(*args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cmd = [RUNNER, WINDOW, *args] if RUNNER else [WINDOW, *args]
    r = subprocess.run(cmd, capture_output=True, env=env, timeout=120, stdin=subprocess.DEVNULL)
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


if __name__ == "__main__":
    unittest.main()
