#!/usr/bin/python3
"""Makes the script that bench_floor (floor.c) replays, from one run of ondrel.

Usage: floor_script.py TRACE LINES SCRIPT [READS_SCRIPT]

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

READS_SCRIPT, when given, gets the same records and, in their places, every
file that the run read (a read record, at its first read) and every
directory that it listed (a list record, at its first getdents64), for a
floor that reads what the run read; the dynamic loader's reading of the
libraries is the program's start, not the run's reading, and is left out.
The trace then holds read and getdents64 too.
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
OPEN_READ = re.compile(r'^openat\(.*, (?P<flags>O_[A-Z_|]+)\) = (?P<fd>\d+)<(?P<path>[^>]*)>$')
READ = re.compile(r'^read\((?P<fd>\d+)<(?P<path>[^>]*)>, ')
LIST = re.compile(r'^getdents64\((?P<fd>\d+)<(?P<path>[^>]*)>, ')
LOADER_FILE = re.compile(r'^/etc/ld\.so\.cache$|\.so(\.\d+)*$')
SYMLINK = re.compile(r'^symlinkat\("(?P<target>[^"]*)", ' + PATH.format('dir') + r', "(?P<name>[^"]*)"\) = 0')


def write_script(path, records):
    with open(path, 'wb') as f:
        for record in records:
            for field in record:
                f.write(field + b'\0')


def split(directory, name):
    """The directory and the name of a call's path, as absolute paths."""
    path = name if directory is None else os.path.join(directory, name)
    return os.path.dirname(path) or '/', os.path.basename(path)


def reading_records(calls):
    """The read and list records of a trace, each with the index of its call."""
    opened = {}
    records = []
    for index, call in enumerate(calls):
        if m := OPEN_READ.match(call):
            flags = set(m['flags'].split('|'))
            if flags & {'O_PATH', 'O_CREAT', 'O_WRONLY', 'O_RDWR'} or LOADER_FILE.search(m['path']):
                opened.pop(m['fd'], None)
            else:
                opened[m['fd']] = (b'list' if 'O_DIRECTORY' in flags else b'read', m['path'])
        elif (m := READ.match(call)) or (m := LIST.match(call)):
            kind = b'read' if call.startswith('read(') else b'list'
            if opened.get(m['fd']) == (kind, m['path']):
                del opened[m['fd']]
                records.append((index, [kind, m['path'].encode()]))
    return records


def main(trace_path, lines_path, script_path, reads_path=None):
    with open(lines_path, 'rb') as f:
        lines = [line for line in f.read().split(b'\0')[:-1]]
    records = []
    written = {}
    children = 0
    with open(trace_path, encoding='utf-8', errors='replace') as f:
        calls = [line.rstrip('\n') for line in f]
    for index, call in enumerate(calls):
        if CHILD.match(call):
            if children >= len(lines):
                sys.exit(f'floor_script.py: more children in {trace_path} than lines in {lines_path}')
            records.append((index, [b'sh', lines[children]]))
            children += 1
        elif m := WRITE.match(call):
            written[m['path']] = written.get(m['path'], 0) + int(m['count'])
        elif m := OPEN_CREATE.match(call):
            directory, name = split(m['dir'], m['name'])
            written[os.path.join(directory, name)] = 0
            # The leftover's removal just before belongs to the write.
            if records and records[-1][1] == [b'unlink', directory.encode(), name.encode()]:
                records.pop()
        elif m := RENAME.match(call):
            from_dir, from_name = split(m['fromdir'], m['from'])
            to_dir, to_name = split(m['todir'], m['to'])
            count = written.pop(os.path.join(from_dir, from_name), 0)
            records.append((index, [b'write'] + [s.encode() for s in (from_dir, from_name, to_dir, to_name, str(count))]))
        elif m := UNLINK.match(call):
            directory, name = split(m['dir'], m['name'])
            kind = b'rmdir' if 'AT_REMOVEDIR' in m['flags'] else b'unlink'
            records.append((index, [kind, directory.encode(), name.encode()]))
        elif m := MKDIR.match(call):
            directory, name = split(m['dir'], m['name'])
            records.append((index, [b'mkdir', os.path.join(directory, name).encode()]))
        elif m := SYMLINK.match(call):
            directory, name = split(m['dir'], m['name'])
            records.append((index, [b'symlink', m['target'].encode(), directory.encode(), name.encode()]))
    if children != len(lines):
        sys.exit(f'floor_script.py: {children} children in {trace_path}, {len(lines)} lines in {lines_path}')
    write_script(script_path, [record for _, record in records])
    if reads_path is not None:
        # Each record stands at the call it was made of; sorted is stable.
        reading = reading_records(calls)
        merged = sorted(records + reading, key=lambda item: item[0])
        write_script(reads_path, [record for _, record in merged])
        with open(reads_path + '.kinds', 'w', encoding='utf-8') as f:
            f.write(kinds_text(reading) + '\n')
    print(kinds_text(records))


def kinds_text(records):
    """How many records of each kind, as KIND=COUNT words."""
    kinds = {}
    for _, record in records:
        kinds[record[0].decode()] = kinds.get(record[0].decode(), 0) + 1
    return ' '.join(f'{kind}={count}' for kind, count in sorted(kinds.items()))


if __name__ == '__main__':
    if len(sys.argv) not in (4, 5):
        sys.exit('usage: floor_script.py TRACE LINES SCRIPT [READS_SCRIPT]')
    main(*sys.argv[1:])
