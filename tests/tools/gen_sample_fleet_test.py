#!/usr/bin/env python3
"""Checks the sample fleet generator: the same arguments give the same bytes, and the fleet
carries what the analyser has to be exercised with (every event kind, near misses, odd
encodings, side files, the incidents the health analyses look for).

The checks read the generated logs with a small reading of the log grammar and the event
rules written here, independent of the generator's own tables."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "gen_sample_fleet.py"))
SIDE_FILES = ("DGX_SHELL_output.log", "MASTER_output.log", "LOCALINF.XML")

ALL_EVENT_TYPES = {
    "boot", "reset_reason", "reboot_armed", "reboot_executed", "reboot_waiting",
    "system_online", "system_offline", "telnet_opened", "telnet_closed", "i2c_failure",
    "i2c_error", "board_fault", "board_fail_operational", "board_recovery",
    "board_unavailable", "board_rebooting", "board_operational", "board_detected",
    "board_version", "edid_cleared", "edid_fetch_fail", "status_fetch_fail",
    "subsystem_suspended", "sd_card_error", "power_alarm", "board_rx_check_fail",
    "icsp_stack_failure", "vic_parse_fail", "transport_quality_error", "ping_timeout",
    "time_adjusted", "cfgvar_timeout", "config_error", "other_error", "other_warn",
}

LINE_RE = re.compile(
    r"^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})\s+(INFO|WARN|ERROR)\s+(\S+)\s*:\s*(.*)$",
    re.ASCII)
ASCII_WS = " \t\r\n\x0b\x0c"


def generate(out_dir, *args, env=None):
    return subprocess.run([sys.executable, GENERATOR, out_dir, *args], capture_output=True,
                          text=True, env=env)


def read_tree(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as fh:
                tree[os.path.relpath(path, root)] = fh.read()
    return tree


def parse_line(line):
    m = LINE_RE.match(line.strip(ASCII_WS))
    if not m:
        return None
    try:
        ts = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f")
    except ValueError:
        return None
    return ts, m.group(2), m.group(3), m.group(4)


def first(pattern, text):
    m = re.search(pattern, text, re.ASCII)
    return m.group(1) if m else "?"


def classify(level, module, message):
    """Event types and details of one log line, by the classifier's ordered rules."""
    m = message.strip(ASCII_WS)
    bcpu = first(r"BCPU(\d+)", m)
    if re.search(r"MCPU\s+[\d.]+\s+starting up", m, re.ASCII):
        return [("boot", {})]
    if re.search(r"Reset reason:.", m):
        return [("reset_reason", {"reason": m.split("Reset reason:", 1)[1].strip(ASCII_WS)})]
    for text, kind in (("Arming reboot", "reboot_armed"), ("resetting processor",
                       "reboot_executed"), ("Reboot waiting for", "reboot_waiting")):
        if text in m:
            return [(kind, {"detail": m})]
    if module == "IcsDev":
        if "System" in m and "Online" in m:
            return [("system_online", {})]
        if "Device" in m and "Offline" in m:
            return [("system_offline", {})]
    if module == "NetWrk" and "Telnet shell" in m:
        if "opened" in m:
            return [("telnet_opened", {})]
        if "closed" in m:
            return [("telnet_closed", {})]
    if "i2c" in module.lower():
        if "I2C read" in m and "failed" in m:
            return [("i2c_failure", {"bcpu": bcpu})]
        if "I2C error" in m or ("I2C status" in m and ("unsuccessful" in m or "never ready" in m)):
            return [("i2c_error", {"bcpu": bcpu})]
    for text, kind in (("board fault condition", "board_fault"),
                       ("Failed to go Fully operational", "board_fail_operational"),
                       ("Attempting fault recovery", "board_recovery"),
                       ("Board unavailable", "board_unavailable"),
                       ("Rebooting board", "board_rebooting"),
                       ("Fully operational", "board_operational"),
                       ("Board detected", "board_detected")):
        if text in m:
            return [(kind, {"bcpu": bcpu})]
    out = []
    if re.match(r"\S+?:", m, re.ASCII) and re.search(
            r"([\w\s]+)\s+v(\d+\.\d+\.\d+(?:\.\d+)?)", m, re.ASCII):
        out.append(("board_version", {}))
    specific = [
        ("EDID cleared on port" in m, "edid_cleared",
         {"bcpu": bcpu, "port": first(r"port\s+(\d+)", m)}),
        ("failed to get EDID" in m, "edid_fetch_fail", {}),
        ("Status fetch failed" in m, "status_fetch_fail", {}),
        ("in suspended state" in m, "subsystem_suspended", {}),
        ("Partition" in m and "not found" in m, "sd_card_error", {}),
        ("AC SLOT" in m and ("empty" in m or "fault" in m), "power_alarm",
         {"slot": first(r"AC SLOT (\d+)", m)}),
        ("Power roll-up alarm" in m, "power_alarm", {}),
        ("Board RX check" in m and "failed" in m, "board_rx_check_fail", {}),
        ("Stack/Error" in m and ("Failed to send" in m or "Failed to open" in m),
         "icsp_stack_failure", {}),
        ("Unable to parse VIC" in m, "vic_parse_fail", {}),
        (m.startswith("NULL ") and "transport quality" in m, "transport_quality_error", {}),
        ("PING TIMEOUT" in m, "ping_timeout", {}),
        (re.search(r"System time adjusted by \d", m) is not None, "time_adjusted", {}),
        (re.search(r"cfgvar\s+(read|write)\s+failed", m, re.ASCII) is not None,
         "cfgvar_timeout", {}),
        (level == "ERROR" and module == "Config", "config_error", {}),
    ]
    for hit, kind, details in specific:
        if hit:
            return out + [(kind, details)]
    if not out and level in ("ERROR", "WARN"):
        out.append(("other_error" if level == "ERROR" else "other_warn", {}))
    return out


def processing_order(names):
    def key(name):
        group = 0 if name[:4].isdigit() and int(name[:4]) >= 2050 else 1
        return group, name
    return sorted((n for n in names if n.endswith(".log") and n != "ActiveLogtail.log"), key=key)


def read_log_lines(path):
    with open(path, "rb") as fh:
        text = fh.read().decode("utf-8", "replace")
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


class Switcher:
    """What the test needs to know about one generated switcher folder."""

    def __init__(self, folder):
        self.folder = folder
        self.files = processing_order(os.listdir(folder))
        self.events = []  # (ts, type, details, file)
        self.last_ts = {}
        self.lines = 0
        self.plain = 0
        self.non_plain = []
        for name in self.files:
            for line in read_log_lines(os.path.join(folder, name)):
                self.lines += 1
                parsed = parse_line(line)
                if parsed is None:
                    self.non_plain.append(line)
                    continue
                ts, level, module, message = parsed
                self.last_ts[name] = ts
                events = classify(level, module, message)
                if not events and level == "INFO":
                    self.plain += 1
                else:
                    self.non_plain.append(line)
                for kind, details in events:
                    self.events.append((ts, kind, details, name))

    def of_type(self, *kinds):
        return [e for e in self.events if e[1] in kinds]

    def telnet_windows(self):
        opens = sorted(e[0] for e in self.of_type("telnet_opened"))
        closes = sorted(e[0] for e in self.of_type("telnet_closed"))
        two_min = datetime.timedelta(seconds=120)
        windows = []
        for o in opens:
            ends = [c for c in closes if o <= c <= o + two_min]
            windows.append((o, ends[-1] if ends else o + datetime.timedelta(seconds=60)))
        for c in closes:
            if not any(c - two_min <= o <= c for o in opens):
                windows.append((c - two_min, c))
        return windows

    def cascades(self):
        """(start, boards, files) of each window of I2C errors on three or more boards."""
        windows = self.telnet_windows()
        candidates = [e for e in self.of_type("i2c_error")
                      if not any(s <= e[0] <= t for s, t in windows)]
        found = []
        group = []
        for e in candidates + [None]:
            if e is not None and group and (e[0] - group[0][0]).total_seconds() <= 5:
                group.append(e)
                continue
            if len({g[2]["bcpu"] for g in group}) >= 3:
                found.append((group[0][0], sorted({g[2]["bcpu"] for g in group}),
                              {g[3] for g in group}))
            group = [e]
        return found

    def storms(self):
        pairs = {}
        for ts, _, d, _ in self.of_type("edid_cleared"):
            if 2020 <= ts.year < 2050:
                pairs.setdefault((d["bcpu"], d["port"]), []).append(ts)
        storms = []
        for pair, times in pairs.items():
            times.sort()
            gaps = sorted(g for g in ((b - a).total_seconds() for a, b in zip(times, times[1:]))
                          if g < 60)
            if len(times) >= 10 and len(gaps) >= 50 and gaps[len(gaps) // 2] < 10:
                storms.append(pair)
        return storms


class GeneratedFleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="gen_sample_fleet_test.")
        cls.fleet = os.path.join(cls.tmp, "fleet")
        done = generate(cls.fleet)
        if done.returncode != 0:
            raise RuntimeError(done.stderr)
        cls.switchers = {name: Switcher(os.path.join(cls.fleet, name))
                         for name in sorted(os.listdir(cls.fleet))
                         if os.path.isdir(os.path.join(cls.fleet, name))}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_same_arguments_give_same_bytes(self):
        for args in ((), ("--switchers", "6", "--scale", "0.3", "--seed", "9")):
            with self.subTest(args=args):
                trees = []
                for hash_seed in ("1", "2"):
                    out = os.path.join(self.tmp, f"again-{hash_seed}")
                    env = dict(os.environ, PYTHONHASHSEED=hash_seed)
                    done = generate(out, *args, env=env)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    trees.append(read_tree(out))
                    shutil.rmtree(out)
                self.assertEqual(sorted(trees[0]), sorted(trees[1]))
                for name in trees[0]:
                    self.assertEqual(trees[0][name], trees[1][name], name)
                if not args:
                    self.assertEqual(trees[0], read_tree(self.fleet))
                else:
                    self.assertEqual(
                        sorted({p.split(os.sep)[0] for p in trees[0] if os.sep in p}),
                        ["dgx-control-room", "dgx-lobby", "dgx-site-05", "dgx-site-06",
                         "dgx-studio-a", "dgx-studio-b"])

    def test_fleet_shape(self):
        self.assertEqual(sorted(self.switchers),
                         ["dgx-control-room", "dgx-lobby", "dgx-studio-a", "dgx-studio-b"])
        with_sides = [n for n, sw in self.switchers.items()
                      if all(os.path.exists(os.path.join(sw.folder, f)) for f in SIDE_FILES)]
        without = [n for n, sw in self.switchers.items()
                   if not any(os.path.exists(os.path.join(sw.folder, f)) for f in SIDE_FILES)]
        self.assertEqual(len(with_sides), 3)
        self.assertEqual(without, ["dgx-lobby"])
        for name, sw in self.switchers.items():
            self.assertGreaterEqual(len(sw.files), 4, name)
        a = self.switchers["dgx-studio-a"]
        self.assertEqual(a.files[0], "2070-01-01.log")
        self.assertEqual(a.files[-3:], ["MASTER_output.log", "messages.1.log", "messages.log"])
        self.assertTrue(os.path.exists(os.path.join(a.folder, "ActiveLogtail.log")))

    def test_port_label_files_one_malformed(self):
        broken = []
        for name, sw in self.switchers.items():
            path = os.path.join(sw.folder, "LOCALINF.XML")
            if not os.path.exists(path):
                continue
            with open(path, encoding="utf-8") as fh:
                text = fh.read()
            root = re.search(r"<([A-Za-z][\w-]*)", text).group(1)
            end = text.rfind(f"</{root}>")
            if end >= 0:
                text = text[:end + len(root) + 3]
            try:
                labels = {e.get("vname") for e in ET.fromstring(text).findall("entry")}
                self.assertLessEqual({"VideoInName", "VideoOutName", "AudioInName",
                                      "AudioOutName"}, labels)
            except ET.ParseError:
                broken.append(name)
        self.assertEqual(broken, ["dgx-studio-b"])

    def test_encodings_and_line_ends(self):
        raw = {}
        for sw in self.switchers.values():
            for name in sw.files:
                with open(os.path.join(sw.folder, name), "rb") as fh:
                    raw[(os.path.basename(sw.folder), name)] = fh.read()
        bom = [k for k, v in raw.items() if v.startswith(b"\xef\xbb\xbf")]
        crlf = [k for k, v in raw.items() if b"\r\n" in v and v.count(b"\n") == v.count(b"\r\n")]
        lone_cr = [k for k, v in raw.items() if b"\r" in v and b"\n" not in v]
        invalid = []
        for k, v in raw.items():
            try:
                v.decode("utf-8")
            except UnicodeDecodeError:
                invalid.append(k)
        self.assertEqual(len(bom), 1)
        self.assertEqual(len(crlf), 1)
        self.assertEqual(len(lone_cr), 1)
        self.assertGreaterEqual(len(invalid), 3)
        first_line = read_log_lines(os.path.join(self.fleet, *bom[0]))[0]
        self.assertIsNotNone(parse_line(first_line.lstrip("\ufeff")))
        self.assertIsNone(parse_line(first_line))

    def test_every_event_kind_and_mostly_plain_lines(self):
        kinds = set()
        for name, sw in self.switchers.items():
            kinds |= {e[1] for e in sw.events}
            share = sw.plain / sw.lines
            self.assertTrue(0.80 <= share <= 0.90, f"{name}: plain share {share:.3f}")
        self.assertEqual(kinds, ALL_EVENT_TYPES)

    def test_near_misses_are_present_and_stay_what_they_are(self):
        lines = [l for sw in self.switchers.values() for l in sw.non_plain]
        plain_lines = []
        for sw in self.switchers.values():
            for name in sw.files:
                plain_lines += read_log_lines(os.path.join(sw.folder, name))
        not_log_lines = [l for l in lines if parse_line(l) is None]
        for needle in (" WARNING ", " info ", " Warn ", " DEBUG ", "-02-30T", "T24:00:00"):
            self.assertTrue(any(needle in l for l in not_log_lines), needle)

        def kinds_of(pattern):
            found = [l for l in plain_lines if re.search(pattern, l)]
            self.assertTrue(found, pattern)
            return {tuple(k for k, _ in classify(*parse_line(l)[1:])) for l in found}

        self.assertEqual(kinds_of(r"Board V1\.\d"), {()})
        self.assertEqual(kinds_of(r"Reset reason:\s*$"), {(), ("other_warn",)})
        self.assertEqual(kinds_of(r"WARN  BcpuMgr: I2C read"), {("other_warn",)})
        self.assertEqual(kinds_of(r"AC SLOT \d ok"), {()})
        self.assertEqual(kinds_of(r"AC SLOT\d"), {("power_alarm",)})
        self.assertEqual(kinds_of(r"ERROR Config: BCPU\d: .* v\d"), {("board_version",
                                                                      "config_error")})
        self.assertEqual(kinds_of(r"INFO  EdidMgr: BCPU\d: .* v\d"), {("board_version",
                                                                       "edid_cleared")})

    def test_sessions_end_in_every_way(self):
        a = self.switchers["dgx-studio-a"]
        boots = [(e[3], e[0]) for e in a.of_type("boot")]
        self.assertEqual([f for f, _ in boots],
                         ["2070-01-01.log", "2024-05-02_1.log", "2024-05-05.log"])
        reasons = {e[3]: e[2]["reason"] for e in a.of_type("reset_reason")}
        self.assertEqual(reasons["2024-05-05.log"], "power-on reset")
        self.assertTrue(any(e[3] == "2024-05-02.log" for e in a.of_type("reboot_armed")))
        b = self.switchers["dgx-studio-b"]
        self.assertNotIn("boot", {e[1] for e in b.events if e[3] == b.files[0]})
        self.assertEqual({e[3]: e[2]["reason"] for e in b.of_type("reset_reason")},
                         {"2024-06-11.log": "software reset"})
        self.assertEqual(len([e for e in b.of_type("boot") if e[3] == "2024-06-13.log"]), 1)
        c = self.switchers["dgx-control-room"]
        self.assertEqual(len([e for e in c.of_type("boot") if e[3] == "2070-01-01.log"]), 2)
        self.assertEqual(self.switchers["dgx-lobby"].of_type("boot"), [])

    def test_incidents(self):
        a = self.switchers["dgx-studio-a"]
        cascades = a.cascades()
        self.assertEqual(len(cascades), 3)
        starts = [c[0] for c in cascades]
        armed = [e[0] for e in a.of_type("reboot_armed")]
        reboot_related = [s for s in starts
                          if any(0 <= (t - s).total_seconds() <= 10 for t in armed)]
        at_file_end = [s for s, _, files in cascades
                       if any(0 <= (a.last_ts[f] - s).total_seconds() <= 30 for f in files)]
        self.assertEqual(len(reboot_related), 1)
        self.assertEqual(len(at_file_end), 1)
        self.assertNotIn(reboot_related[0], at_file_end)
        # The Telnet sessions swallow bursts on three boards that would be cascades.
        windows = a.telnet_windows()
        covered = {e[2]["bcpu"] for e in a.of_type("i2c_error")
                   if any(s <= e[0] <= t for s, t in windows)}
        self.assertGreaterEqual(len(covered), 3)
        self.assertEqual(a.storms(), [("2", "3")])
        self.assertEqual(self.switchers["dgx-studio-b"].storms(), [])

        c = self.switchers["dgx-control-room"]
        self.assertEqual([c2[0].year for c2 in c.cascades()], [2070])
        lobby = self.switchers["dgx-lobby"].cascades()
        self.assertEqual([c2[1] for c2 in lobby], [["10", "2", "3", "?"]])

    def test_scale_multiplies_only_plain_lines(self):
        out = os.path.join(self.tmp, "half")
        done = generate(out, "--scale", "0.5")
        self.assertEqual(done.returncode, 0, done.stderr)
        try:
            for name, sw in self.switchers.items():
                half = Switcher(os.path.join(out, name))
                self.assertEqual(half.non_plain, sw.non_plain, name)
                self.assertAlmostEqual(half.plain / sw.plain, 0.5, delta=0.01)
        finally:
            shutil.rmtree(out)


class OutputFolderSafety(unittest.TestCase):
    def test_foreign_folder_is_refused_and_own_folder_replaced(self):
        with tempfile.TemporaryDirectory() as tmp:
            foreign = os.path.join(tmp, "foreign")
            os.mkdir(foreign)
            keep = os.path.join(foreign, "notes.txt")
            with open(keep, "w") as fh:
                fh.write("mine")
            done = generate(foreign, "--scale", "0")
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("refusing", done.stderr)
            self.assertEqual(os.listdir(foreign), ["notes.txt"])

            own = os.path.join(tmp, "own")
            self.assertEqual(generate(own, "--scale", "0").returncode, 0)
            stray = os.path.join(own, "dgx-lobby", "analysis.html")
            with open(stray, "w") as fh:
                fh.write("report of an earlier run")
            self.assertEqual(generate(own, "--scale", "0", "--switchers", "2").returncode, 0)
            self.assertEqual(sorted(os.listdir(own)),
                             [".quorvane-sample-fleet", "dgx-studio-a", "dgx-studio-b"])
            with open(os.path.join(own, ".quorvane-sample-fleet")) as fh:
                marker = fh.read()
            self.assertIn("switchers: 2\n", marker)
            self.assertIn("state: complete\n", marker)

            empty = os.path.join(tmp, "empty")
            os.mkdir(empty)
            self.assertEqual(generate(empty, "--scale", "0").returncode, 0)


if __name__ == "__main__":
    unittest.main()
