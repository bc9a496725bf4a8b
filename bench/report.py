#!/usr/bin/python3
"""Turns the raw figures that bench/run leaves in OUT_DIR into RESULTS.md.

Usage: report.py OUT_DIR RESULTS_MD [EARLIER_OUT_DIR...]

Each EARLIER_OUT_DIR, the raw figures of another run (of this tool or another)
at another time, adds its whole runs to a table of how far runs drift apart.
"""

import glob
import json
import os
import re
import random
import statistics
import subprocess
import sys

MIB = 1 << 20

WHOLE_COMMANDS = [("validate", "validate"), ("config", "config"), ("remove", "remove")]
WHOLE_LIMIT = 1.02
# The scale cases: (kind, count) beyond the host's own files.
SERVICE_SCALE = [300, 3000, 10000]
POLICY_SCALE = [300, 3000, 10000]
BOOTSTRAP = 4000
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
    if ok == "undecided":
        return "undecided (the interval holds the limit)"
    return "met" if ok is True else ("within chance" if ok == "chance" else "**missed**")


def against_interval(low, high, limit):
    """True when the whole interval keeps the limit, False when all of it is
    above, "undecided" otherwise."""
    if high <= limit:
        return True
    return False if low > limit else "undecided"


def bootstrap_median(values, seed):
    """The 95 % interval of the median of values, by resampling them."""
    if len(values) < 2:
        return values[0], values[0]
    rng = random.Random(seed)
    medians = sorted(statistics.median(rng.choices(values, k=len(values))) for _ in range(BOOTSTRAP))
    return medians[int(0.025 * BOOTSTRAP)], medians[int(0.975 * BOOTSTRAP) - 1]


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
    """Per pair: the ratio of its two runs; over all: the median of the pair
    ratios with its interval, the median times, the CPU-time ratio."""
    if not out.exists(f"whole-{name}.json"):
        return None
    pairs = out.json(f"whole-{name}.json")["pairs"]
    if not pairs:
        return None
    ratios = [p[side]["wall"] / p[base]["wall"] for p in pairs]
    cpu_ratios = [p[side]["cpu"] / p[base]["cpu"] for p in pairs]
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
    load = [p["load"] for p in pairs]
    return {
        "interval": bootstrap_median(ratios, name),
        "load": (min(load), statistics.median(load), max(load)),
        "ratio": statistics.median(ratios),
        "low": quartiles[0],
        "high": quartiles[2],
        "ondrel": statistics.median(p[side]["wall"] for p in pairs),
        "floor": statistics.median(p[base]["wall"] for p in pairs),
        "cpu": statistics.median(cpu_ratios),
        "cpu_interval": bootstrap_median(cpu_ratios, name + "-cpu"),
        "ondrel_cpu": statistics.median(p[side]["cpu"] for p in pairs),
        "floor_cpu": statistics.median(p[base]["cpu"] for p in pairs),
        "pairs": len(pairs),
    }


def record_counts(out, file):
    """floor_script.py's KIND=COUNT words of a script; none without the file."""
    if not out.exists(file):
        return {}
    return dict(item.split("=") for item in out.text(file).split())


def floor_kinds(out, name):
    """What the floor replays besides the children: bench_floor's records."""
    kinds = record_counts(out, f"floor-{name}.kinds")
    words = {"write": "atomic writes", "unlink": "unlinks", "rmdir": "rmdir", "mkdir": "mkdir",
             "symlink": "symlink"}
    return ", ".join(f"{kinds[k]} {words[k]}" for k in words if k in kinds)


def load_text(w):
    if not w or not w["load"]:
        return "–"
    low, middle, high = w["load"]
    return f"{middle:.2f} ({low:.2f}–{high:.2f})"


def whole_section(out, lines, summary):
    lines += ["## 1. Whole runs against their floor", ""]
    lines += [
        "Each command as a package manager starts it (`validate`, `config`, `remove` of a manifest that owns",
        "`pilo.acme.Viewer` with activation), on a host with a Debian host's packaged service and policy",
        "files, against `bench_floor` (`floor.c`): a C program linked only to the C library that replays what",
        "one run of the same command did and could not do without, in the same order. That is every child,",
        "started as `sh -c LINE` with the very command line (recorded through a `sh` shim) and waited for,",
        "and every change of a file, with the flushes that make it durable: an atomic write is the removal",
        "of a leftover temporary, a new private temporary with as many bytes, mode 0644, fsync, rename over",
        "the target and fsync of its directory; unlinks, rmdir, mkdir and symlink as the run made them",
        "(from `strace -y` of the tool alone, `floor_script.py`). The floor reads no manifest, service or",
        "policy file, takes no lock and asks nothing of the user: that is all the tool's own work.",
        "",
        "Same sandbox and the same real children on both sides: `logger` delivering to a `/dev/log`",
        "whose reader takes every message (`log_sink.py`), `busctl` asking a private `dbus-daemon` that runs on",
        "the system bus configuration (`real_children`); the same reset before every run",
        "(`config` from a clean state, `remove` from a claimed one). `pairs.py` runs both, one right after the",
        "other, in every pair, the order swapping every pair; a pair's ratio is that of its two runs. The",
        "ratio is the median of the pair ratios, with its 95 % interval (bootstrap of the pairs), and the",
        "middle half of the pair ratios shows how much the machine moved them. The verdict is against the",
        "interval: met when",
        f"all of it is at most {WHOLE_LIMIT}, missed when all of it is above. *Load* is the machine's one-minute",
        "load average after each pair: median (lowest–highest). CPU time is user and system time of the",
        "command, its threads and every child it waited for (`wait4`), as a ratio per pair like the wall",
        "time, with its own interval and verdict.",
        "",
        "| command | children (`sh -c`) | file work in the floor | ondrel ms | floor ms | ondrel / floor | 95 % interval | pairs | middle half of pairs | ondrel CPU ms | floor CPU ms | CPU ondrel / floor | CPU 95 % interval | load | wall ≤ "
        f"{WHOLE_LIMIT} | CPU ≤ {WHOLE_LIMIT} |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for name, _ in WHOLE_COMMANDS:
        w = whole(out, name)
        if w is None:
            continue
        kids = children(out, name)
        low, high = w["interval"]
        ok = against_interval(low, high, WHOLE_LIMIT)
        cpu_low, cpu_high = w["cpu_interval"]
        cpu_ok = against_interval(cpu_low, cpu_high, WHOLE_LIMIT)
        lines.append(
            f"| `{name}` | {len(kids)} ({child_kinds(kids)}) | {floor_kinds(out, name) or 'none'} | "
            f"{ms(w['ondrel'])} | {ms(w['floor'])} | **{w['ratio']:.3f}** | {low:.3f}–{high:.3f} | {w['pairs']} | "
            f"{w['low']:.3f}–{w['high']:.3f} | {ms(w['ondrel_cpu'])} | {ms(w['floor_cpu'])} | **{w['cpu']:.3f}** | "
            f"{cpu_low:.3f}–{cpu_high:.3f} | {load_text(w)} | {verdict(ok)} | {verdict(cpu_ok)} |")
        summary.append((f"whole run `{name}`: ondrel / floor ≤ {WHOLE_LIMIT}, wall",
                        f"{w['ratio']:.3f} (95 %: {low:.3f}–{high:.3f}, {w['pairs']} pairs, load "
                        f"{load_text(w)})", ok))
        summary.append((f"whole run `{name}`: ondrel / floor ≤ {WHOLE_LIMIT}, CPU",
                        f"{w['cpu']:.3f} (95 %: {cpu_low:.3f}–{cpu_high:.3f})", cpu_ok))
    lines.append("")
    reading_floor_table(out, lines)


def reading_kinds(out, name):
    """What the reading floor reads besides the floor's own work."""
    kinds = record_counts(out, f"floor-reads-{name}.kinds")
    if not kinds:
        return ""
    files, directories = int(kinds.get("read", 0)), int(kinds.get("list", 0))
    return (f"{files} file{'s' if files != 1 else ''} read, "
            f"{directories} director{'ies' if directories != 1 else 'y'} listed")


def reading_floor_table(out, lines):
    """The tool against a floor that also reads what the run read: how much
    of the distance to the floor is the reading itself. Judged against
    nothing; the targets stay those of the table above."""
    rows = [(name, whole(out, f"reads-{name}"), whole(out, name)) for name, _ in WHOLE_COMMANDS]
    rows = [row for row in rows if row[1] is not None]
    if not rows:
        return
    lines += [
        "Beside it, a figure that is judged against nothing: the tool against a floor that also reads",
        "what the run read (`floor_script.py` with the reads: every file the run read, at its first read,",
        "opened without following a link or waiting, fstat, read to its end and closed, as a plain C reader",
        "reads; every directory it listed, listed to its end, its files opened through it by name). No",
        "way of doing the tool's work leaves that reading out: the ratio against the reading floor is",
        "what all else the tool does costs, and its distance to the CPU ratio against the floor (the",
        "last column, from the table above) is what the reading itself costs.",
        "",
        "| command | the reading floor's reading | pairs | ondrel / reading floor, wall | 95 % interval | CPU | CPU 95 % interval | CPU ondrel / floor (above) |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for name, w, plain in rows:
        low, high = w["interval"]
        cpu_low, cpu_high = w["cpu_interval"]
        against_floor = f"{plain['cpu']:.3f}" if plain else "–"
        lines.append(
            f"| `{name}` | {reading_kinds(out, name) or 'none'} | {w['pairs']} | {w['ratio']:.3f} | "
            f"{low:.3f}–{high:.3f} | {w['cpu']:.3f} | {cpu_low:.3f}–{cpu_high:.3f} | {against_floor} |")
    lines.append("")


# What is built into the tool: a change anywhere else (bench/, the docs)
# leaves the runs of two commits comparable.
TOOL_SOURCES = ["src", "cmake", "CMakeLists.txt", "CMakePresets.json"]


def same_tool(first, second):
    """Whether nothing built into the tool changed between two commits."""
    if first == second:
        return True
    if "unknown" in (first, second) or None in (first, second):
        return False
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return subprocess.run(["git", "-C", source, "diff", "--quiet", first, second, "--", *TOOL_SOURCES],
                          check=False).returncode == 0


def drift_section(out, earlier, lines, summary):
    """The whole runs of this run beside those of earlier runs: where two
    runs are of the same tool, whether one run's interval holds what the
    other measured."""
    runs = [out] + [Out(directory) for directory in earlier]
    if len(runs) < 2:
        return
    commits = [meta(run).get("commit") for run in runs]
    # Runs of one tool share a letter: A for this run's, B, C... for others.
    tools = []
    for index, commit in enumerate(commits):
        match = next((tools[j] for j in range(index) if same_tool(commits[j], commit)), None)
        tools.append(match or "ABCDEFGH"[len(set(tools))])
    lines += ["## Drift between runs", ""]
    lines += [
        "Other runs beside this one (`ONDREL_BENCH_EARLIER`), each row one run's whole runs. Runs with the",
        "same letter are of the same tool: between their commits nothing built into it changed. The",
        "interval of a ratio is that of one run; when the ratio of another run of the same tool lies",
        "outside it, the runs differ by more than chance within a run can make, and the interval is not",
        "that of the machine's every state.",
        "",
        "| command | run | tool | date | commit | pairs | wall ondrel / floor | 95 % interval | CPU ondrel / floor | CPU 95 % interval | load |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    outside = []
    for name, _ in WHOLE_COMMANDS:
        measured = []
        for index, run in enumerate(runs):
            w = whole(run, name)
            if w is None:
                continue
            m = meta(run)
            measured.append((tools[index], w))
            (low, high), (cpu_low, cpu_high) = w["interval"], w["cpu_interval"]
            lines.append(f"| `{name}` | {index + 1} | {tools[index]} | {m.get('date')} | {m.get('commit')} "
                         f"({m.get('tree')}) | {w['pairs']} | {w['ratio']:.3f} | {low:.3f}–{high:.3f} | "
                         f"{w['cpu']:.3f} | {cpu_low:.3f}–{cpu_high:.3f} | {load_text(w)} |")
        for tool_a, a in measured:
            for tool_b, b in measured:
                if a is b or tool_a != tool_b:
                    continue
                for ratio, interval, what in (("ratio", "interval", "wall"), ("cpu", "cpu_interval", "CPU")):
                    if not a[interval][0] <= b[ratio] <= a[interval][1]:
                        outside.append(f"`{name}` ({what})")
    lines.append("")
    drifted = sorted(set(outside))
    lines += [
        ("Runs of one tree drift by more than one run's interval: for " + ", ".join(drifted)
         + " the ratio of one run lies outside the interval of another run of the same tool.") if drifted else
        "Here every run's ratio lies within the intervals of the other runs of the same tool.",
        "",
    ]


def grep_seconds(out, name):
    if not out.exists(f"grep-{name}.json"):
        return None
    return out.json(f"grep-{name}.json")["results"][0]["median"]


def scale_section(out, lines, summary):
    lines += ["## 5. Scale of the inquiries", ""]
    lines += [
        "`validate` (name free) with more files than the host's own: service files spread over the",
        f"service directories that the sandbox has ({service_directory_count(out)} of the five; a packaged one exists",
        "only where the host has it), and policy files in the bus's two policy directories (about 1.5 KiB",
        "each, as packaged daemons install them). Every one of them is read, since none names ours. The",
        "floor is made from a run of the same case, as in part 1, and holds none of that reading: the",
        "growth of the tool's time over that of the host's case is the search's cost. Next to it, the",
        "same files read by `grep -r -l -F` for the name (in the sandbox, hyperfine, median), whose growth",
        "over the host's case is grep's cost per file. CPU time (the run and its children) likewise.",
        "",
        "| case | ondrel ms | floor ms | ondrel / floor | 95 % interval | CPU ondrel / floor | CPU 95 % interval | pairs | µs a file, ondrel | CPU µs a file, ondrel | µs a file, grep | load |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    host = whole(out, "validate-host")
    if host is None:
        return
    low, high = host["interval"]
    cpu_low, cpu_high = host["cpu_interval"]
    lines.append(f"| the host's own files | {ms(host['ondrel'])} | {ms(host['floor'])} | **{host['ratio']:.3f}** | "
                 f"{low:.3f}–{high:.3f} | {host['cpu']:.3f} | {cpu_low:.3f}–{cpu_high:.3f} | {host['pairs']} | – | – | – | "
                 f"{load_text(host)} |")
    worst = {}
    for kind, counts in (("service", SERVICE_SCALE), ("policy", POLICY_SCALE)):
        grep_zero = grep_seconds(out, f"validate-{kind}-0")
        for count in counts:
            name = f"validate-{kind}-{count}"
            w = whole(out, name)
            if w is None:
                continue
            low, high = w["interval"]
            ours = (w["ondrel"] - host["ondrel"]) / count * 1e6
            ours_cpu = (w["ondrel_cpu"] - host["ondrel_cpu"]) / count * 1e6
            cpu_low, cpu_high = w["cpu_interval"]
            grep_many = grep_seconds(out, name)
            theirs = (grep_many - grep_zero) / count * 1e6 if grep_many is not None and grep_zero is not None else None
            lines.append(
                f"| {count:,} more {kind} files | {ms(w['ondrel'])} | {ms(w['floor'])} | **{w['ratio']:.3f}** | "
                f"{low:.3f}–{high:.3f} | {w['cpu']:.3f} | {cpu_low:.3f}–{cpu_high:.3f} | {w['pairs']} | {ours:.1f} | "
                f"{ours_cpu:.1f} | {'–' if theirs is None else f'{theirs:.1f}'} | {load_text(w)} |")
            if theirs is not None and count >= 10000:
                previous = worst.get(kind)
                if previous is None or ours / theirs > previous[0] / previous[1]:
                    worst[kind] = (ours, theirs, count)
    lines += [
        "",
        "The cost a file is the growth of the median time over the host's case, divided by the number",
        "of files added; at a few hundred files it is within the spread of the runs, at thousands it is not.",
        "",
    ]
    for kind, (ours, theirs, count) in sorted(worst.items()):
        summary.append((f"cost a {kind} file ≤ that of grep over the same files (largest cases)",
                        f"{ours:.1f} µs against grep's {theirs:.1f} µs ({count:,} files)", ours <= theirs))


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
        f"The dynamic loader takes {loaders[0] / totals[0]:.0%} of them (the C library and expat; the C++",
        "run-time libraries are linked into the executable); the tool's own work, from the arguments to",
        "the exit status, is the last column. Of the host's policy files only those that could hold a rule",
        "on the name or an include (here the bus's own configuration) are parsed with expat; the others are",
        "scanned once. Counts taken with other host files (or none) do not compare with these.",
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
    for section in (whole_section, lambda o, p, s: drift_section(o, argv[3:], p, s), scale_section,
                    spawn_section, drain_section, json_section, instructions_section):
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
        f"- Whole runs: {m.get('pairs')} pairs (scale: {m.get('scale_pairs')}; against the reading floor: {m.get('reads_pairs', '–')}) of one run a command; the host: {m.get('host_services')} packaged service files, {m.get('host_policies')} "
        f"policy files",
        f"- Real children: {m.get('logger')}, {m.get('busctl')}, {m.get('dbus')}; the log sink took "
        f"{m.get('log_messages')} messages from logger",
        f"- Load of the machine (one-minute average): {m.get('load_start')} at the start, {m.get('load_end')} "
        f"at the end (each table gives it per pair)",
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
