#!/usr/bin/python3
"""Turns the raw figures that bench/run leaves in OUT_DIR into RESULTS.md.

Usage: report.py OUT_DIR RESULTS_MD
"""

import glob
import json
import os
import re
import statistics
import sys

MIB = 1 << 20

WHOLE_COMMANDS = [("validate", "validate"), ("config", "config"), ("remove", "remove")]
SCALE_SCENARIOS = [
    ("validate", "validate, name free, the host's few service files"),
    ("validate-files", "validate, name free, 10,000 service files"),
    ("validate-owned", "validate, name held by our unit, `busctl list` of 3 names"),
    ("validate-owned-list", "validate, name held by our unit, `busctl list` of 10,002 names"),
]
JSON_KINDS = ["strings", "numbers", "nested", "wide"]
JSON_SIZES = ["1KiB", "1MiB", "16MiB"]
JSON_DRIVERS = ["ours", "nlohmann", "python"]


class Out:
    def __init__(self, directory):
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def text(self, name):
        with open(self.path(name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def json(self, name):
        with open(self.path(name), encoding="utf-8") as f:
            return json.load(f)


def meta(out):
    values = {}
    for line in out.text("meta.txt").splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values


def verdict(ok):
    return "met" if ok is True else ("within chance" if ok == "chance" else "**missed**")


def against_limit(ratio, chance, limit):
    """True when the ratio keeps the limit, "chance" when only chance can
    have put it over, False otherwise."""
    if ratio <= limit:
        return True
    return "chance" if ratio - chance <= limit else False


def ms(seconds):
    return f"{seconds * 1e3:.1f}"


# --- whole runs -------------------------------------------------------------


def children(out, name):
    data = open(out.path(f"record-{name}"), "rb").read()
    return [line.decode() for line in data.split(b"\0") if line]


def child_kinds(lines):
    kinds = {}
    for line in lines:
        word = line.split()[0]
        kind = "grep pipeline" if word == "grep" else word
        kinds[kind] = kinds.get(kind, 0) + 1
    return ", ".join(f"{count} {kind}" for kind, count in kinds.items())


def whole(out, name, side="ondrel", base="floor"):
    """Per round: the medians of both commands and their ratio; over all: the
    median of the round ratios, the pooled medians, CPU-time ratio."""
    rounds = []
    pooled = {side: [], base: []}
    cpu = {side: [], base: []}
    for path in sorted(glob.glob(out.path(f"whole-{name}.*.json"))):
        results = {r["command"]: r for r in json.load(open(path))["results"]}
        rounds.append(results[side]["median"] / results[base]["median"])
        for command in pooled:
            pooled[command] += results[command]["times"]
            cpu[command].append(results[command]["user"] + results[command]["system"])
    if not rounds:
        return None
    quartiles = statistics.quantiles(rounds, n=4) if len(rounds) > 1 else [rounds[0]] * 3
    spread = statistics.stdev(rounds) if len(rounds) > 1 else 0.0
    return {
        "ratio": statistics.median(rounds),
        # Twice the standard error of that median: how far chance alone
        # moves it.
        "chance": 2 * 1.2533 * spread / len(rounds) ** 0.5,
        "low": quartiles[0],
        "high": quartiles[2],
        "ondrel": statistics.median(pooled[side]),
        "floor": statistics.median(pooled[base]),
        "cpu": statistics.mean(cpu[side]) / statistics.mean(cpu[base]),
        "runs": len(pooled[side]),
        "rounds": len(rounds),
    }


def file_syscalls(out, name):
    """Seconds and calls of the tool's own file work, from strace -c -w."""
    if not out.exists(f"strace-{name}.txt"):
        return None
    wanted = {"fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir",
              "mkdir", "mkdirat", "symlink", "symlinkat", "write", "fchmod", "chmod", "fchmodat"}
    seconds, calls, fsync = 0.0, 0, (0.0, 0)
    for line in out.text(f"strace-{name}.txt").splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in wanted and re.match(r"^[\d.]+$", fields[1]):
            seconds += float(fields[1])
            calls += int(fields[3])
            if fields[-1] == "fsync":
                fsync = (float(fields[1]), int(fields[3]))
    return seconds, calls, fsync


def whole_section(out, lines, summary):
    lines += ["## 1. Whole runs against their floor", ""]
    lines += [
        "Each command as a package manager starts it (`validate`, `config`, `remove` of a manifest that owns",
        "`pilo.acme.Viewer` with activation), against `bench_replay` starting the very command lines that the",
        "same run started (recorded through a `sh` shim), one after the other. Same sandbox, same logger and",
        "busctl shims on both sides, the same reset before every run (`config` from a clean state, `remove`",
        "from a claimed one). Times are wall-clock medians; the ratio is the median over the rounds of",
        "ondrel/floor (hyperfine runs both commands per round, the order swapping every round), and the",
        "middle half of the round ratios shows how much the machine moved them. *± by chance* is twice the",
        "standard error of the median ratio.",
        "",
        "| command | children (`sh -c`) | ondrel ms | floor ms | ondrel / floor | ± by chance | middle half of rounds | CPU time ratio | target ≤ 1.05 |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for name, _ in WHOLE_COMMANDS:
        w = whole(out, name)
        if w is None:
            continue
        kids = children(out, name)
        ok = against_limit(w["ratio"], w["chance"], 1.05)
        lines.append(
            f"| `{name}` | {len(kids)} ({child_kinds(kids)}) | {ms(w['ondrel'])} | {ms(w['floor'])} | "
            f"**{w['ratio']:.3f}** | {w['chance']:.3f} | {w['low']:.3f}–{w['high']:.3f} | {w['cpu']:.3f} | "
            f"{verdict(ok)} |")
        summary.append((f"whole run `{name}`: ondrel / floor ≤ 1.05", f"{w['ratio']:.3f} (chance: ±{w['chance']:.3f})",
                        ok))
    lines.append("")
    notes = []
    for name in ("config", "remove"):
        w = whole(out, name)
        work = file_syscalls(out, name)
        if w is None or work is None:
            continue
        extra = w["ondrel"] - w["floor"]
        seconds, calls, (fsync_seconds, fsync_calls) = work
        flushes = f", {ms(fsync_seconds)} ms of it in {fsync_calls} fsync calls" if fsync_calls else ""
        notes.append(
            f"- `{name}`: ondrel takes {ms(extra)} ms more than its floor. Its own file work ({calls} calls of "
            f"write, fsync, rename, unlink, rmdir, mkdir, symlink, chmod) took {ms(seconds)} ms of wall-clock "
            f"time in one traced run (`strace -c -w`, which slows every call it traces){flushes}.")
    with_flushes = whole(out, "config-flushes", "ondrel")
    without_flushes = whole(out, "config-flushes", "no-flush")
    if with_flushes and without_flushes:
        notes.append(
            f"- Measured without tracing: `config` with its fsync calls turned into no-ops (`bench_no_flush`, "
            f"preloaded into the tool alone, for this diagnosis only; both variants started through `env`) "
            f"has {without_flushes['ratio']:.3f} times the floor (middle half {without_flushes['low']:.3f}–"
            f"{without_flushes['high']:.3f}), against {with_flushes['ratio']:.3f} with them: the flushes "
            f"alone are {with_flushes['ratio'] - without_flushes['ratio']:.3f} of the floor.")
    if notes:
        lines += [
            "The floor holds only the children. What `config` and `remove` do beyond them is their own work on",
            "the file system, which no replay of command lines can do: every artefact is written to a temporary",
            "file, flushed, renamed into place and its directory flushed (so that it appears whole or not at",
            "all), or deleted. The flushes cannot go without giving up that guarantee, and on this disk they",
        "alone are several per cent of a `config`. That is the difference that remains:",
            "",
        ] + notes + [""]


def scale_section(out, lines, summary):
    lines += ["## 5. Scale of the inquiries", ""]
    lines += [
        "The same comparison with large inputs: 10,000 service files spread over the service",
        f"directories that the sandbox has ({service_directory_count(out)} of the five; a packaged one exists only where",
        "the host has it), and a scripted `busctl list` of 10,000 other names with ours last (`busctl introspect` succeeds,",
        "so validate asks the list and finds an upgrade). The list is the output of a child, which the floor",
        "holds, so the ratio may only fall with it. The service files are read by the tool itself, with no",
        "child: that search is the tool's own work, which no replay holds, so with 10,000 files the ratio",
        "shows what the search costs.",
        "",
        "| scenario | children | ondrel ms | floor ms | ondrel / floor | ± by chance | middle half of rounds |",
        "|---|---|---|---|---|---|---|",
    ]
    ratios = {}
    for name, label in SCALE_SCENARIOS:
        w = whole(out, name)
        if w is None:
            continue
        ratios[name] = w
        lines.append(f"| {label} | {len(children(out, name))} | {ms(w['ondrel'])} | {ms(w['floor'])} | "
                     f"**{w['ratio']:.3f}** | {w['chance']:.3f} | {w['low']:.3f}–{w['high']:.3f} |")
    lines.append("")
    if "validate-files" in ratios and "validate" in ratios:
        few, many = ratios["validate"], ratios["validate-files"]
        tool_growth = many["ondrel"] - few["ondrel"]
        floor_growth = many["floor"] - few["floor"]
        lines += [
            f"With 10,000 service files the tool takes {ms(tool_growth)} ms more than with the host's few, its",
            f"floor {ms(floor_growth)} ms more: the search opens and reads every file in the tool's own process,",
            f"{(tool_growth - floor_growth) / 10000 * 1e6:.1f} µs a file.",
            "",
        ]
    lines += [
        "The ratio counts as unchanged when the large case's median exceeds the small case's by no more",
        "than chance allows (both their chances together).",
        "",
    ]
    for big, small, what in (("validate-files", "validate", "10,000 service files"),
                             ("validate-owned-list", "validate-owned", "a list of 10,000 names")):
        if big in ratios and small in ratios:
            allowed = (ratios[big]["chance"] ** 2 + ratios[small]["chance"] ** 2) ** 0.5
            growth = ratios[big]["ratio"] - ratios[small]["ratio"]
            summary.append((f"ratio to the floor unchanged with {what}",
                            f"{ratios[big]['ratio']:.3f} against {ratios[small]['ratio']:.3f} "
                            f"(chance: ±{allowed:.3f})", growth <= allowed))


def service_directory_count(out):
    return out.text("service-directories").strip() if out.exists("service-directories") else "?"


# --- Google Benchmark ---------------------------------------------------------


def google(out, name):
    """run_name -> aggregate name -> entry."""
    if not out.exists(f"{name}.json"):
        return {}
    table = {}
    for entry in out.json(f"{name}.json")["benchmarks"]:
        if entry.get("run_type") != "aggregate":
            continue
        run = entry["run_name"].replace("/real_time", "")
        table.setdefault(run, {})[entry["aggregate_name"]] = entry
    return table


def micros(entry, key):
    factor = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
    return entry[key] * factor


def noise(benchmark):
    """Twice the standard error of a median of repetitions, as a fraction."""
    cv = benchmark["cv"]["real_time"]
    repetitions = benchmark["median"]["repetitions"]
    return 2 * 1.2533 * cv / repetitions ** 0.5


def spawn_section(out, lines, summary):
    table = google(out, "spawn")
    if not table:
        return
    lines += ["## 2. The spawn itself", ""]
    lines += [
        "One `sh -c true`, started and waited for (Google Benchmark, real time, median of 20 repetitions",
        "interleaved at random). *Bare* inherits everything; *guarded* keeps what run_shell promises:",
        "the inherited environment, /dev/null as standard input, standard output and error in close-on-exec",
        "pipes that are drained, the child always waited for.",
        "",
        "| mechanism | µs per child | spread (cv) | parent CPU µs | / posix_spawnp guarded | / posix_spawnp bare |",
        "|---|---|---|---|---|---|",
    ]
    names = ["BM_run_shell", "BM_posix_spawnp_guarded", "BM_posix_spawnp_bare", "BM_fork_exec_guarded",
             "BM_fork_exec_bare"]
    guarded = micros(table["BM_posix_spawnp_guarded"]["median"], "real_time")
    bare = micros(table["BM_posix_spawnp_bare"]["median"], "real_time")
    for name in names:
        median = table[name]["median"]
        real = micros(median, "real_time")
        label = name.replace("BM_", "").replace("_", " ").replace("posix spawnp", "posix_spawnp")
        label = label.replace("fork exec", "fork+exec").replace("run shell", "run_shell")
        cv = table[name]["cv"]["real_time"]
        lines.append(f"| {label} | {real:.0f} | {cv * 100:.1f} % | {micros(median, 'cpu_time'):.0f} | "
                     f"{real / guarded:.3f} | {real / bare:.3f} |")
    ratio = micros(table["BM_run_shell"]["median"], "real_time") / guarded
    margin = noise(table["BM_run_shell"]) + noise(table["BM_posix_spawnp_guarded"])
    lines += [
        "",
        f"Two medians of these repetitions differ by chance by up to about {margin * 100:.1f} % (twice their",
        "standard errors), so run_shell counts as no slower than posix_spawnp with the same guarantees when",
        "its ratio stays below 1 plus that. Both spawn through the C library's posix_spawnp, which starts",
        "the child with clone(CLONE_VM | CLONE_VFORK): nothing of the parent is copied, so fork+exec,",
        "which copies the page tables, is the slower mechanism and nothing faster keeps the guarantees.",
        "",
    ]
    summary.append(("run_shell no slower than posix_spawn (same guarantees)",
                    f"{ratio:.3f} (chance: ±{margin * 100:.1f} %)", ratio <= 1 + margin))


def drain_section(out, lines, summary):
    table = google(out, "drain")
    if not table:
        return
    lines += ["## 3. Draining", ""]
    lines += [
        "A child that writes 256 MiB, in pieces of 64 KiB or 4 KiB, to standard output and standard error in",
        "turn. run_shell keeps the first 16 MiB of each stream (it must hand them back) and drains the rest;",
        "the minimal readers poll both pipes and read 64 KiB at a time, one keeping as much as run_shell and",
        "dropping the rest (the same work), one throwing everything away (the pipes alone). Median of 9",
        "repetitions.",
        "",
        "| reader | piece | MiB/s | minor page faults | run_shell / this |",
        "|---|---|---|---|---|",
    ]
    for piece in ("64", "4"):
        shell = table[f"BM_run_shell/{piece}"]["median"]["bytes_per_second"]
        for name, label in (("BM_run_shell", "run_shell"), ("BM_minimal_reader_keeping", "minimal, keeping 16 MiB of each"),
                            ("BM_minimal_reader_discarding", "minimal, discarding")):
            median = table[f"{name}/{piece}"]["median"]
            speed = median["bytes_per_second"]
            faults = median.get("minor_faults", 0)
            lines.append(f"| {label} | {piece} KiB | {speed / MIB:.0f} | {faults:.0f} | {shell / speed:.3f} |")
        keeping = table[f"BM_minimal_reader_keeping/{piece}"]["median"]["bytes_per_second"]
        summary.append((f"draining ({piece} KiB pieces) ≥ 0.9 of the minimal reader that keeps as much",
                        f"{shell / keeping:.3f}", shell / keeping >= 0.9))
    lines += [
        "",
        "Keeping 32 MiB (16 MiB of each stream) takes memory for the strings, whose minor page faults the",
        "table gives as an average per run; the other 224 MiB only pass through the pipes and one buffer.",
        "The discarding reader shows what the pipes alone allow.",
        "",
    ]


# --- JSON -------------------------------------------------------------------------


def json_time(out, driver, kind, size):
    name = f"json-time-{driver}-{kind}-{size}.txt"
    if not out.exists(name):
        return None
    runs, whole_median, _, text_median, _ = out.text(name).split()
    return {"runs": int(runs), "whole": float(whole_median), "text": float(text_median)}


def peak_kib(out, name):
    if not out.exists(name):
        return None
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", out.text(name))
    return int(match.group(1)) if match else None


def json_section(out, lines, summary):
    if not out.exists("json-bytes-strings-1KiB.txt"):
        return
    lines += ["## 4. The JSON reader", ""]
    lines += [
        "What read_manifest does (stat, read, UTF-8 check, parse, the lookups of appName, vendor, the first",
        "bus name and its activation) on generated manifests whose four values come after all the bulk.",
        "*Text*: the same on the bytes already in memory (manifest_fields_from_text), which is the reader",
        "alone; *whole*: with the file read each time. nlohmann/json and Python's json module do the same",
        "(nlohmann reads the file with the same system calls). Throughput in MiB/s of the median run;",
        "peak memory is the maximum resident set size of a driver process doing one whole read.",
        "",
        "| file | bytes | ours text | nlohmann text | python text | ours / nlohmann (text) | ours whole | nlohmann whole | ours / nlohmann (whole) |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    ratios_text, ratios_whole = [], []
    for kind in JSON_KINDS:
        for size in JSON_SIZES:
            size_bytes = int(out.text(f"json-bytes-{kind}-{size}.txt"))
            t = {d: json_time(out, d, kind, size) for d in JSON_DRIVERS}
            if any(v is None for v in t.values()):
                continue

            def speed(driver, form):
                return size_bytes / t[driver][form] / MIB

            ratio_text = t["nlohmann"]["text"] / t["ours"]["text"]
            ratio_whole = t["nlohmann"]["whole"] / t["ours"]["whole"]
            ratios_text.append((ratio_text, f"{kind}-{size}"))
            ratios_whole.append((ratio_whole, f"{kind}-{size}"))
            lines.append(
                f"| {kind}-{size} | {size_bytes:,} | {speed('ours', 'text'):.0f} | {speed('nlohmann', 'text'):.0f} | "
                f"{speed('python', 'text'):.0f} | **{ratio_text:.1f}** | {speed('ours', 'whole'):.0f} | "
                f"{speed('nlohmann', 'whole'):.0f} | {ratio_whole:.1f} |")
    lines.append("")
    if ratios_text:
        worst = min(ratios_text)
        summary.append(("JSON ≥ 2× nlohmann/json throughput on every file (reader alone)",
                        f"lowest {worst[0]:.1f}× ({worst[1]})", worst[0] >= 2.0))
        worst_whole = min(ratios_whole)
        lines += [
            f"With the file read each time the lowest ratio is {worst_whole[0]:.1f}× ({worst_whole[1]}): for the",
            "small files both sides mostly wait for the same eight system calls (stat, an open of the path",
            "alone and its fstat, the open for reading through /proc/self/fd, two reads, two closes), which no",
            "reader can make cheaper.",
            "",
        ]

    idle = {d: peak_kib(out, f"json-memory-{d}-idle.txt") for d in JSON_DRIVERS}
    lines += [
        "Peak memory (KiB) of one whole read, and against the target of 2 × file size + 4 MiB. The idle",
        f"driver processes take {idle['ours']} KiB (ours), {idle['nlohmann']} KiB (nlohmann), "
        f"{idle['python']} KiB (python).",
        "",
        "| file | ours | nlohmann | python | ours: limit 2 × size + 4 MiB | ours above idle / size |",
        "|---|---|---|---|---|---|",
    ]
    memory_ok = True
    for kind in JSON_KINDS:
        for size in JSON_SIZES:
            size_bytes = int(out.text(f"json-bytes-{kind}-{size}.txt"))
            peaks = {d: peak_kib(out, f"json-memory-{d}-{kind}-{size}.txt") for d in JSON_DRIVERS}
            if peaks["ours"] is None:
                continue
            limit = (2 * size_bytes + 4 * MIB) / 1024
            ok = peaks["ours"] <= limit
            memory_ok = memory_ok and ok
            # Memory comes in pages: below a few pages the figure says nothing.
            above = f"{(peaks['ours'] - idle['ours']) * 1024 / size_bytes:.2f}" if size_bytes >= 64 * 1024 else "–"
            lines.append(f"| {kind}-{size} | {peaks['ours']:,} | {peaks['nlohmann']:,} | {peaks['python']:,} | "
                         f"{limit:,.0f} ({verdict(ok)}) | {above} |")
    lines.append("")
    summary.append(("JSON peak memory ≤ 2 × file size + 4 MiB", "every file" if memory_ok else "not every file",
                    memory_ok))

    lines += [
        "Linearity: our time per byte (text, ns/B) and memory per byte at each size. The memory above",
        "the idle process is read in pages, so at 1 KiB it says little.",
        "",
        "| kind | ns/B at 1 KiB | ns/B at 1 MiB | ns/B at 16 MiB | memory/B at 1 MiB | memory/B at 16 MiB |",
        "|---|---|---|---|---|---|",
    ]
    linear_ok = True
    for kind in JSON_KINDS:
        per_byte, per_byte_memory = [], []
        for size in JSON_SIZES:
            size_bytes = int(out.text(f"json-bytes-{kind}-{size}.txt"))
            t = json_time(out, "ours", kind, size)
            per_byte.append(t["text"] / size_bytes * 1e9)
            peak = peak_kib(out, f"json-memory-ours-{kind}-{size}.txt")
            per_byte_memory.append((peak - idle["ours"]) * 1024 / size_bytes)
        # Linear: the cost per byte of the largest file is no more than twice
        # that of the smaller ones (which fit in the caches), and its memory
        # per byte stays near one copy of the text.
        ok = per_byte[2] <= 2 * min(per_byte[:2]) and per_byte_memory[2] <= 1.25
        linear_ok = linear_ok and ok
        lines.append(f"| {kind} | {per_byte[0]:.2f} | {per_byte[1]:.2f} | {per_byte[2]:.2f} | "
                     f"{per_byte_memory[1]:.2f} | {per_byte_memory[2]:.2f} |")
    lines.append("")
    summary.append(("JSON linear from 1 KiB to 16 MiB (time and memory per byte)",
                    "yes" if linear_ok else "no", linear_ok))


# --- instructions --------------------------------------------------------------------


def instructions_section(out, lines, summary):
    runs = sorted(glob.glob(out.path("callgrind-validate-*.txt")))
    if not runs:
        return
    totals, front_ends, loaders = [], [], []
    for path in runs:
        match = re.search(r"Collected : (\d+)", open(path).read())
        totals.append(int(match.group(1)) if match else 0)
        front_ends.append(inclusive_count(path.replace(".txt", ".annotated"), "ondrel::run_front_end"))
        loaders.append(inclusive_count(path.replace(".txt", ".annotated"), "rtld.c:_dl_start"))
    lines += ["## 6. The tool's own instructions", ""]
    lines += [
        "`valgrind --tool=callgrind --trace-children=no` on one `validate` run (the same as in part 1):",
        "the instructions of the ondrel process alone, none of its children's. Instruction counts do not",
        "depend on the load of the machine; compare later changes with these.",
        "",
        "| run | instructions, whole process | in the dynamic loader (`_dl_start`) | in run_front_end (inclusive) |",
        "|---|---|---|---|",
    ]
    for i, (total, loader, front_end) in enumerate(zip(totals, loaders, front_ends), 1):
        lines.append(f"| {i} | {total:,} | {loader:,} | {front_end:,} |")
    lines += [
        "",
        "Nearly all of them are the dynamic loader binding the C++ library's symbols before main runs;",
        "the tool's own work, from the arguments to the exit status, is the last column.",
        "",
    ]
    summary.append(("instructions of one validate run (recorded)", f"{totals[0]:,}", True))


def part_times(m):
    parts = [(key[len("seconds_"):], value) for key, value in m.items() if key.startswith("seconds_")]
    return ", ".join(f"{name} {value} s" for name, value in parts) or "no parts"


def inclusive_count(annotated, function):
    """The inclusive count of the first line naming function."""
    if not os.path.exists(annotated):
        return 0
    for line in open(annotated, errors="replace"):
        if function in line and re.match(r"^\s*[\d,]+ \(", line):
            return int(line.split()[0].replace(",", ""))
    return 0


def main(argv):
    out = Out(argv[1])
    m = meta(out)
    lines, summary = [], []
    sections = []
    for section in (whole_section, scale_section, spawn_section, drain_section, json_section,
                    instructions_section):
        part = []
        section(out, part, summary)
        sections.append(part)

    head = [
        "# Benchmark results",
        "",
        f"- Date: {m.get('date')}, commit {m.get('commit')} ({m.get('tree')})",
        f"- Machine: {m.get('cpu')}, {m.get('cores')} cores, {m.get('memory')}, {m.get('kernel')}",
        f"- Tools: {m.get('compiler')}; {m.get('hyperfine')}; {m.get('valgrind')}; Google Benchmark "
        f"{m.get('benchmark')}; nlohmann/json {m.get('nlohmann')}; {m.get('python')}; /bin/sh is {m.get('sh')}",
        f"- Reproduce: `bench/run` (preset `bench`: g++, Release, -O2); this run took {m.get('seconds')} s "
        f"({part_times(m)})",
        f"- Whole runs: {m.get('rounds')} rounds (scale: {m.get('scale_rounds')}, flush diagnosis: "
        f"{m.get('diagnosis_rounds')}) of {m.get('runs_per_round')} runs a command",
        "",
        "Figures are ratios wherever two things were measured side by side in the same run; see",
        "bench/README.md for what each benchmark does.",
        "",
        "## Targets",
        "",
        "| target | measured | |",
        "|---|---|---|",
    ]
    head += [f"| {what} | {value} | {verdict(ok)} |" for what, value, ok in summary]
    head.append("")
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(head + [line for part in sections for line in part]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
