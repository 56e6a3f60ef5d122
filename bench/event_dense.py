#!/usr/bin/env python3
"""Writes one switcher folder dense in events: daily logs where about one line in six is an
event (I2C errors and failures, EDID misses, board faults and recoveries, assorted errors and
warnings), the rest ordinary INFO lines. Deterministic; the size is given in MB (10^6 bytes).

    bench/event_dense.py OUT_DIR [--mb 770] [--files 40] [--share 0.16]
"""
import argparse
import datetime
import os
import random


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out_dir")
    p.add_argument("--mb", type=float, default=770)
    p.add_argument("--files", type=int, default=40)
    p.add_argument("--share", type=float, default=0.16, help="share of event lines")
    a = p.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    r = random.Random(7)
    per_file = int(a.mb * 1e6 / a.files)
    start = datetime.datetime(2024, 3, 1)
    plain = [
        "INFO SysMgr: heartbeat {n} ok, queue depth {d}",
        "INFO RouteMgr: route {d} -> output {o} confirmed by BCPU{b}",
        "INFO NetWrk: keepalive from 10.0.{d}.{o} acknowledged",
        "INFO Audio: level meter update on input {o}: -{d} dB",
    ]
    # Weighted like a busy switcher's day: mostly warnings and errors the classifier keeps as
    # such, EDID misses and clears, link-quality errors; few I2C errors and board faults, so
    # cascades and fault loops stay what they are in the field (rare), not every second.
    events = [
        (30, "WARN RouteMgr: crosspoint {d} slow to settle on output {o}"),
        (25, "ERROR RouteMgr: crosspoint {d} refused by output {o}"),
        (15, "WARN Edid: failed to get EDID for Output {o}"),
        (8, "INFO Edid: BCPU{b}: EDID cleared on port {o}"),
        (12, "ERROR Tq: NULL link transport quality low on port {o}"),
        (5, "WARN NetWrk: PING TIMEOUT on 10.0.{d}.{o}"),
        (3, "WARN HalI2c: BCPU{b}: I2C read #{k}/3 failed"),
        (1, "ERROR Brd: BCPU{b}: board fault condition reason {k}"),
        (1, "INFO Brd: BCPU{b}: Fully operational"),
    ]
    event_texts = [t for _, t in events]
    event_weights = [w for w, _ in events]
    for f in range(a.files):
        day = start + datetime.timedelta(days=f)
        path = os.path.join(a.out_dir, day.strftime("%Y-%m-%d") + ".log")
        # Written aside and renamed into place, so a reader never sees half a file.
        with open(path + ".part", "w", newline="\n") as out:
            if f == 0:
                out.write(day.strftime("%Y-%m-%dT00:00:00.000") + " INFO Main: MCPU 2.4.1 starting up\n")
            written = 0
            ms = 0
            n = 0
            while written < per_file:
                ms += r.randint(5, 400)
                t = day + datetime.timedelta(milliseconds=ms)
                n += 1
                vals = dict(n=n, d=r.randint(1, 999), o=r.randint(1, 64), b=r.randint(1, 32),
                            k=r.randint(1, 3))
                text = (r.choices(event_texts, event_weights)[0] if r.random() < a.share
                        else r.choice(plain)).format(**vals)
                line = t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{t.microsecond // 1000:03d} " + text + "\n"
                out.write(line)
                written += len(line)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
