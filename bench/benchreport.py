#!/usr/bin/python3
"""benchreport.py RESULTS: turns what scripts/bench left in RESULTS (hyperfine's JSON, GNU time's
peak RSS, callgrind's counts, benchbind's timings) into RESULTS/bench.md and the plot's data,
RESULTS/ratios.dat. Standard library only."""

import csv
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys

PROGRAMS = [("chunktest", "chunktest"), ("benchfloor", "floor (QDBM linked)"),
            ("benchonehandle", "one handle per phase")]
CASES = [("fresh", "In a fresh working folder, output to a file"),
         ("again", "Again, on the database the first run left"),
         ("terminal", "Output on a pseudo-terminal (script), fresh folder")]


def table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def first(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "?"


def machine(facts):
    memory = first("/proc/meminfo", "MemTotal").split()[0]
    memory = f"{int(memory) / 1048576:.0f} GiB" if memory.isdigit() else "?"
    try:
        with open("/etc/debian_version") as f:
            debian = f.read().strip()
    except OSError:
        debian = "?"
    qdbm = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqdbm14"],
                          capture_output=True, text=True).stdout or "?"
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return (f"{when}; {first('/proc/cpuinfo', 'model name')}, {os.cpu_count()} cores, {memory}; "
            f"Linux {platform.release()}; Debian {debian}; {facts.get('compiler', '?')}; "
            f"QDBM {qdbm}.")


def ratio(a, b):
    return f"{a / b:.3f}"


def main():
    results = sys.argv[1]
    inputs = table(os.path.join(results, "inputs.tsv"))
    facts = {}
    with open(os.path.join(results, "facts.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            facts[key] = value
    # Each round's JSON holds some runs of every program: the rounds together make the figures.
    # Within a round the programs ran close together in time, so the plot pairs chunktest's k-th
    # run of a round with the floor's k-th run of the same round.
    runs = {}
    paired = {}
    for name in sorted(os.listdir(results)):
        if not name.endswith(".json") or name == "qdbmcheck.json":  # qdbmcheck's, below
            continue
        input, case = name[:-5].split("-")[:2]
        with open(os.path.join(results, name)) as f:
            byprogram = {r["command"]: r for r in json.load(f)["results"]}
        for command, r in byprogram.items():
            runs.setdefault((input, case, command), []).append(r)
        pairs = zip(byprogram["chunktest"]["times"], byprogram["benchfloor"]["times"])
        paired.setdefault((input, case), []).extend(c / f for c, f in pairs)
    for key, parts in runs.items():
        times = [t for r in parts for t in r["times"]]
        runs[key] = {"times": times, "median": statistics.median(times),
                     "min": min(times), "max": max(times),
                     "user": sum(r["user"] * len(r["times"]) for r in parts) / len(times),
                     "system": sum(r["system"] * len(r["times"]) for r in parts) / len(times)}
    rss = {}
    for row in table(os.path.join(results, "rss.tsv")):
        rss.setdefault((row["input"], row["program"]), []).append(int(row["kib"]))
    counts = {(r["input"], r["program"]): int(r["instructions"])
              for r in table(os.path.join(results, "instructions.tsv"))}
    bind = {"first": [], "later": []}
    with open(os.path.join(results, "bind.txt")) as f:
        for line in f:
            which, load, unload = line.split()
            bind[which].append((float(load), float(unload)))
    chunks = {i["input"]: int(i["chunks"]) for i in inputs}
    label = {i["input"]: i["label"] for i in inputs}
    last = inputs[-1]["input"]

    def wall(input, program, case="fresh"):
        return runs[input, case, program]["median"]

    def marginal(program):
        return (counts["1m", program] - counts["35k", program]) / (chunks["1m"] - chunks["35k"])

    out = ["# chunktest benchmark", "", machine(facts),
           f"Release build; on processor {facts.get('processor', 'any')}; wall times are "
           "medians of hyperfine's runs (programs started without a shell, in rounds of "
           "alternating order), user and system times their means, peak RSS the median of "
           "up to 5 runs under GNU time.", ""]
    for case, title in CASES:
        out += [f"## {title}", "",
                "| Input | Chunks | Program | Runs | Wall (s) | Wall min–max (s) | User (s) | "
                "Sys (s) | µs per chunk |",
                "|---|---:|---|---:|---:|---:|---:|---:|---:|"]
        for i in inputs:
            for program, name in PROGRAMS:
                r = runs[i["input"], case, program]
                out.append(f"| {i['label']} | {chunks[i['input']]} | {name} | {len(r['times'])} | "
                           f"{r['median']:.4f} | {r['min']:.4f}–{r['max']:.4f} | {r['user']:.4f} | "
                           f"{r['system']:.4f} | {r['median'] * 1e6 / chunks[i['input']]:.1f} |")
        out += ["", "| Input | chunktest / floor | floor / one handle |", "|---|---:|---:|"]
        for i in inputs:
            n = i["input"]
            out.append(f"| {i['label']} | {ratio(wall(n, 'chunktest', case), wall(n, 'benchfloor', case))}"
                       f" | {ratio(wall(n, 'benchfloor', case), wall(n, 'benchonehandle', case))} |")
        out.append("")

    out += ["## Peak RSS (KiB)", "", "| Input | " + " | ".join(n for _, n in PROGRAMS) +
            " | chunktest without address randomisation |", "|---|---:|---:|---:|---:|"]
    fixed = {}
    for i in inputs:
        n = i["input"]
        cells = [f"{statistics.median(rss[n, p]):.0f}" for p, _ in PROGRAMS]
        fixed[n] = rss.get((n, "chunktest, no randomisation"), [0])[0]
        out.append(f"| {i['label']} | " + " | ".join(cells) + f" | {fixed[n] or '–'} |")
    out += ["", "## User-space instructions (callgrind), whole run", "",
            f"| Program | 35 KB ({chunks['35k']} chunks) | 1 MB ({chunks['1m']} chunks) | "
            "Marginal per chunk |", "|---|---:|---:|---:|"]
    for program, name in PROGRAMS:
        out.append(f"| {name} | {counts['35k', program]} | {counts['1m', program]} | "
                   f"{marginal(program):.1f} |")
    load = statistics.median(l for l, _ in bind["first"])
    unload = statistics.median(u for _, u in bind["first"])
    later = statistics.median(l for l, _ in bind["later"])
    out += ["", f"Loading and binding the {facts['names']} names (`qdbmload`), median of "
            f"{len(bind['first'])} fresh processes: {load:.0f} µs ({facts['instructions']} "
            f"instructions); `qdbmunload` {unload:.0f} µs; a later load in the same process "
            f"{later:.0f} µs.", ""]

    def met(value, limit):
        return "yes" if value <= limit else "no"
    instr = marginal("chunktest") / marginal("benchfloor")
    wall10 = wall("10m", "chunktest") / wall("10m", "benchfloor")
    grow = statistics.median(rss[last, "chunktest"]) / statistics.median(rss["35k", "chunktest"])
    out += ["| Figure | Target | Measured | Met |", "|---|---|---:|---|",
            f"| Marginal instructions per chunk, chunktest / floor | ≤ 1.00 | {instr:.3f} | "
            f"{met(instr, 1.00)} |",
            f"| Wall time, chunktest / floor, 10 MB | ≤ 1.02 | {wall10:.3f} | {met(wall10, 1.02)} |",
            f"| Loading and binding (ms) | ≤ 0.5 | {load / 1000:.3f} | {met(load, 500)} |",
            f"| Peak RSS of chunktest, {label[last]} / 35 KB, medians | ≤ 1.1 | {grow:.3f} | "
            f"{met(grow, 1.1)} |"]
    if fixed.get("35k"):
        g = fixed[last] / fixed["35k"]
        out.append(f"| The same without address randomisation ({fixed[last]} / {fixed['35k']} KiB)"
                   f" | ≤ 1.1 | {g:.3f} | {met(g, 1.1)} |")
    with open(os.path.join(results, "qdbmcheck.json")) as f:
        checks = {r["command"]: r for r in json.load(f)["results"]}
    # --exercise: every family's round trip, then its --write databases written, read back
    # and judged by their layout, under a second; --read, the databases alone.
    for command, what, goal in [("exercise", "`qdbmcheck --exercise`", 1.0),
                                ("read", "`qdbmcheck --read` of its own `--write`", 0.5)]:
        median = checks[command]["median"]
        out.append(f"| {what} with Debian's QDBM (s, median of {len(checks[command]['times'])}) "
                   f"| ≤ {goal:g} | {median:.3f} | {met(median, goal)} |")
    with open(os.path.join(results, "bench.md"), "w") as f:
        f.write("\n".join(out) + "\n")

    # The plot's data: per input, chunktest / floor in each case as the ratio of the medians
    # (the report's figure) and the lowest and highest ratio of paired runs, which show how far
    # single runs spread.
    day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    where = (f"{first('/proc/cpuinfo', 'model name')}, {os.cpu_count()} cores, measured on "
             f"processor {facts.get('processor', 'any')}; {day}")
    # The plot puts it in a quoted string of its own.
    where = where.replace("\\", "/").replace('"', "'")
    with open(os.path.join(results, "ratios.dat"), "w") as f:
        f.write(f"# machine: {where}\n"
                "# position label chunks runs, then ratio lowest highest for each case: "
                + " ".join(case for case, _ in CASES) + "\n")
        for x, i in enumerate(inputs):
            n = i["input"]
            label = i["label"].replace('"', "'")
            cells = " ".join(f"{wall(n, 'chunktest', case) / wall(n, 'benchfloor', case):.4f} "
                             f"{min(paired[n, case]):.4f} {max(paired[n, case]):.4f}"
                             for case, _ in CASES)
            f.write(f"{x} \"{label}\" \"{chunks[n]:,}\" {len(paired[n, 'fresh'])} {cells}\n")


main()
