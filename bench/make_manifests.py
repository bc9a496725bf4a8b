#!/usr/bin/python3
"""Writes the manifests of the JSON benchmark: for every kind of bulk and
every size, OUT_DIR/KIND-SIZE.json, a valid manifest whose four values
(piloPackageConf.setup.appName and .vendor, resources.dbus.ownedNames[0].bus
and .activation) come after all the bulk, so that every lookup has to step
over it. A file holds as much bulk as fits in its size and never exceeds it
(unless a single item is larger): the tool refuses a manifest above 16 MiB,
so the largest file must stay within that. The files are the same on every
run (a fixed seed).

Usage: make_manifests.py OUT_DIR SIZE_NAME=BYTES...   e.g. 1KiB=1024
"""

import json
import os
import random
import sys

TAIL = ('"piloPackageConf": {"setup": {"appName": "Viewer", "vendor": "Acme"}},\n'
        ' "resources": {"dbus": {"ownedNames": [{"bus": "pilo.acme.Viewer", "activation": true}]}}}\n')

WORDS = ["viewer", "caf\u00e9", "\u65e5\u672c\u8a9e", "na\u00efve", "line\nbreak", 'say "hi"',
         "back\\slash", "tab\there", "\u00fcber", "emoji \U0001F600", "plain", "path/to/file"]


def string_item(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(1, 12))]
    text = " ".join(words)
    # Half of them with \u escapes, as other writers produce them.
    return json.dumps(text, ensure_ascii=rng.random() < 0.5)


def number_item(rng):
    pick = rng.random()
    if pick < 0.4:
        return str(rng.randint(-10**9, 10**9))
    if pick < 0.8:
        return repr(rng.uniform(-1e6, 1e6))
    return f"{rng.uniform(1, 10):.6f}e{rng.randint(-300, 300)}"


def nested_item(_rng):
    # Depth 400 (inside the root object and the bulk array, 402 in all, below
    # the limit of 512): arrays, with an object at every 20th level.
    opening, closing = [], []
    for level in range(400):
        if level % 20 == 19:
            opening.append('{"k":')
            closing.append("}")
        else:
            opening.append("[")
            closing.append("]")
    return "".join(opening) + "0" + "".join(reversed(closing))


def fill_array(rng, make, budget):
    # Items are drawn from a pool, which keeps the large files quick to make.
    pool = [(item, len(item.encode()) + 4) for item in (make(rng) for _ in range(4096))]
    items, used = [], 0
    while True:
        item, length = rng.choice(pool)
        if items and used + length > budget:
            break
        items.append(item)
        used += length
    return '{"bulk": [\n  ' + ",\n  ".join(items) + "\n ],\n "


def fill_members(rng, budget):
    # A wide root object: the bulk is its own members, each looked at by the
    # lookups of the root.
    members, used, n = [], 0, 0
    values = ["true", "null", "0", '"x"', "[]", "{}", '"some text"', "-1.5e3"]
    while True:
        member = f'"member{n:08d}": {rng.choice(values)}'
        if members and used + len(member) + 3 > budget:
            break
        members.append(member)
        used += len(member) + 3
        n += 1
    return "{" + ",\n ".join(members) + ",\n "


def manifest(kind, size):
    rng = random.Random(f"{kind}-{size}")
    budget = max(size - len(TAIL) - 16, 0)
    if kind == "strings":
        head = fill_array(rng, string_item, budget)
    elif kind == "numbers":
        head = fill_array(rng, number_item, budget)
    elif kind == "nested":
        head = fill_array(rng, nested_item, budget)
    else:
        head = fill_members(rng, budget)
    return head + TAIL


def main(argv):
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for item in argv[2:]:
        name, size = item.split("=")
        for kind in ("strings", "numbers", "nested", "wide"):
            path = os.path.join(out_dir, f"{kind}-{name}.json")
            text = manifest(kind, int(size))
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
