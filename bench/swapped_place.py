#!/usr/bin/env python3
"""Scans a place whose files are swapped for pipes while it is looked at, as a sync tool or a
user moving files can, and tells how many scans ended and how long each took.

  bench/swapped_place.py SCAN_TOOL [--scans 20] [--files 200] [--swapped 20] [--limit 60]

SCAN_TOOL is the Release tools/scan (scan --data DIR PLACE). A scan that hasn't ended within
the limit counts as one that never ends; it is killed, and its pipes are opened for writing so
nothing is left waiting.
"""

import argparse
import os
import subprocess
import tempfile
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scan_tool")
    parser.add_argument("--scans", type=int, default=20)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--swapped", type=int, default=20)
    parser.add_argument("--limit", type=float, default=60.0)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        place = os.path.join(work, "place")
        held = os.path.join(work, "held")
        os.makedirs(place)
        os.makedirs(held)
        # Tajima-sized files of no stitches: each is read and refused, which is all a look needs.
        for i in range(args.files):
            with open(os.path.join(place, f"d{i:04}.dst"), "wb") as f:
                f.write(b"LA:swapped\r" + b" " * 500)
        swaps = []
        for i in range(args.swapped):
            target = os.path.join(place, f"d{i:04}.dst")
            spare = os.path.join(held, f"file{i}")
            pipe = os.path.join(held, f"pipe{i}")
            os.link(target, spare)
            os.mkfifo(pipe)
            swaps.append((target, spare, pipe))

        stop = threading.Event()

        def swap():
            while not stop.is_set():
                for target, spare, pipe in swaps:
                    os.rename(pipe, target)
                    os.rename(target, pipe)
                    os.link(spare, target + ".new")
                    os.rename(target + ".new", target)

        swapper = threading.Thread(target=swap)
        swapper.start()

        def release_waiting():
            for _, _, pipe in swaps:
                try:
                    os.close(os.open(pipe, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass

        ended, times = 0, []
        for n in range(args.scans):
            data = os.path.join(work, f"data{n}")
            started = time.monotonic()
            scan = subprocess.Popen(
                [args.scan_tool, "--data", data, place],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                scan.wait(timeout=args.limit)
                ended += 1
                times.append(time.monotonic() - started)
            except subprocess.TimeoutExpired:
                scan.kill()
                release_waiting()
                scan.wait()
        stop.set()
        swapper.join()

    print(f"{ended} of {args.scans} scans ended within {args.limit:.0f} s")
    if times:
        times.sort()
        print(f"ended scans: median {times[len(times) // 2]:.3f} s, longest {times[-1]:.3f} s")


if __name__ == "__main__":
    main()
