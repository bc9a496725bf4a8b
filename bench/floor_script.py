#!/usr/bin/python3
"""Makes the script that bench_floor (floor.c) replays, from one run of ondrel.

Usage: floor_script.py TRACE LINES SCRIPT

TRACE is `strace -y -qq -e signal=none` of the tool alone (no -f), with the
calls that start children and change files; LINES holds the command line of
every `sh -c` child of the same run (the sh shim's record, NUL-terminated
fields), in the order they started. SCRIPT gets, in the order of the run:
every child, and every change of a file that succeeded, as bench_floor's
records. An atomic write (the temporary's creation, its bytes, its rename)
becomes one write record, which bench_floor carries out with the flushes
that make it durable: the file (bytes and mode) before the rename, the
directory after it. The removal of a leftover temporary just before its
creation is part of that record. Calls that failed changed nothing and are
left out.
"""

import os
import re
import sys

PATH = r'(?:AT_FDCWD(?:<[^>]*>)?|\d+<(?P<{0}>[^>]*)>)'
# A clone with CLONE_THREAD would make a thread of the tool, no child.
CHILD = re.compile(r'^(clone3|clone|vfork)\((?!.*CLONE_THREAD).*\) = \d+')
WRITE = re.compile(r'^write\(\d+<(?P<path>[^>]*)>, .*, \d+\) = (?P<count>\d+)')
OPEN_CREATE = re.compile(r'^openat\(' + PATH.format('dir') + r', "(?P<name>[^"]*)", [^)]*O_CREAT.*\) = \d+')
RENAME = re.compile(r'^renameat2?\(' + PATH.format('fromdir') + r', "(?P<from>[^"]*)", ' + PATH.format('todir') +
                    r', "(?P<to>[^"]*)".*\) = 0')
UNLINK = re.compile(r'^unlinkat\(' + PATH.format('dir') + r', "(?P<name>[^"]*)", (?P<flags>[A-Z_0-9]+)\) = 0')
MKDIR = re.compile(r'^mkdirat\(' + PATH.format('dir') + r', "(?P<name>[^"]*)", \d+\) = 0')
SYMLINK = re.compile(r'^symlinkat\("(?P<target>[^"]*)", ' + PATH.format('dir') + r', "(?P<name>[^"]*)"\) = 0')


def split(directory, name):
    """The directory and the name of a call's path, as absolute paths."""
    path = name if directory is None else os.path.join(directory, name)
    return os.path.dirname(path) or '/', os.path.basename(path)


def main(trace_path, lines_path, script_path):
    with open(lines_path, 'rb') as f:
        lines = [line for line in f.read().split(b'\0')[:-1]]
    records = []
    written = {}
    children = 0
    with open(trace_path, encoding='utf-8', errors='replace') as f:
        calls = [line.rstrip('\n') for line in f]
    for call in calls:
        if CHILD.match(call):
            if children >= len(lines):
                sys.exit(f'floor_script.py: more children in {trace_path} than lines in {lines_path}')
            records.append([b'sh', lines[children]])
            children += 1
        elif m := WRITE.match(call):
            written[m['path']] = written.get(m['path'], 0) + int(m['count'])
        elif m := OPEN_CREATE.match(call):
            directory, name = split(m['dir'], m['name'])
            written[os.path.join(directory, name)] = 0
            # The leftover's removal just before belongs to the write.
            if records and records[-1][0] == b'unlink' and records[-1][1:] == [directory.encode(), name.encode()]:
                records.pop()
        elif m := RENAME.match(call):
            from_dir, from_name = split(m['fromdir'], m['from'])
            to_dir, to_name = split(m['todir'], m['to'])
            count = written.pop(os.path.join(from_dir, from_name), 0)
            records.append([b'write'] + [s.encode() for s in (from_dir, from_name, to_dir, to_name, str(count))])
        elif m := UNLINK.match(call):
            directory, name = split(m['dir'], m['name'])
            kind = b'rmdir' if 'AT_REMOVEDIR' in m['flags'] else b'unlink'
            records.append([kind, directory.encode(), name.encode()])
        elif m := MKDIR.match(call):
            directory, name = split(m['dir'], m['name'])
            records.append([b'mkdir', os.path.join(directory, name).encode()])
        elif m := SYMLINK.match(call):
            directory, name = split(m['dir'], m['name'])
            records.append([b'symlink', m['target'].encode(), directory.encode(), name.encode()])
    if children != len(lines):
        sys.exit(f'floor_script.py: {children} children in {trace_path}, {len(lines)} lines in {lines_path}')
    with open(script_path, 'wb') as f:
        for record in records:
            for field in record:
                f.write(field + b'\0')
    kinds = {}
    for record in records:
        kinds[record[0].decode()] = kinds.get(record[0].decode(), 0) + 1
    print(' '.join(f'{kind}={count}' for kind, count in sorted(kinds.items())))


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit('usage: floor_script.py TRACE LINES SCRIPT')
    main(*sys.argv[1:])
