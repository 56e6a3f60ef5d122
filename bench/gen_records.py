#!/usr/bin/env python3
"""Writes a fleet of stored analysis records for the summary benchmark.

    gen_records.py <folder> [--count N] [--seed S]

Each record sits in a folder of its own (<folder>/site-NNN/dgx-NNNNN/analysis.json) and has the
shape and size of the records a real run writes: identity, session counts with reboot times,
finding counts and findings, error totals, board health, the log period and a timeline of
about 80 entries, about 30 KB in all. One switcher in ten was collected twice (same serial,
another folder), so merging has work to do; findings share titles across switchers so common
issues have work to do. The same count and seed give the same files.
"""

import argparse
import json
import os
import random
from datetime import datetime, timedelta

SEVERITIES = ["CRITICAL", "HIGH", "MODERATE", "LOW", "INFO"]
TITLES = [
    ("CRITICAL", "Unexpected reboot at {ts}"),
    ("CRITICAL", "I2C cascade across BCPUs BCPU{b}, BCPU{c}"),
    ("HIGH", "BCPU{b}: {n} I2C failure events"),
    ("HIGH", "Power alarm events ({n} occurrences)"),
    ("MODERATE", "EDID fetch failures on {n} outputs"),
    ("MODERATE", "BCPU{b} stuck in fault/recovery loop ({n} faults)"),
    ("MODERATE", "Network ping timeouts ({n} events)"),
    ("LOW", "cfgvar read timeouts ({n} events) on ports 14, 5, 6"),
    ("INFO", "Log collection excluded {n} I2C errors"),
]
DETAIL = ("The MCPU stopped without a normal shutdown sequence (no 'Arming reboot' or subsystem "
          "suspension detected). Logs stopped abruptly and the next boot reported a reset.")


def iso(t):
    s = t.strftime("%Y-%m-%dT%H:%M:%S")
    return s + (".%06d" % t.microsecond if t.microsecond else "")


def record(rng, index, serial, folder):
    start = datetime(2024, 1, 1) + timedelta(days=rng.randrange(0, 300), seconds=rng.randrange(86400))
    end = start + timedelta(days=rng.randrange(1, 60), seconds=rng.randrange(86400))
    span = (end - start).total_seconds()
    reboots = sorted(start + timedelta(seconds=rng.uniform(0, span), microseconds=rng.randrange(1000) * 1000)
                     for _ in range(rng.choice([0, 0, 0, 1, 1, 2, 3, 5])))
    power_cycles = rng.choice([0, 0, 0, 1])
    findings = []
    for sev, title in rng.sample(TITLES, rng.randrange(3, len(TITLES))):
        findings.append({
            "severity": sev,
            "title": title.format(ts=iso(rng.choice(reboots or [start])).replace("T", " ")[:19],
                                  b=rng.randrange(1, 17), c=rng.randrange(1, 17), n=rng.randrange(1, 6)),
            "detail": DETAIL,
        })
    findings.sort(key=lambda f: SEVERITIES.index(f["severity"]))
    counts = {s: sum(f["severity"] == s for f in findings) for s in SEVERITIES}
    timeline = []
    t = start
    for i in range(rng.randrange(60, 100)):
        t += timedelta(seconds=rng.uniform(1, span / 90))
        b = rng.randrange(1, 17)
        timeline.append({
            "timestamp": iso(t),
            "label": "BCPU%02d Board Fault (reason %d)" % (b, rng.randrange(1, 9)),
            "severity": rng.choice(["critical", "high", "moderate", "low", "info"]),
            "category": "board_fault",
            "session_idx": rng.randrange(0, 4),
            "detail": "BCPU%02d: board fault condition, reason 5" % b,
            "source": ["%s.log" % t.strftime("%Y-%m-%d"), rng.randrange(1, 200000)],
        })
    health = {}
    for b in range(1, 17):
        health["BCPU%d" % b] = {
            "board_type": "Video Input Board" if b < 9 else "Video Output Board",
            "firmware_version": "1.2.%d.4" % rng.randrange(10),
            "i2c_failure_events": rng.randrange(5), "board_faults": rng.randrange(3),
            "recoveries": rng.randrange(3), "status_fetch_failures": rng.randrange(2),
            "rx_check_failures": rng.randrange(2), "unavailable_count": 0,
        }
    return {
        "dir_name": os.path.basename(folder),
        "hostname": "dgx-%05d" % (index // 2 if index % 10 == 1 else index),
        "serial": serial,
        "model": "AMX DGX32-ENC Enova DGX 32 Digital Media Switcher",
        "mcpu_version": "3.0.8.%d" % rng.randrange(20),
        "device_name": "DGX-%05d" % index if index % 3 else None,
        "sessions": {
            "count": len(reboots) + power_cycles + 1,
            "unexpected_restarts": len(reboots) + power_cycles,
            "controlled_reboots": rng.randrange(3),
            "power_cycles": power_cycles,
            "unexpected_reboot_timestamps": [{"ts": iso(r), "reason": "Unexpected reboot"} for r in reboots],
        },
        "finding_counts": counts,
        "findings": findings,
        "total_errors": rng.randrange(0, 100000),
        "total_warnings": rng.randrange(0, 10000),
        "bcpu_health": health,
        "log_period": {"earliest": iso(start), "latest": iso(end)},
        "time_filter": None,
        "timeline_events": timeline,
        "analysis_timestamp": iso(datetime(2025, 6, 1) + timedelta(seconds=index)),
        "report_path": os.path.join(os.path.abspath(folder), "analysis.html"),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for i in range(args.count):
        # One in ten folders is a second collection of the switcher before it.
        serial = "2104%06d" % (i - 1 if i % 10 == 1 else i)
        folder = os.path.join(args.folder, "site-%03d" % (i // 100), "dgx-%05d" % i)
        os.makedirs(folder, exist_ok=True)
        text = json.dumps(record(rng, i, serial, folder), indent=2)
        with open(os.path.join(folder, "analysis.json"), "w", encoding="ascii") as f:
            f.write(text)


if __name__ == "__main__":
    main()
