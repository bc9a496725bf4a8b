#!/usr/bin/env python3
"""The lifecycle benchmark's table, from the intervals that its cases log.

Each log line is "KIND WHAT START END" (seconds); a "begin OPERATION" line
opens an operation, whose own line is "apt OPERATION START END". Every
interval inside an operation counts for it. For each operation and bus the
table gives the median over the rounds of each part, with an interval for
the median from the order statistics of the rounds (about 95 per cent for 11
rounds and more).
"""

import math
import statistics
import sys
from collections import defaultdict

PARTS = [
    ("whole", "apt-get, the whole operation"),
    ("helper", "ondrel's part: the lifecycle helper (or what the scripts call)"),
    ("ondrel", "  ondrel's commands (remove, config)"),
    ("daemon-reload", "  systemctl daemon-reload"),
    ("reload-config", "  the bus's ReloadConfig"),
    ("units", "  units asked, stopped, restarted"),
    ("journal", "  the journal (synced, read)"),
    ("helper-rest", "  the rest of the helper"),
    ("rest", "the rest of apt's and dpkg's work"),
]
OPERATIONS = ["install", "upgrade-running", "remove", "purge"]


def rounds_of(path):
    rounds = defaultdict(list)
    current = None
    parts = None
    for line in open(path, encoding="utf-8"):
        kind, what, start, end = line.split()
        if kind == "begin":
            current, parts = what, defaultdict(float)
            continue
        if current is None:
            continue
        took = float(end) - float(start)
        if kind == "apt":
            parts["whole"] = took
            known = sum(parts[p] for p in ("ondrel", "daemon-reload", "reload-config", "units", "journal"))
            # Scripts without the helper: their part is what they call.
            if parts["helper"] == 0:
                parts["helper"] = known
            parts["rest"] = took - parts["helper"]
            parts["helper-rest"] = parts["helper"] - known
            rounds[current].append(parts)
            current = None
        elif kind == "lifecycle":
            parts["helper"] += took
        elif kind == "ondrel":
            parts["ondrel"] += took
        elif kind == "systemctl":
            parts["daemon-reload" if what.endswith("daemon-reload") else "units"] += took
        elif kind == "journalctl":
            parts["journal"] += took
        elif kind == "busctl":
            if "ReloadConfig" in what:
                parts["reload-config"] += took
    return rounds


def median_interval(values):
    """The median and the order statistics around it that hold it with about
    95 per cent, for a sample of n."""
    values = sorted(values)
    n = len(values)
    k = max(0, int(math.floor(n / 2 - 0.98 * math.sqrt(n))))
    return statistics.median(values), values[k], values[n - 1 - k]


def main(paths):
    logs = {path.rsplit("/", 1)[-1].removesuffix(".log"): rounds_of(path) for path in paths}
    buses = list(logs)
    print("| operation | part | " + " | ".join(f"{bus} (ms)" for bus in buses) + " |")
    print("|---|---|" + "---|" * len(buses))
    for operation in OPERATIONS:
        for key, label in PARTS:
            cells = []
            for bus in buses:
                samples = [r[key] * 1000 for r in logs[bus].get(operation, [])]
                if not samples:
                    cells.append("-")
                    continue
                mid, low, high = median_interval(samples)
                cells.append(f"{mid:.0f} ({low:.0f}-{high:.0f})")
            print(f"| {operation} | {label} | " + " | ".join(cells) + " |")
    counts = ", ".join(f"{bus}: {len(logs[bus].get('install', []))} rounds" for bus in buses)
    print(f"\nMedian (interval of the median), milliseconds; {counts}.")


if __name__ == "__main__":
    main(sys.argv[1:])
