#!/usr/bin/python3
"""The same work as bench_json_driver, done with Python's json module: read
the file, decode it as UTF-8, parse it and look up the four values; and the
same on bytes read beforehand. Command line and output: json_driver.hpp."""

import json
import os
import sys
import time


def right(data):
    root = json.loads(data.decode("utf-8"))
    setup = root["piloPackageConf"]["setup"]
    first = root["resources"]["dbus"]["ownedNames"][0]
    return (setup["appName"] == "Viewer" and setup["vendor"] == "Acme"
            and first["bus"] == "pilo.acme.Viewer" and first["activation"] is True)


def read_file(path):
    os.stat(path)
    with open(path, "rb") as f:
        return f.read()


def summary(times):
    times = sorted(times)
    return times[len(times) // 2], times[0]


def main(argv):
    if argv[1:] == ["--idle"]:
        return 0
    if len(argv) not in (2, 3, 4):
        print("usage: json_driver.py FILE [SECONDS [RUNS]] | --idle", file=sys.stderr)
        return 2
    path = argv[1]
    if len(argv) == 2:
        return 0 if right(read_file(path)) else 1
    data = read_file(path)
    minimum = float(argv[2])
    runs = max(int(argv[3]) if len(argv) == 4 else 3, 1)
    whole_times, text_times, spent = [], [], 0.0
    while len(whole_times) < runs or spent < minimum:
        start = time.perf_counter()
        whole_right = right(read_file(path))
        middle = time.perf_counter()
        text_right = right(data)
        end = time.perf_counter()
        if not (whole_right and text_right):
            print(f"json_driver.py: wrong values from {path}", file=sys.stderr)
            return 1
        whole_times.append(middle - start)
        text_times.append(end - middle)
        spent += end - start
    whole, text = summary(whole_times), summary(text_times)
    print(f"{len(whole_times)} {whole[0]:.9g} {whole[1]:.9g} {text[0]:.9g} {text[1]:.9g}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
