#!/usr/bin/python3
"""The receiving end of /dev/log for the benchmark's sandbox: a datagram
socket at PATH that takes every message the real logger sends and throws it
away, as a system log's reader would take it off the socket. On SIGTERM it
writes how many messages it took to COUNT_FILE, so that bench/run can tell
that the runs' logger calls really were delivered.

Usage: log_sink.py PATH COUNT_FILE
"""

import os
import signal
import socket
import sys


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    path, count_file = argv[1], argv[2]
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    sink = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sink.bind(path)
    # logger runs as root here, but nothing else about the socket matters.
    os.chmod(path, 0o666)
    received = 0

    def stop(_signal, _frame):
        with open(count_file, "w", encoding="ascii") as f:
            f.write(f"{received}\n")
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    while True:
        sink.recv(65536)
        received += 1


if __name__ == "__main__":
    main(sys.argv)
