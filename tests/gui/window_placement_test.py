"""Where the window opens: centred on its screen with no window manager and under one that
places new windows by its own rule (openbox puts them at the top left unless the program moves
its window once shown). Runs the real program on the display xvfb-run gives it; QUORVANE_WINDOW
names the program."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

WINDOW = os.environ["QUORVANE_WINDOW"]
SCREEN = (1280, 1024)  # the display's size, as the test's xvfb-run makes it
TOLERANCE = 30  # pixels; a title bar and borders shift the window's inside a little


def geometry(window_id):
    """The window's inside: x, y, width, height on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class WindowPlacement(unittest.TestCase):
    def setUp(self):
        for tool in ("xdotool", "openbox"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing: run scripts/install-deps")
        self.assertIn("DISPLAY", os.environ, "run under xvfb-run")
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)
        self.processes = []
        self.addCleanup(self.stop_all)

    def stop_all(self):
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.processes.clear()

    def start(self, cmd):
        env = dict(os.environ, HOME=self.home.name, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def settled_geometry(self):
        """The window's geometry once it has stopped moving."""
        deadline = time.monotonic() + 20
        window_id = ""
        while not window_id and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane v"],
                                   capture_output=True, text=True)
            window_id = found.stdout.split()[0] if found.stdout.split() else ""
            time.sleep(0.1)
        self.assertTrue(window_id, "the window did not appear")
        last, steady_since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = geometry(window_id)
            if now != last:
                last, steady_since = now, time.monotonic()
            elif time.monotonic() - steady_since > 1.0:
                return now
            time.sleep(0.05)
        return last

    def test_centred_with_and_without_a_window_manager(self):
        for manager in (None, "openbox"):
            with self.subTest(window_manager=manager or "none"):
                if manager:
                    self.start([manager])
                    time.sleep(1.0)
                self.start([WINDOW])
                x, y, width, height = self.settled_geometry()
                self.assertGreater(width, 300)
                self.assertGreater(height, 200)
                centre = (x + width / 2, y + height / 2)
                self.assertLessEqual(abs(centre[0] - SCREEN[0] / 2), TOLERANCE, (x, y, width, height))
                self.assertLessEqual(abs(centre[1] - SCREEN[1] / 2), TOLERANCE, (x, y, width, height))
                self.stop_all()


if __name__ == "__main__":
    unittest.main()
