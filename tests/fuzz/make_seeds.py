#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/corpus/<target>/.

The seeds come from a small sample fleet written by tools/gen_sample_fleet.py and from the
device fixtures of the tests, plus a few inputs made here for the edges the tests name. The
output is the same on every run apart from the records' analysis times; run it again after
changing the generator. Regression inputs found
by fuzzing (regression-*) are kept as they are.
"""

import json
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CORPUS = HERE / "corpus"
FIXTURES = ROOT / "tests" / "fixtures" / "device"


def put(target: str, name: str, data) -> None:
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def clear(target: str) -> None:
    folder = CORPUS / target
    if folder.is_dir():
        for f in folder.iterdir():
            if not f.name.startswith("regression-"):
                f.unlink()


def sample_fleet(out: Path) -> Path:
    subprocess.run([sys.executable, str(ROOT / "tools" / "gen_sample_fleet.py"), str(out),
                    "--switchers", "4", "--scale", "0.05", "--seed", "3"],
                   check=True, stdout=subprocess.DEVNULL)
    return out


def main() -> None:
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as tmp:
        fleet = sample_fleet(Path(tmp) / "fleet")
        folders = sorted(p for p in fleet.iterdir() if p.is_dir())
        logs = sorted(f for d in folders for f in d.glob("*.log")
                      if f.name not in ("DGX_SHELL_output.log", "MASTER_output.log"))
        lines = [l for f in logs for l in f.read_bytes().splitlines(keepends=True)]

        # One line each: one of every message shape the generator writes, by its first words.
        clear("log_line")
        seen = {}
        for line in lines:
            key = b" ".join(line.split()[1:4])[:40]
            seen.setdefault(key, line)
        picked = sorted(seen.values())
        for i, line in enumerate(picked[:150]):
            put("log_line", f"line-{i:03d}", line)
        for i, extra in enumerate([b"  2026-01-15T08:00:00.123\tWARN\tMod : text\r\n",
                                   b"2026-01-15T08:00:00.123 INFO ::msg",
                                   b"2024-02-29T23:59:59.999 ERROR a:b:c: d",
                                   b"\xef\xbb\xbf2026-01-15T08:00:00.123 INFO M: bom",
                                   b"2023-02-29T00:00:00.000 INFO M: no such day",
                                   b"2026-01-15T08:00:00.1234 INFO M: four digits"]):
            put("log_line", f"edge-{i}", extra)

        # Runs of consecutive lines, so that the collection filter sees Telnet sessions.
        clear("classify")
        for i, f in enumerate(logs):
            data = f.read_bytes().splitlines(keepends=True)
            for k in range(2):
                start = rng.randrange(max(1, len(data) - 40))
                put("classify", f"{f.parent.name}-{f.stem}-{k}", b"".join(data[start:start + 40]))
        telnet = [l for l in lines if b"Telnet" in l or b"I2C" in l]
        put("classify", "telnet-and-i2c", b"".join(sorted(telnet)[:60]))

        for target, name in (("shell_output", "DGX_SHELL_output.log"),
                             ("master_output", "MASTER_output.log"),
                             ("port_labels", "LOCALINF.XML")):
            clear(target)
            for d in folders:
                if (d / name).exists():
                    put(target, d.name, (d / name).read_bytes())
            put(target, "fixture", (FIXTURES / "full_capture" / name).read_bytes())
        entry = '<entry vname="VideoInName"><port1>Lectern</port1></entry>'
        for i, doc in enumerate([
                f"<localinf>{entry}</localinf>SIZE=1 </localinf",
                f"<!-- </localinf> --><localinf>{entry}</localinf >",
                f'<ns:localinf xmlns:ns="u">{entry}</ns:localinf>x',
                f"<localinf>{entry}<d><n><n></n></n></d></localinf>\r\n",
                f'<?xml version="1.0"?><!DOCTYPE localinf [<!ENTITY a "b">]><localinf>{entry}</localinf>']):
            put("port_labels", f"edge-{i}", doc)

        clear("line_reader")
        for i, f in enumerate(logs[:12]):
            data = f.read_bytes()[:3000]
            # Block size, then the longest line: most seeds cut nothing, some cut every line.
            put("line_reader", f"log-{i:02d}",
                bytes([rng.randrange(64), 255 if i % 3 else rng.randrange(8, 64)]) + data)
        put("line_reader", "line-ends",
            b"\x03\xff" b"a\r\nb\rc\n\r\r\n\n\xc3\xa9\xe2\x82\r\xf0\x9f\x98\n\xed\xa0\x80\xff z\r")
        # The log text reader takes the same layout: block size, longest line, the file.
        clear("log_text")
        for seed in sorted((CORPUS / "line_reader").iterdir()):
            put("log_text", seed.name, seed.read_bytes())

        # Records as the command line writes them, and a few that only parse.
        clear("record")
        run = subprocess.run([str(ROOT / "build" / "bin" / "quorvane-cli"), "--no-browser", str(fleet)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if run.returncode == 0:
            for d in folders:
                if (d / "analysis.json").exists():
                    put("record", d.name, (d / "analysis.json").read_bytes()[:6000])
        for i, text in enumerate(['{"a": 1, "b": 2, "a": 3}', '[1, -2, 3.5e10, true, null, "\\u00e9"]',
                                  '{"n": "\\ud83d\\ude00"}', '\ufeff{"n": 1}', '{"k": {"x": [{}]}}']):
            put("record", f"edge-{i}", text)

        clear("time_reader")
        for i, text in enumerate(["2026-01-15", "2026-01-15T08:00:00", "2026-01-15 08:00",
                                  "2026-01-15T08", "2026-01-15T08:00:00.123456", "2024-02-29T23:59:59.9",
                                  "2026-13-01", "0001-01-01T00:00:00", "9999-12-31T23:59:59.999999",
                                  "2026-01-15T08:00:00Z", ""]):
            put("time_reader", f"time-{i:02d}", text)

        clear("escapers")
        names = ["messages.log", "it's & co.log", 'inj\'"<!--<script>alert(6)<\\x>\n&amp;\u2028.log',
                 "</script><script>alert(1)</script>", "caf\u00e9 \U0001F600.log", "\\');alert(2);//"]
        for i, name in enumerate(names):
            put("escapers", f"name-{i}", name)
        put("escapers", "bad-bytes", b"a\xff\xfe\xe2\x80.log")


if __name__ == "__main__":
    main()
