#!/usr/bin/python3
"""Times two commands against each other in pairs, inside the benchmark's
sandbox: every pair runs both, one right after the other, each after the same
reset of the scratch state, and the order swaps from pair to pair. A pair is
two runs close in time, so that whatever else the machine does weighs on both
alike; many short pairs resolve a small difference better than a few long
rounds, in the same time.

Usage: pairs.py ROOT STATE PAIRS OUT_JSON LABEL COMMAND LABEL COMMAND

STATE is "clean" (no claim) or "claimed" (after a config, run by the reset
and not timed). COMMAND is split into words as a shell would split plain
words (no expansion). OUT_JSON gets, per pair, the wall-clock time and the CPU
time (user and system, the command and all the children it waited for) of
both commands, and the machine's one-minute load after the pair.
"""

import ctypes
import json
import os
import shlex
import shutil
import subprocess
import sys
import time

USER = "pilo-viewer"
BUS_NAME = "pilo.acme.Viewer"
# Pairs run first and thrown away: the caches of both commands filled.
WARMUP = 3
# syncfs(2), which the os module lacks: the file system of the scratch state
# only, as `sync -f` does.
LIBC = ctypes.CDLL(None, use_errno=True)


def artefacts(root):
    return [
        f"{root}/etc/dbus-1/system.d/Viewer-ondrel.conf",
        f"{root}/usr-local/share/dbus-1/interfaces/{BUS_NAME}.xml",
        f"{root}/usr-local/share/dbus-1/system-services/{BUS_NAME}.service",
        f"{root}/etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf",
        f"{root}/etc/systemd/system/sdkViewer-dbus.service",
    ]


def reset(root, state):
    """What `bench/run --reset STATE ROOT` does, without a shell per run."""
    for path in artefacts(root):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    shutil.rmtree(f"{root}/etc/systemd/system/sdkViewer-dbus.service.d", ignore_errors=True)
    if state == "claimed":
        status = subprocess.call([f"{root}/stage/config", f"{root}/manifests/viewer.json", USER])
        if status != 0:
            sys.exit(f"pairs.py: config for the claimed state failed with {status}")
    # Nothing of the reset is left for the file system to write out while
    # the next run is timed.
    fd = os.open(f"{root}/etc", os.O_RDONLY | os.O_DIRECTORY)
    try:
        if LIBC.syncfs(fd) != 0:
            sys.exit(f"pairs.py: syncfs: {os.strerror(ctypes.get_errno())}")
    finally:
        os.close(fd)


# Both commands read nothing from standard input and their output is not
# kept, as hyperfine has it: /dev/null for all three.
QUIET = [
    (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
    (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
    (os.POSIX_SPAWN_DUP2, 1, 2),
]


def timed(argv):
    """Wall-clock seconds and CPU seconds of one run of argv."""
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=QUIET)
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pairs.py: {shlex.join(argv)} ended with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return float(f.read().split()[0])


def main(argv):
    if len(argv) != 9:
        sys.exit(__doc__)
    root, state, count, out = argv[1], argv[2], int(argv[3]), argv[4]
    commands = [(argv[5], shlex.split(argv[6])), (argv[7], shlex.split(argv[8]))]
    if state not in ("clean", "claimed"):
        sys.exit("pairs.py: STATE is clean or claimed")
    # Only ever inside the benchmark's sandbox, whose /etc names the root.
    try:
        with open("/etc/ondrel-bench-root", encoding="utf-8") as f:
            inside = f.read().strip() == root
    except OSError:
        inside = False
    if not inside:
        sys.exit("pairs.py runs only inside the benchmark's sandbox")
    pairs = []
    for index in range(WARMUP + count):
        order = commands if index % 2 == 0 else commands[::-1]
        pair = {}
        for label, command in order:
            reset(root, state)
            wall, cpu = timed(command)
            pair[label] = {"wall": wall, "cpu": cpu}
        pair["load"] = load()
        if index >= WARMUP:
            pairs.append(pair)
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"labels": [commands[0][0], commands[1][0]], "pairs": pairs}, f)


if __name__ == "__main__":
    main(sys.argv)
