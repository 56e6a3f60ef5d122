#!/usr/bin/env python3
"""Writes a deterministic sample fleet of DGX switcher log collections.

    gen_sample_fleet.py OUT_DIR [--switchers N] [--scale F] [--seed S]

OUT_DIR receives one folder per switcher, each a log collection as it is copied off a
switcher: date-named logs (some on the unsynchronised 2070 clock), rotated messages logs,
an ActiveLogtail.log, and for most switchers the shell capture, the master capture and the
port-label file. The logs carry every kind of message the analyser recognises, near misses
that it must pass over, odd encodings and line ends, and the patterns the health analyses
look for: sessions with every kind of ending, board fault cycles, an EDID storm, I2C
cascades and the I2C noise that a log collection over Telnet provokes.

The output depends only on the arguments: the same arguments give the same bytes on every
run. --scale multiplies the number of plain INFO lines (the lines that name no event), so
the same generator writes the small sample fleet and the large benchmark corpus.

OUT_DIR is created; an existing OUT_DIR is replaced only when it holds the marker file that
this generator writes, and refused when it holds anything else.
"""

import argparse
import bisect
import datetime
import hashlib
import os
import random
import shutil
import sys

MARKER_NAME = ".quorvane-sample-fleet"
MARKER_TITLE = "quorvane sample fleet generator"

# At scale 1 about 15 % of the log lines of a stretch of log carry an event or a near miss;
# the rest are plain INFO lines.
EVENT_SHARE = 0.15
BACKGROUND_RATIO = EVENT_SHARE / (1.0 - EVENT_SHARE)

_HMS = [f"{h:02d}:{m:02d}:{s:02d}" for h in range(24) for m in range(60) for s in range(60)]
_MS3 = [f"{i:03d}" for i in range(1000)]
DAY_MS = 86_400_000


def at(h, m=0, s=0, ms=0):
    """Milliseconds since midnight."""
    return ((h * 60 + m) * 60 + s) * 1000 + ms


def stamp(date, ms):
    return f"{date}T{_HMS[ms // 1000]}.{_MS3[ms % 1000]}"


def bad(text_bytes):
    """Raw bytes (usually invalid UTF-8) carried inside a str until the file is encoded."""
    return text_bytes.decode("utf-8", "surrogateescape")


# ---------------------------------------------------------------------------------------
# Log files


class Segment:
    """A stretch of a log file written on one day of the switcher's clock, in time order.

    A file may hold several segments: after a reboot the unsynchronised clock starts again
    at 2070-01-01 00:00, so the 2070 file holds one segment per such boot, each going back
    in time."""

    def __init__(self, date, start, end, plain, fill_end=None):
        assert 0 <= start <= end < DAY_MS
        self.date = date
        self.start = start
        self.end = end
        self.plain = plain
        # Plain lines and background events stay up to here; a scripted tail may follow.
        self.fill_end = end if fill_end is None else fill_end
        self.lines = []  # (ms, text)
        self.scripted = 0

    def log(self, ms, level, module, message):
        assert self.start <= ms <= self.end, (self.date, ms, message)
        self.lines.append((ms, f"{stamp(self.date, ms)} {level:<5} {module}: {message}"))
        self.scripted += 1

    def raw(self, ms, text):
        """A line that is not written in the log grammar (or is in a doubtful one)."""
        self.lines.append((ms, text))

    def stamp(self, ms):
        return stamp(self.date, ms)


class LogFile:
    def __init__(self, name, newline="\n", bom=False, trailer=""):
        self.name = name
        self.newline = newline
        self.bom = bom
        self.trailer = trailer  # raw text after the last line end (power loss garbage)
        self.segments = []

    def segment(self, date, start, end, plain, fill_end=None):
        seg = Segment(date, start, end, plain, fill_end)
        self.segments.append(seg)
        return seg


# Plain INFO messages: routine chatter that matches no classifier rule.
PLAIN_TEMPLATES = [
    ("VidSw", "Route VM{vm}: input {i} -> output {o}"),
    ("VidSw", "Switch request from {ip}: VM{vm} in {i} out {o} done in {ms} ms"),
    ("VidSw", "Video input {i} signal locked {res}"),
    ("VidSw", "Output {o} timing set to {res}"),
    ("AudMix", "Audio level in {i}: {db} dB"),
    ("AudMix", "Mixer {slot} gain set to {db} dB"),
    ("Hdcp", "HDCP authentication complete on output {o}"),
    ("Hdcp", "HDCP 2.2 session key refreshed on input {i}"),
    ("BcpuMgr", "Heartbeat from BCPU{b} ok (seq {n})"),
    ("BcpuMgr", "Polling board status BCPU{b}"),
    ("BcpuMgr", "BCPU{b}: temperature {t} C, load {pct}%"),
    ("EdidMgr", "EDID read ok from output {o} ({edid} bytes)"),
    ("EdidMgr", "EDID for input {i} unchanged"),
    ("Fan", "Fan {slot} speed {rpm} rpm"),
    ("Power", "Power supply {slot} output {watt} W"),
    ("Http", "GET /api/v1/status from {ip} 200 ({ms} ms)"),
    ("Http", "POST /api/v1/route from {ip} 204"),
    ("Ntp", "Poll {ip}: offset {off} ms, delay {ms} ms"),
    ("Scaler", "Scaler {o} mode {res}"),
    ("Icsp", "Keepalive to master {ip} acknowledged"),
    ("Icsp", "Channel event port {p} channel {n} on"),
    ("NetWrk", "Ethernet link up, 1000 Mbps full duplex"),
    ("NetWrk", "DHCP lease renewed for {ip}"),
    ("IcsDev", "Device 5002 port {p} level {n} updated"),
    ("Config", "Config saved ({n} bytes)"),
    ("SysMgr", "Uptime check: {n} s, free memory {mem} kB"),
    ("SysMgr", "Watchdog kicked (interval {ms} ms)"),
    ("BcpuI2c", "I2C bus {slot} scan complete: {few} devices"),
    ("Dxlink", "DXLink port {p} link quality {pct}%"),
    ("Dxlink", "DXLink port {p} power budget {watt} W"),
]

RESOLUTIONS = ["1920x1080p60", "1280x720p60", "3840x2160p30", "1920x1200p60", "1920x1080i50"]


def values(r, sw):
    return {
        "b": r.choice(sw.boards),
        "p": r.randint(1, 16),
        "i": r.randint(1, 16),
        "o": r.randint(1, 16),
        "vm": r.randint(0, 2),
        "n": r.randint(1, 9999),
        "ip": f"192.168.{sw.subnet}.{r.randint(2, 250)}",
        "ms": r.randint(1, 900),
        "t": r.randint(35, 71),
        "pct": r.randint(1, 99),
        "rpm": r.randint(1800, 5200),
        "slot": r.randint(1, 4),
        "db": r.randint(-40, 0),
        "off": r.randint(-40, 40),
        "res": r.choice(RESOLUTIONS),
        "edid": r.choice([128, 256, 384, 512]),
        "watt": r.randint(80, 480),
        "mem": r.randint(20000, 90000),
        "hx": f"{r.randint(0, 255):02x}",
        "a": r.randint(1, 3),
        "adj": r.randint(1, 3),
        "few": r.randint(2, 14),
    }


def plain_pool(r, sw, size=4096):
    pool = []
    for _ in range(size):
        module, template = r.choice(PLAIN_TEMPLATES)
        pool.append(f"INFO  {module}: {template.format(**values(r, sw))}")
    return pool


# Background events: the steady trickle of warnings, errors and board chatter between the
# scripted incidents, with the weight of each. Each level-module-message triple names one
# classifier rule (or, as marked, none: near misses that must stay plain).
BACKGROUND = [
    # Routine warnings and errors: the bulk of the non-plain lines.
    (10, "WARN", "Thermal", "Temperature high on BCPU{b}: {t} C"),
    (8, "WARN", "Fan", "Fan {slot} speed low ({rpm} rpm)"),
    (6, "WARN", "Hdcp", "HDCP re-authentication on output {o}"),
    (6, "WARN", "VidSw", "Link retrain on input {i} ({ms} ms)"),
    (5, "WARN", "Dxlink", "DXLink port {p} link quality low ({pct}%)"),
    (4, "WARN", "Ntp", "NTP server {ip} did not answer"),
    (4, "WARN", "BcpuMgr", "Slow response from BCPU{b} ({ms} ms)"),
    (4, "WARN", "Http", "Session for {ip} expired"),
    (3, "WARN", "AudMix", "Clipping on input {i} ({db} dB)"),
    (3, "WARN", "Scaler", "Scaler {o} frame drop ({n} frames)"),
    (5, "ERROR", "AudMix", "DSP underrun on mixer {slot}"),
    (4, "ERROR", "Http", "Request from {ip} rejected: bad credentials"),
    (3, "ERROR", "VidSw", "Route request rejected: VM{vm} output {o} locked"),
    (2, "ERROR", "Scaler", "Scaler {o} lost lock"),
    (2, "ERROR", "Hdcp", "HDCP authentication failed on input {i}"),
    (0.6, "ERROR", "Config", "Invalid value {n} for 'edid_mode', using default"),
    (0.2, "ERROR", "Config", "Checksum mismatch in cfg block {slot}"),
    # Board chatter and the occasional health event, a few of each per switcher.
    (0.5, "INFO", "BcpuMgr", "BCPU{b}: Fully operational"),
    (0.3, "INFO", "BcpuMgr", "BCPU{b}: Board detected"),
    (0.15, "WARN", "BcpuMgr", "BCPU{b}: Status fetch failed (timeout {ms} ms)"),
    (0.1, "ERROR", "BcpuMgr", "Board RX check failed on BCPU{b}, status: 0x{hx}"),
    (0.3, "WARN", "BcpuI2c", "I2C read from BCPU{b} addr 0x{hx} failed (attempt #{a}/3)"),
    (0.5, "INFO", "EdidMgr", "EDID cleared on port {p} (BCPU{b})"),
    (0.3, "WARN", "EdidMgr", "Output {o} failed to get EDID from sink"),
    (0.15, "WARN", "CfgVar", "cfgvar read failed: BCPU{b} port {p} timeout"),
    (0.1, "WARN", "CfgVar", "cfgvar write  failed for BCPU{b} port {p}"),
    (0.1, "WARN", "Hdmi", "Unable to parse VIC {n} on port {p}"),
    (0.1, "WARN", "Icsp", "NULL transport quality report from {ip}"),
    (0.3, "WARN", "Icsp", "PING TIMEOUT to master {ip}"),
    (0.15, "ERROR", "Icsp", "Stack/Error: Failed to send packet to {ip}"),
    (0.05, "ERROR", "Icsp", "Stack/Error: Failed to open socket {n}"),
    (0.1, "WARN", "SysMgr", "Audio DSP subsystem in suspended state"),
    (0.1, "INFO", "Ntp", "System time adjusted by {adj} seconds"),
    (0.15, "INFO", "IcsDev", "System 1 Online (master {ip})"),
    (0.15, "WARN", "IcsDev", "Device 5002:1:1 Offline"),
    # Near misses: I2C text from a module without i2c in its name (an other warning); no
    # slot alarm, a capital V, a reset reason without reason, NULL not in front (plain).
    (0.3, "WARN", "BcpuMgr", "I2C read from BCPU{b} addr 0x{hx} failed (attempt #{a}/3)"),
    (1, "INFO", "Power", "AC SLOT {slot} ok"),
    (0.3, "INFO", "BcpuMgr", "BCPU{b}: Audio Breakout Board V1.0.{a}"),
    (0.2, "INFO", "SysMgr", "Reset reason:"),
    (0.3, "INFO", "Icsp", "Transport quality NULL on {ip}"),
]
_BG_WEIGHTS = []
_acc = 0
for _w, *_ in BACKGROUND:
    _acc += _w
    _BG_WEIGHTS.append(_acc)


def background_event(r, sw):
    k = bisect.bisect_right(_BG_WEIGHTS, r.random() * _acc)
    _, level, module, template = BACKGROUND[min(k, len(BACKGROUND) - 1)]
    return level, module, template.format(**values(r, sw))


def plain_lines(r, date, start, end, n, pool):
    """n plain lines at strictly increasing times spread over [start, end]."""
    if n <= 0:
        return [], []
    span = end - start
    step = span // n
    rnd = r.random
    k = len(pool)
    times = [start + (i * span) // n + int(rnd() * step) for i in range(n)]
    prefix = date + "T"
    hms = _HMS
    ms3 = _MS3
    texts = [f"{prefix}{hms[t // 1000]}.{ms3[t % 1000]} {pool[int(rnd() * k)]}" for t in times]
    return times, texts


def render(f, sw, scale, pool):
    out = []
    for seg in f.segments:
        n_bg = max(0, round(seg.plain * BACKGROUND_RATIO) - seg.scripted)
        for _ in range(n_bg):
            seg.log(sw.rng.randint(seg.start, seg.fill_end), *background_event(sw.rng, sw))
        events = sorted(seg.lines, key=lambda e: e[0])
        times, texts = plain_lines(sw.plain_rng, seg.date, seg.start, seg.fill_end,
                                   round(seg.plain * scale), pool)
        j = 0
        for ms, text in events:
            k = bisect.bisect_right(times, ms)
            if k > j:
                out.extend(texts[j:k])
                j = k
            out.append(text)
        out.extend(texts[j:])
    body = f.newline.join(out) + f.newline + f.trailer
    data = body.encode("utf-8", "surrogateescape")
    if f.bom:
        data = b"\xef\xbb\xbf" + data
    return data, out


# ---------------------------------------------------------------------------------------
# Scripted incidents


def boot_sequence(s, t, sw, version, reason, boards_desc=None):
    """The lines a switcher writes while it starts: boot, reset reason, its boards."""
    s.log(t, "INFO", "Boot", f"MCPU {version} starting up")
    if reason is not None:
        s.log(t + 40, "INFO", "Boot", f"Reset reason: {reason}")
    s.log(t + 90, "INFO", "Boot", "Loading configuration from SD card")
    t += 500
    for b in sw.boards:
        s.log(t, "INFO", "BcpuMgr", f"BCPU{b}: Board detected")
        t += 150
    for b in sw.boards:
        s.log(t, "INFO", "BcpuMgr", f"BCPU{b}: {sw.board_version(b, boards_desc)}")
        t += 120
    s.log(t, "INFO", "BcpuMgr", "CENTER: Center Board v1.4.0.2")
    t += 8000
    for b in sw.boards:
        s.log(t, "INFO", "BcpuMgr", f"BCPU{b}: Fully operational")
        t += 200
    s.log(t + 2000, "INFO", "IcsDev", f"System 1 Online (master {sw.master_ip})")
    return t + 2000


def board_fault_cycle(s, t, b, reason, fails=1, module="BcpuMgr"):
    """A board fault, the recovery attempts, and the board coming back."""
    s.log(t, "ERROR", module, f"BCPU{b}: board fault condition, reason {reason}")
    s.log(t + 300, "WARN", module, f"BCPU{b}: Attempting fault recovery (reason={reason})")
    s.log(t + 900, "INFO", module, f"BCPU{b}: Rebooting board")
    s.log(t + 1200, "WARN", module, f"BCPU{b}: Board unavailable")
    t += 40_000
    for _ in range(fails):
        s.log(t, "ERROR", module, f"BCPU{b}: Failed to go Fully operational")
        s.log(t + 500, "INFO", module, f"BCPU{b}: Rebooting board")
        t += 30_000
    s.log(t, "INFO", module, f"BCPU{b}: Fully operational")
    return t


I2C_FORMS = {
    "error": ("ERROR", "BcpuI2c", "I2C error on BCPU{b} bus 2: arbitration lost"),
    "status": ("ERROR", "I2cMgr", "I2C status unsuccessful on BCPU{b} (0x{hx})"),
    "never": ("WARN", "I2CDRV", "I2C status never ready, BCPU{b}"),
    "nobcpu": ("ERROR", "BcpuI2c", "I2C error on bus 3: no ACK from mux"),
    "fail": ("WARN", "BcpuI2c", "I2C read from BCPU{b} addr 0x50 failed (attempt #{a}/3)"),
}


def i2c(s, ms, kind, b=0, a=1, hx="3f"):
    level, module, template = I2C_FORMS[kind]
    s.log(ms, level, module, template.format(b=b, a=a, hx=hx))


def i2c_burst(s, t, items):
    """items: (offset in ms, kind, board)."""
    for off, kind, b in items:
        i2c(s, t + off, kind, b)


def edid_series(s, r, t, bcpu, port, count, min_gap, max_gap):
    for _ in range(count):
        s.log(t, "INFO", "EdidMgr", f"EDID cleared on port {port} (BCPU{bcpu})")
        t += r.randint(min_gap, max_gap)
    return t


def telnet_open(s, t, ip):
    s.log(t, "INFO", "NetWrk", f"Telnet shell opened from {ip}")


def telnet_close(s, t):
    s.log(t, "INFO", "NetWrk", "Telnet shell closed")


def odd_lines(s, t):
    """Lines a reader must pass over, and valid lines of unusual shape."""
    d = s.date
    s.raw(t, "")
    s.raw(t, "==== DGX log opened ====")
    s.raw(t + 1, f"{s.stamp(t + 1)} WARNING Fan: Fan 2 speed low (1650 rpm)")
    s.raw(t + 2, f"{s.stamp(t + 2)} info  Http: GET /index.html 200")
    s.raw(t + 3, f"{s.stamp(t + 3)} Warn  Fan: lower-case level")
    s.raw(t + 4, f"{s.stamp(t + 4)}0 INFO  Http: four fraction digits")
    s.raw(t + 5, f"{s.stamp(t + 5)}INFO  Http: no blank after the time")
    s.raw(t + 6, f"{d[:4]}-02-30T10:00:00.000 ERROR Config: thirtieth of February")
    s.raw(t + 7, f"{d}T24:00:00.000 ERROR Config: hour twenty-four")
    s.raw(t + 8, f"{s.stamp(t + 8)} ERROR Audio DSP underrun: two words before the colon")
    s.raw(t + 9, f"{s.stamp(t + 9)} DEBUG Http: debug level")
    s.raw(t + 10, "    at bcpu_poll_task+0x1c4 (bcpu_mgr.c:812)")
    s.raw(t + 11, "    at i2c_xfer+0x88 (i2c_drv.c:233)")
    # Valid log lines of unusual shape.
    s.raw(t + 12, f"   {s.stamp(t + 12)}  INFO   SysMgr:   leading blanks and wide gaps")
    s.raw(t + 13, f"{s.stamp(t + 13)}\tWARN\tFan:\tFan 3 speed low (1700 rpm)")
    s.raw(t + 14, f"{s.stamp(t + 14)} INFO  VidSw : route table reloaded")
    s.raw(t + 15, f"{s.stamp(t + 15)} INFO  Dxlink:port:3 link quality 88%")
    s.raw(t + 16, f"{s.stamp(t + 16)} ERROR Audio:")


def near_misses(s, t, sw):
    """Texts one letter away from an event, which must not be read as that event."""
    b = sw.boards[1]
    s.log(t, "INFO", "SysMgr", "Reset reason:   ")
    s.log(t + 10, "WARN", "SysMgr", "Reset reason:")
    s.log(t + 20, "INFO", "BcpuMgr", f"BCPU{b}: Video Input Board V1.2.3.4")
    s.log(t + 30, "WARN", "BcpuMgr", f"I2C read from BCPU{b} addr 0x50 failed (attempt #2/3)")
    s.log(t + 40, "INFO", "Power", "AC SLOT 3 ok")
    s.log(t + 50, "INFO", "VidSw", "Board RX check passed on input 3")
    s.log(t + 60, "INFO", "SysMgr", "MCPU status: starting up services")
    s.log(t + 70, "INFO", "Ntp", "System time adjusted by -2 seconds")
    s.log(t + 80, "INFO", "NetWrk", "Telnet session opened from 10.0.0.9")
    s.log(t + 90, "INFO", "IcsDev", "System 1 going offline")


# ---------------------------------------------------------------------------------------
# Switchers


class Switcher:
    def __init__(self, index, name, seed, profile, day_offset):
        self.index = index
        self.name = name
        self.profile = profile
        self.rng = random.Random(seed * 1_000_003 + index)
        # Plain lines draw from their own stream, so that --scale changes nothing else.
        self.plain_rng = random.Random(seed * 1_000_033 + index)
        self.subnet = 10 + index
        self.master_ip = f"192.168.{self.subnet}.10"
        self.switcher_ip = f"192.168.{self.subnet}.20"
        self.collector_ip = f"192.168.{self.subnet}.50"
        self.serial = f"21{(4563012 + index * 7919) % 10_000_000:08d}"
        self.day_offset = day_offset
        if profile == "lobby":
            self.boards = list(range(1, 13))
        else:
            self.boards = list(range(1, 9))
        self.n_inputs = 16
        self.n_outputs = 16

    def day(self, base, k=0):
        d = datetime.date.fromisoformat(base) + datetime.timedelta(days=k + self.day_offset)
        return d.isoformat()

    def board_version(self, b, overrides=None):
        if overrides and b in overrides:
            return overrides[b]
        half = len(self.boards) // 2
        if b == self.boards[-1]:
            return "Audio Breakout Board V1.0.2"  # capital V: no version
        if b == self.boards[-2]:
            return "HDMI Output Board v2.0.1"
        if b <= half:
            return "Video Input Board v1.2.3.4"
        return "Video Output Board v1.2.3.5"


def studio_full(sw):
    """Synchronised after a presync boot, three sessions (armed reboot, AC power cycle,
    active), board fault cycles, an EDID storm, an unexplained and a reboot-related
    cascade, a Telnet log collection with the I2C noise it provokes, and a cascade right
    before the end of the last file."""
    r = sw.rng
    base = "2024-05-01"
    files = []

    f = LogFile("2070-01-01.log")
    s = f.segment("2070-01-01", at(0, 0, 3), at(0, 2, 10), plain=300)
    boot_sequence(s, at(0, 0, 3), sw, "3.0.8.12", "power-on reset")
    s.log(at(0, 2, 5), "INFO", "Ntp", "System time adjusted by 1441152000 seconds")
    files.append(f)

    f = LogFile(f"{sw.day(base, 0)}.log")
    s = f.segment(sw.day(base, 0), at(7, 59, 0), at(23, 59, 50), plain=3000)
    odd_lines(s, at(7, 59, 0))
    board_fault_cycle(s, at(10, 15, 2, 120), 4, 17, fails=1)
    board_fault_cycle(s, at(15, 40, 11, 5), 4, 23, fails=0)
    i2c_burst(s, at(11, 2, 0, 100), [(0, "fail", 6), (700, "fail", 6), (1500, "fail", 6)])
    s.log(at(11, 2, 0, 100) + 1500, "WARN", "BcpuI2c",
          "I2C read from BCPU6 addr 0x50 failed (attempt #3/3); I2C error on BCPU6")
    i2c(s, at(11, 2, 5, 0), "fail", 6)
    s.log(at(12, 0, 0), "INFO", "BcpuMgr", "Diagnostic dump BCPU3: " +
          "".join(f"{(i * 37) % 256:02x}" for i in range(8192)))
    near_misses(s, at(13, 30, 0), sw)
    files.append(f)

    f = LogFile(f"{sw.day(base, 1)}.log")
    s = f.segment(sw.day(base, 1), at(0, 0, 5), at(22, 15, 41), plain=3000, fill_end=at(22, 14, 0))
    edid_series(s, r, at(9, 0, 0, 250), 2, 3, 75, 3000, 7000)
    for k in range(6):
        s.log(at(9 + 2 * k, 12, 40), "WARN", "EdidMgr", "Output 7 failed to get EDID from sink")
    # Boards 1, 3, 5 and 6 within three seconds, with no reboot near: unexplained.
    i2c_burst(s, at(14, 22, 10, 100), [(0, "error", 1), (400, "error", 3), (1200, "status", 5),
                                       (2900, "never", 6), (3500, "error", 1)])
    # Boards 2, 4 and 7 right before the system arms its own reboot.
    i2c_burst(s, at(22, 14, 58, 100), [(0, "error", 2), (800, "status", 4), (2100, "error", 7)])
    s.log(at(22, 15, 1), "INFO", "SysMgr", "Arming reboot: NX reboot master requested by controller")
    s.log(at(22, 15, 2), "INFO", "SysMgr", "Reboot waiting for 3 BCPUs to shut down")
    s.log(at(22, 15, 22), "INFO", "SysMgr", "Reboot waiting for 1 BCPUs to shut down")
    s.log(at(22, 15, 40), "INFO", "SysMgr", "Reboot timer expired, resetting processor")
    files.append(f)

    f = LogFile(f"{sw.day(base, 1)}_1.log")
    s = f.segment(sw.day(base, 1), at(22, 16, 20), at(23, 59, 58), plain=1200)
    t = boot_sequence(s, at(22, 16, 20), sw, "3.0.8.12", "software reset",
                      {3: "Video Input Board v1.2.4.0"})
    s.log(t + 5000, "ERROR", "Config", "BCPU3: Video Input Board v1.2.4.0 config mismatch")
    s.log(t + 6000, "INFO", "EdidMgr", "BCPU4: Video Output Board v1.2.3.5 EDID cleared on port 2")
    files.append(f)

    f = LogFile(f"{sw.day(base, 2)}.log", newline="\r\n")
    s = f.segment(sw.day(base, 2), at(0, 0, 2), at(23, 59, 57), plain=3000)
    s.log(at(3, 0, 0), "INFO", "Ntp", "System time adjusted by 2 seconds")
    # A technician looks at the switcher over Telnet; the board queries make I2C noise.
    telnet_open(s, at(13, 5, 0), sw.collector_ip)
    i2c_burst(s, at(13, 5, 10), [(0, "error", 1), (300, "error", 2), (700, "status", 3)])
    telnet_close(s, at(13, 5, 40))
    files.append(f)

    # Power lost while a block was being written: zeros and half a line at the end.
    f = LogFile(f"{sw.day(base, 3)}.log",
                trailer="\x00" * 48 + bad(b"\xff\xd8\x9a 2024-05-04T18:42:1"))
    s = f.segment(sw.day(base, 3), at(0, 0, 1), at(18, 42, 13), plain=2500)
    s.log(at(18, 40, 0), "ERROR", "Power", "AC SLOT 2 empty")
    s.log(at(18, 41, 0), "ERROR", "Power", "Power roll-up alarm: AC SLOT 2 fault")
    s.log(at(18, 41, 30), "ERROR", "Power", "Power roll-up alarm active")
    s.log(at(18, 41, 45), "WARN", "Power", "AC SLOT2 fault")
    files.append(f)

    f = LogFile(f"{sw.day(base, 4)}.log")
    s = f.segment(sw.day(base, 4), at(7, 30, 10), at(23, 59, 50), plain=3000)
    boot_sequence(s, at(7, 30, 10), sw, "3.0.8.14", "power-on reset")
    s.log(at(7, 31, 0), "ERROR", "SdCard", "Partition 3 not found, using defaults")
    files.append(f)

    f = LogFile("messages.1.log")
    s = f.segment(sw.day(base, 5), at(0, 0, 3), at(11, 59, 59), plain=1500)
    files.append(f)

    f = LogFile("messages.log")
    s = f.segment(sw.day(base, 5), at(12, 0, 0), at(16, 41, 50), plain=1500,
                  fill_end=at(16, 39, 59))
    # The log collection: Telnet session, board queries with I2C noise, and once the shell
    # has closed, a last burst on three boards just before the copy of the logs is taken.
    telnet_open(s, at(16, 40, 0), sw.collector_ip)
    i2c_burst(s, at(16, 40, 5), [(0, "error", 1), (900, "status", 2), (1800, "error", 3),
                                 (2500, "never", 4), (25_000, "error", 2)])
    s.log(at(16, 40, 20), "INFO", "Http", f"GET /api/v1/logs from {sw.collector_ip} 200")
    telnet_close(s, at(16, 41, 30))
    i2c_burst(s, at(16, 41, 33, 200), [(0, "error", 1), (700, "error", 2), (1300, "status", 5)])
    s.log(at(16, 41, 50), "INFO", "Http", f"GET /api/v1/logs/archive from {sw.collector_ip} 200")
    files.append(f)

    return files, {"shell": "full", "master": "full", "localinf": "good", "logtail": True}


def studio_odd(sw):
    """Logs that begin mid-run (first session without boot), an unexpected reboot, a
    restart without reset reason, a byte-order mark, lone CR line ends, invalid UTF-8,
    a near storm, an interrupted Telnet session; a malformed port-label file."""
    r = sw.rng
    base = "2024-06-10"
    files = []

    f = LogFile(f"{sw.day(base, 0)}.log", bom=True)
    s = f.segment(sw.day(base, 0), at(6, 0, 0), at(23, 59, 59), plain=3000)
    s.log(at(6, 0, 0), "INFO", "SysMgr", "Log file opened")
    s.log(at(8, 10, 0), "ERROR", "BcpuMgr", "BCPU03: board fault condition, reason 5")
    s.log(at(8, 10, 1), "WARN", "BcpuMgr", "BCPU03: Attempting fault recovery (reason=5)")
    s.log(at(9, 45, 0), "ERROR", "BcpuMgr", "BCPU5: board fault condition detected")
    s.log(at(9, 45, 2), "WARN", "BcpuMgr", "BCPU5: Attempting fault recovery")
    s.log(at(9, 46, 0), "INFO", "BcpuMgr", "Fully operational")
    i2c_burst(s, at(10, 0, 0), [(0, "fail", 3), (2000, "fail", 3), (2500, "fail", 3),
                                (3000, "fail", 3)])
    s.log(at(10, 30, 0), "WARN", "BcpuMgr", "Status fetch failed for BCPU 5 (no reply)")
    edid_series(s, r, at(14, 0, 0), 1, 9, 40, 5000, 5000)
    s.log(at(15, 0, 0), "INFO", "Config", bad(b"Port label 'Caf\xe9 Nord' saved"))
    s.log(at(15, 0, 1), "WARN", "Config", bad(b"Input name '\xff\xfe' is not printable"))
    s.log(at(15, 0, 2), "INFO", "Config", bad(b"Output label 'B\xc3' truncated"))
    s.raw(at(15, 0, 3), bad(b"\x1b[0m\xc0\xaf garbled console echo \xed\xa0\x80"))
    files.append(f)

    f = LogFile(f"{sw.day(base, 1)}.log")
    s = f.segment(sw.day(base, 1), at(3, 12, 44), at(23, 59, 58), plain=2500)
    t = boot_sequence(s, at(3, 12, 44), sw, "3.0.8.12", "software reset")
    s.log(t + 1000, "ERROR", "SdCard", "SD card: Partition 2 not found")
    s.log(at(6, 0, 0), "ERROR", "Icsp", "Stack/Error: Failed to open connection to master")
    s.log(at(6, 0, 5), "ERROR", "Icsp", "Stack/Error: Failed to send keepalive")
    s.log(at(6, 0, 9), "WARN", "Icsp", "PING TIMEOUT")
    s.log(at(6, 1, 0), "WARN", "Icsp", "NULL transport quality from master")
    s.log(at(7, 0, 0), "WARN", "Hdmi", "Unable to parse VIC on port 12")
    s.log(at(7, 5, 0), "WARN", "CfgVar", "cfgvar write failed: BCPU2 port 7")
    s.log(at(7, 6, 0), "WARN", "SysMgr", "Video scaler subsystem in suspended state")
    s.log(at(7, 7, 0), "ERROR", "BcpuMgr", "Board RX check failed, BCPU6 status:0x1f")
    s.log(at(7, 8, 0), "WARN", "BcpuMgr", "BCPU6: Status fetch failed")
    s.log(at(7, 9, 0), "WARN", "IcsDev", "Device 5002:1:1 Offline")
    s.log(at(7, 9, 30), "INFO", "IcsDev", "System 1 Online")
    files.append(f)

    f = LogFile(f"{sw.day(base, 2)}.log", newline="\r")
    s = f.segment(sw.day(base, 2), at(0, 0, 1), at(23, 59, 59), plain=3000)
    s.log(at(11, 0, 0), "ERROR", "Power", "AC SLOT 1 fault: fan failure")
    s.log(at(11, 0, 5), "ERROR", "Power", "Power roll-up alarm")
    board_fault_cycle(s, at(16, 0, 0), 2, 9, fails=2)
    files.append(f)

    f = LogFile(f"{sw.day(base, 3)}.log")
    s = f.segment(sw.day(base, 3), at(5, 0, 0), at(23, 59, 59), plain=2500)
    boot_sequence(s, at(5, 0, 0), sw, "3.0.8.12", None)
    s.log(at(5, 0, 0, 60), "INFO", "Boot", "Reset reason:")
    files.append(f)

    f = LogFile("messages.log")
    s = f.segment(sw.day(base, 4), at(0, 0, 0), at(9, 30, 50), plain=2000, fill_end=at(9, 29, 0))
    # The collection's Telnet session was cut off: an open with no close.
    telnet_open(s, at(9, 30, 0), sw.collector_ip)
    i2c_burst(s, at(9, 30, 10), [(0, "error", 1), (1000, "error", 2), (2000, "status", 3)])
    s.log(at(9, 30, 50), "INFO", "Http", f"GET /api/v1/logs from {sw.collector_ip} 200")
    files.append(f)

    return files, {"shell": "odd", "master": "odd", "localinf": "malformed", "logtail": False}


def control_room(sw):
    """Two boots on the unsynchronised clock in one 2070 file (the clock starts again), an
    armed reboot there, a cascade and EDID clears before the clock is set, a Telnet close
    without open, then an AC power cycle."""
    r = sw.rng
    base = "2024-08-20"
    files = []

    f = LogFile("2070-01-01.log")
    s = f.segment("2070-01-01", at(0, 0, 2), at(0, 2, 40), plain=300)
    boot_sequence(s, at(0, 0, 2), sw, "3.0.8.10", "watchdog reset")
    edid_series(s, r, at(0, 0, 40), 5, 1, 12, 2000, 4000)
    # A cascade before the clock is set: its time is not real.
    i2c_burst(s, at(0, 1, 5), [(0, "error", 1), (500, "error", 2), (900, "never", 3)])
    s.log(at(0, 2, 30), "INFO", "SysMgr", "Arming reboot: firmware update to 3.0.8.12")
    s.log(at(0, 2, 33), "INFO", "SysMgr", "Reboot timer expired, resetting processor")
    s = f.segment("2070-01-01", at(0, 0, 2), at(0, 1, 50), plain=300)
    boot_sequence(s, at(0, 0, 2), sw, "3.0.8.12", None)
    s.log(at(0, 1, 45), "INFO", "Ntp", "System time adjusted by 1440000000 seconds")
    files.append(f)

    f = LogFile(f"{sw.day(base, 0)}.log")
    s = f.segment(sw.day(base, 0), at(9, 0, 0), at(23, 59, 59), plain=3000)
    odd_lines(s, at(9, 0, 1))
    # I2C noise, then a Telnet close whose open was not logged.
    i2c_burst(s, at(14, 58, 30), [(0, "error", 2), (1000, "error", 6), (3000, "status", 7)])
    telnet_close(s, at(15, 0, 0))
    board_fault_cycle(s, at(18, 0, 0), 7, 17, fails=0)
    files.append(f)

    f = LogFile(f"{sw.day(base, 1)}.log")
    s = f.segment(sw.day(base, 1), at(4, 0, 0), at(23, 59, 59), plain=3000)
    boot_sequence(s, at(4, 0, 0), sw, "3.0.8.12", "software reset")
    s.log(at(4, 10, 0), "ERROR", "Power", "AC SLOT 2 empty")
    files.append(f)

    f = LogFile(f"{sw.day(base, 2)}.log")
    s = f.segment(sw.day(base, 2), at(11, 20, 0), at(23, 59, 59), plain=3000)
    boot_sequence(s, at(11, 20, 0), sw, "3.0.8.12", "Power-On Reset")
    files.append(f)

    f = LogFile("messages.log")
    s = f.segment(sw.day(base, 3), at(0, 0, 0), at(17, 0, 0), plain=2500)
    near_misses(s, at(8, 0, 0), sw)
    s.log(at(9, 0, 0), "WARN", "Config", bad(b"Label for input 5 ('R\xe9gie') is not UTF-8"))
    files.append(f)

    return files, {"shell": "edge", "master": "full", "localinf": "good", "logtail": False}


def lobby(sw):
    """A switcher without boot lines and without side files: one session to the end of
    the logs, rotated messages logs that go back in time, twelve boards and a cascade on
    boards 10, 2, 3 and an unnumbered one."""
    base = "2024-09-02"
    files = []

    f = LogFile(f"{sw.day(base, 0)}.log")
    s = f.segment(sw.day(base, 0), at(0, 0, 0), at(23, 59, 59), plain=3000)
    odd_lines(s, at(0, 0, 1))
    files.append(f)

    # Rotation: messages.2.log is the oldest, messages.log the newest.
    f = LogFile("messages.2.log")
    s = f.segment(sw.day(base, 1), at(0, 0, 0), at(23, 59, 59), plain=3000)
    i2c_burst(s, at(12, 0, 0), [(0, "error", 10), (1500, "status", 2), (3000, "error", 3),
                                (4000, "nobcpu", 0)])
    files.append(f)

    f = LogFile("messages.1.log")
    s = f.segment(sw.day(base, 2), at(0, 0, 0), at(23, 59, 59), plain=3000)
    board_fault_cycle(s, at(20, 0, 0), 11, 4, fails=1)
    files.append(f)

    f = LogFile("messages.log")
    s = f.segment(sw.day(base, 3), at(0, 0, 0), at(23, 59, 59), plain=3000)
    near_misses(s, at(3, 0, 0), sw)
    files.append(f)

    return files, {"shell": None, "master": None, "localinf": None, "logtail": False}


PROFILES = [
    ("dgx-studio-a", studio_full),
    ("dgx-studio-b", studio_odd),
    ("dgx-control-room", control_room),
    ("dgx-lobby", lobby),
]


# ---------------------------------------------------------------------------------------
# Side files


def shell_output(sw, variant, r):
    lines = []
    add = lines.append
    model = "AMX DGX32-ENC Enova DGX 32 Digital Media Switcher"
    fw = "3.0.8.14" if variant == "full" else "3.0.8.12"

    add("DGX_SHELL> version")
    add(model)
    add(f"Serial: {sw.serial}")
    add(f"Application: {fw}")
    add("Bootloader: 1.0.4")
    if variant == "edge":
        # A switch command right after the version output still opens its grid.
        add("DGX_SHELL> switch 2")
        add("|   1  2  3  4")
        add("  1 | >< .  .  .")
        add("  2 | .  >< .  .")
    add("DGX_SHELL> show build")
    add("[build date] Apr 30 2024 14:12:09")
    add("DGX_SHELL> cfgvar show")
    add(f"master_ip_address[0] = {sw.master_ip}")
    add("mcpu_eth1_enabled=1")
    add("mcpu_eth1_dhcp_enabled=0")
    add(f"mcpu_eth1_ip_address={sw.switcher_ip}")
    add(f"mcpu_eth1_hostname={sw.name}")
    if variant == "full":
        add("shell_start_cmdstr[0]=reboot -i 3 5; reboot -i 7")
        add('shell_start_cmdstr[1]="reboot -i 12"')
        add("shell_start_cmdstr[2]=set edid_mode 2")
    elif variant == "odd":
        add("shell_start_cmdstr[0]=reboot -i 4")
    else:
        add("shell_start_cmdstr[0]=reboot -i 2, 6")

    add("DGX_SHELL> show power")
    if variant == "edge":
        add("Power: [6:Power System] OK")
    else:
        add("[6:Power System] " + ("Degraded" if variant == "odd" else "OK"))
    add("[Available System Power] 1600w")
    add("[Required System Power] 955W" if variant == "odd" else "[Required System Power] 955w")
    slots = [("OK", "478.5w", "12.1v"), ("Fault" if variant == "odd" else "OK", "0w", "0.0v"),
             ("Empty", None, None), ("Empty", None, None)]
    for k, (status, watts, volts) in enumerate(slots, start=1):
        add(f"[AC Power Slot {k}] {status}")
        if watts:
            add(f"[Output Power] {watts}")
            add(f"[Voltage] {volts}")
            add("[Model #] DGX-PS-800")
            add(f"[Serial #] PS1A{sw.index:02d}{4512 + k}")
    add("[DC Controller 1] OK")
    add("[Output Power] 955w")
    if variant == "edge":
        # The prompt that ends the power output is not examined further: no grid follows.
        add("DGX_SHELL> switch 1")
        add("|   1  2  3")
        add("  1 | .  >< .")
    else:
        add("[7:Fan System] OK")

    add("DGX_SHELL> show center")
    add("CENTER:")
    add("Reboots: " + ("FF" if variant == "odd" else "1A"))
    add("Power ON: 5")
    add("Hard MCLR: 0")
    add("Software: 1c")
    add("WDT: 0")
    add("I2c Reboots received: 3")

    add("DGX_SHELL> show channels")
    for port in range(1, sw.n_inputs + 1):
        b = sw.boards[(port - 1) // 4]
        sig = r.random()
        if port == 4:
            text = ""
        elif variant == "odd" and port == 6:
            text = "Video: 1920x1080 ARC Audio: PCM 2ch"
        elif sig < 0.3:
            text = "No Signal"
        else:
            text = f"Video: {r.choice(RESOLUTIONS)} Audio: PCM 2ch 48kHz"
        add(f"Input: {port}-1 (BCPU{b}) {text}".rstrip())
    for port in range(1, sw.n_outputs + 1):
        b = sw.boards[4 + (port - 1) // 4]
        text = "No Signal" if port % 5 == 0 else f"Video: {r.choice(RESOLUTIONS)}"
        add(f"Output: {port}-1 (BCPU{b}) {text}")

    add("DGX_SHELL> show vm")
    if variant == "odd":
        add("[vm 0] 'All' 64x64")
        add("[vm 1] 'Video Only' 64x64")
        add("[vm 2] 'Audio Only' 64x64")
    else:
        add("[vm 0] 'All' 16x16")
        add("[vm 1] 'Video' 16x16")
        add("[vm 2] 'Audio' 16x16")

    def grid(vm, outs, rows):
        add(f"DGX_SHELL> switch {vm}")
        add("|    " + "".join(f"{o:<4}" for o in outs).rstrip())
        add("|" + "-" * (4 * len(outs) + 4))
        for i in rows:
            cells = ["><" if (i + vm) % len(outs) == k else "." for k in range(len(outs))]
            add(f"{i:>3} | " + " ".join(f"{c:<3}" for c in cells).rstrip())

    grid(0, list(range(1, 17)), range(1, 17))
    grid(1, list(range(1, 17)), range(1, 9))
    if variant == "odd":
        # The grid of a 64x64 matrix printed in two blocks, and a second command for vm 1.
        grid(1, list(range(17, 33)), range(1, 9))
        grid(1, list(range(1, 17)), range(9, 17))
    grid(2, list(range(1, 17)), range(1, 17))

    if variant == "full":
        add("DGX_SHELL> log tail 3")
        d = sw.collection_day
        add(f"{d}T16:40:12.004 INFO  SysMgr: Uptime check: 33010 s, free memory 51200 kB")
        add(f"{d}T16:40:12.450 WARN  Thermal: Temperature high on BCPU2: 66 C")
        add(f"{d}T16:40:13.002 INFO  VidSw: Route VM0: input 3 -> output 9")
    if variant == "edge":
        # The capture was cut off inside the center-board statistics.
        add("DGX_SHELL> show center")
        add("CENTER:")
        add("Reboots: 2")
        add("Power ON: 1")
    else:
        add("DGX_SHELL> exit")
    return "\n".join(lines) + "\n"


def master_output(sw, variant):
    lines = []
    add = lines.append
    add("Welcome to NX-3200 v1.6.179 Copyright AMX LLC 2023")
    add(">show system")
    add("Local devices for system #1 (This System)")
    add(f"1 Name is {sw.name.upper()}-NX")
    add(">sd")
    add("Show Device")
    add("Local devices for system #1 (This System)")
    add("-" * 78)
    add("Device (ID)Model                (ID)Mfg              FWID   Version")

    def device(num, model_id, model, firmware, serial=None, address=None, parts=()):
        add(f"{num}  ({model_id:05d}){model:<22}(00001)AMX LLC          {model_id:05d}  {firmware}")
        if address:
            add(f"       Physical Address={address}")
        if serial is not None:
            add(f"       Serial='{serial}',Manufacture Date=2023-11-02")
        for pid, name, ver in parts:
            add(f"       ({pid:05d}){name:<22}(00001)  {pid:05d}  {ver}")

    device("00000", 337, "NX-3200", "v1.6.179", "2105AB01", "Resident",
           [(338, "NX-3200 Boot", "v1.6.110"), (339, "NX Kernel", "v3.10.0")])
    device("05001", 348, "NX-3200 Controller", "v1.6.179")
    device("05002", 471, "DGX32-ENC", "3.0.8.14", sw.serial, f"IP {sw.switcher_ip}",
           [(472, "DGX Link FW", "v1.2.5"), (473, "DGX Scalar FW", "V2.0.11"),
            (474, "DGX App", "3.0.8.14"), (475, "Unknown Part", "1.0")])
    for port in (1, 2, 3, 12):
        device(f"45{port:03d}", 533, "DXLink HDMI TX", "v1.7.54",
               "N/A" if port == 2 else f"2203TX{port:04d}", f"IP 192.168.{sw.subnet}.{100 + port}",
               [(534, "TX Kernel Image", "v3.10.0"), (535, "TX App Firmware", "v1.7.54"),
                (536, "TX Link Boot", "v1.0.3")])
    for port in (1, 2, 9):
        device(f"46{port:03d}", 540, "DXLink HDMI RX", "V1.7.54", f"2203RX{port:04d}",
               f"IP 192.168.{sw.subnet}.{150 + port}")
    if variant == "odd":
        # A ">sd" inside the open list moves the list's start; the device stays open.
        add(">sd")
    device("09001", 610, "Mojo Room Panel", "v2.1.0", "", "IP 192.168.1.99")
    device("33001", 0, "Virtual NetLinx", "v1.0.0")
    device("10001", 250, "MVP-5200i Touch Panel", "v2.104.3", "1911TP0007")
    add(">")
    add(">show log all")
    add("(0000012345) Interpreter started")
    return "\n".join(lines) + "\n"


LABELS_IN = ["Camera 1", "Camera 2", "Camera 3", "Lectern PC", "Bühne links", "Bühne rechts",
             "Blu-ray", "Satellite", "Guest HDMI", "Wall Plate A", "Wall Plate B", "Spare"]
LABELS_OUT = ["Projector Main", "Projector Side", "Confidence Monitor", "Recorder",
              "Stream Encoder", "Lobby Display", "Overflow Room", "Control Desk"]


def localinf(sw, variant):
    x = ['<?xml version="1.0" encoding="UTF-8"?>', "<!-- port labels -->", "<localinf>"]

    def entry(vname, labels, extra=()):
        x.append(f'  <entry vname="{vname}">')
        for k, label in enumerate(labels, start=1):
            x.append(f"    <port{k}>{label}</port{k}>")
        x.extend(extra)
        x.append("  </entry>")

    entry("VideoInName", [l.replace("&", "&amp;") for l in LABELS_IN],
          ["    <port13>   </port13>", "    <portA>not a port</portA>",
           "    <port14>Mic &amp; Line<sub>ignored</sub></port14>"])
    entry("VideoOutName", LABELS_OUT)
    entry("AudioInName", ["Lectern Mic", "Radio Mic 1", "Radio Mic 2"] + [""] * 2 + ["Ambient"])
    entry("AudioOutName", ["PA Left", "PA Right"])
    entry("ChannelName", ["should be skipped"])
    x.append("  <entry>")
    x.append("    <port1>no vname</port1>")
    x.append("  </entry>")
    x.append("</localinf>")
    text = "\n".join(x) + "\n"
    if variant == "malformed":
        # A copy that broke off: the root element is never closed.
        return text[: text.index('  <entry vname="AudioOutName">') + 20]
    return text + "SIZE_CHECK=00001723\n"


# ---------------------------------------------------------------------------------------
# Fleet


def switcher_names(n):
    names = []
    for i in range(n):
        if i < len(PROFILES):
            names.append((PROFILES[i][0], PROFILES[i][1], 0))
        else:
            name, fn = PROFILES[i % len(PROFILES)]
            names.append((f"dgx-site-{i + 1:02d}", fn, 45 * (i // len(PROFILES))))
    return names


def write_switcher(out_dir, index, name, profile, day_offset, seed, scale):
    sw = Switcher(index, name, seed, profile.__name__, day_offset)
    sw.collection_day = sw.day("2024-05-06")
    folder = os.path.join(out_dir, name)
    os.mkdir(folder)
    files, sides = profile(sw)
    pool = plain_pool(sw.rng, sw)
    total = 0
    last_lines = None
    for f in files:
        data, lines = render(f, sw, scale, pool)
        with open(os.path.join(folder, f.name), "wb") as fh:
            fh.write(data)
        total += len(data)
        if f.name == "messages.log":
            last_lines = lines
    side_rng = random.Random(seed * 7_919 + index)
    texts = {}
    if sides["shell"]:
        texts["DGX_SHELL_output.log"] = shell_output(sw, sides["shell"], side_rng)
    if sides["master"]:
        texts["MASTER_output.log"] = master_output(sw, sides["master"])
    if sides["localinf"]:
        texts["LOCALINF.XML"] = localinf(sw, sides["localinf"])
    if sides["logtail"] and last_lines:
        # The switcher's live tail of its current log, which the analysis leaves out.
        texts["ActiveLogtail.log"] = "\n".join(last_lines[-40:]) + "\n"
    for fname, text in texts.items():
        data = text.encode("utf-8")
        with open(os.path.join(folder, fname), "wb") as fh:
            fh.write(data)
        total += len(data)
    return total


def marker_text(args, state):
    with open(os.path.abspath(__file__), "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    return (f"{MARKER_TITLE}\n"
            f"generator-sha256: {digest}\n"
            f"switchers: {args.switchers}\n"
            f"scale: {format(args.scale, 'g')}\n"
            f"seed: {args.seed}\n"
            f"state: {state}\n")


def written_by_us(out_dir):
    try:
        with open(os.path.join(out_dir, MARKER_NAME), "r", encoding="utf-8") as fh:
            return fh.readline().rstrip("\n") == MARKER_TITLE
    except OSError:
        return False


def prepare(out_dir):
    if os.path.lexists(out_dir):
        if not os.path.isdir(out_dir) or os.path.islink(out_dir):
            raise SystemExit(f"error: {out_dir} exists and is not a folder")
        if written_by_us(out_dir):
            shutil.rmtree(out_dir)
        elif os.listdir(out_dir):
            raise SystemExit(f"error: {out_dir} is not empty and was not written by this "
                             f"generator (no {MARKER_NAME}); refusing to touch it")
    os.makedirs(out_dir, exist_ok=True)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Write a deterministic sample fleet of DGX switcher log collections.")
    parser.add_argument("out_dir", metavar="OUT_DIR")
    parser.add_argument("--switchers", type=int, default=4,
                        help="number of switcher folders (default 4)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="factor on the number of plain log lines (default 1)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    args = parser.parse_args(argv)
    if args.switchers < 1:
        parser.error("--switchers must be at least 1")
    if not args.scale >= 0:
        parser.error("--scale must not be negative")

    out_dir = args.out_dir.rstrip("/") or "/"
    prepare(out_dir)
    marker = os.path.join(out_dir, MARKER_NAME)
    with open(marker, "w", encoding="utf-8") as fh:
        fh.write(marker_text(args, "writing"))
    total = 0
    for index, (name, profile, offset) in enumerate(switcher_names(args.switchers)):
        total += write_switcher(out_dir, index, name, profile, offset, args.seed, args.scale)
    with open(marker, "w", encoding="utf-8") as fh:
        fh.write(marker_text(args, "complete"))
    print(f"wrote {args.switchers} switchers, {total} bytes, into {out_dir}")


if __name__ == "__main__":
    main()
