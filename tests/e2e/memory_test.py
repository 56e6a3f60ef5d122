"""Peak memory of quorvane-cli runs: what a run keeps for its fleet summary, and what summary
mode keeps of the records it reads, must not grow with what the summary does not show.

Each case runs the program in a process of its own and reads that process's peak resident
size from the system (Linux only: the Windows program under Wine is a different process).
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timedelta
from pathlib import Path

CLI = os.environ.get("QUORVANE_CLI", str(Path(__file__).resolve().parents[2] / "build/bin/quorvane-cli"))
LINUX = sys.platform.startswith("linux") and not CLI.lower().endswith(".exe")

# Runs the command given after it and prints its exit status and its peak resident size in KiB.
PEAK = ("import resource, subprocess, sys\n"
        "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
        "sys.stderr.buffer.write(r.stderr)\n"
        "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")

MIB = 1024


def peak_kib(*args, threads=1):
    """Runs the program once; its peak resident size in KiB."""
    env = dict(os.environ, QUORVANE_THREADS=str(threads))
    r = subprocess.run([sys.executable, "-c", PEAK, CLI, *map(str, args)], env=env,
                       capture_output=True, text=True, timeout=600)
    status, peak = r.stdout.split()
    if status != "0":
        raise AssertionError(f"quorvane-cli {args} exited {status}: {r.stderr}")
    return int(peak)


def board_fault_log(path: Path, size: int):
    """A log of board faults that rotate over 16 boards, 440 ms apart: bursts fold only a few
    faults each, so the record's timeline is large (about half the log's size)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    t0 = datetime(2024, 5, 1)
    lines = ["2024-05-01T00:00:00.000 INFO  Boot: System boot, reset reason 1\n"]
    written, i = len(lines[0]), 0
    while written < size:
        t = t0 + timedelta(milliseconds=440 * i + 1000)
        line = (f"{t:%Y-%m-%dT%H:%M:%S}.{t.microsecond // 1000:03d} ERROR BcpuMgr: "
                f"BCPU{1 + i % 16}: board fault condition, reason {i % 7}\n")
        lines.append(line)
        written += len(line)
        i += 1
    path.write_text("".join(lines))


@unittest.skipUnless(LINUX, "peak memory is read for the Linux program only")
@unittest.skipIf(os.environ.get("QUORVANE_SANITIZED") == "1",
                 "a sanitizer build's peak memory is the sanitizer's (shadow memory, freed blocks "
                 "held back), not the program's")
class PeakMemory(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def test_run_keeps_only_what_the_summary_reads_of_each_record(self):
        # Each folder's record is about 3 MB, nearly all of it timeline, which the summary does
        # not show: four more folders must not add their records to the peak.
        source = self.root / "source"
        board_fault_log(source / "log.log", 6 << 20)
        fleets = {}
        for count in (2, 6):
            fleet = self.root / f"fleet{count}"
            for k in range(count):
                folder = fleet / f"dgx-{k}"
                folder.mkdir(parents=True)
                os.link(source / "log.log", folder / "2024-05-01.log")
            fleets[count] = fleet
        small = peak_kib("--no-browser", fleets[2])
        large = peak_kib("--no-browser", fleets[6])
        record = (fleets[6] / "dgx-0" / "analysis.json").stat().st_size
        self.assertGreater(record, 2 << 20)
        self.assertLess(large - small, 16 * MIB, f"2 folders: {small} KiB, 6 folders: {large} KiB")

    def test_summary_mode_passes_over_members_it_does_not_read(self):
        # 40 MB under a member nothing reads, in one of two records.
        fleet = self.root / "records"
        base = {"dir_name": "a", "sessions": {"count": 1, "unexpected_restarts": 0},
                "finding_counts": {"CRITICAL": 0, "HIGH": 1, "MODERATE": 0, "LOW": 0, "INFO": 0},
                "findings": [{"severity": "HIGH", "title": "t", "detail": "d", "extra": list(range(1000))}]}
        bulky = dict(base, unknown=[{"label": f"x{i}", "n": i, "v": [i, i + 1]} for i in range(900_000)])
        (fleet / "a").mkdir(parents=True)
        (fleet / "a" / "analysis.json").write_text(json.dumps(bulky))
        (fleet / "b").mkdir()
        (fleet / "b" / "analysis.json").write_text(json.dumps(dict(base, dir_name="b")))
        self.assertGreater((fleet / "a" / "analysis.json").stat().st_size, 40 << 20)
        peak = peak_kib("--summary", "--no-browser", fleet)
        self.assertLess(peak, 48 * MIB, f"peak {peak} KiB")
        page = (fleet / "summary.html").read_text(encoding="utf-8")
        self.assertIn("2 systems analyzed", page)

    def test_summary_of_many_findings_is_not_held_whole(self):
        # Every finding is shown, so the page grows with them; the run holds neither the page
        # nor the records' JSON whole.
        fleet = self.root / "records"
        for name, count in (("a", 600_000), ("b", 1)):
            findings = [{"severity": "LOW", "title": f"t{i % 1000}", "detail": "d"} for i in range(count)]
            record = {"dir_name": name, "sessions": {}, "finding_counts": {"LOW": count},
                      "findings": findings}
            (fleet / name).mkdir(parents=True)
            (fleet / name / "analysis.json").write_text(json.dumps(record))
        peak = peak_kib("--summary", "--no-browser", fleet)
        page = (fleet / "summary.html").stat().st_size
        self.assertGreater(page, 120 << 20)
        self.assertLess(peak * 1024, page * 0.6, f"peak {peak} KiB for a page of {page} bytes")


if __name__ == "__main__":
    unittest.main()
