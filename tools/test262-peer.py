#!/usr/bin/env python3
"""Runs a peer engine (duk by default) on the test262 files of
language/expressions and language/statements that our executing runner runs,
as that runner runs them: the same skipped features
(tests/script/Test262Features.txt), assert.js, sta.js, doneprintHandle.js
for async tests and the front matter's includes prepended (none for raw
tests), sloppy and strict runs as the flags say ("use strict" first), a time
limit per run. A run passes when the peer exits 0 without printing an error
(async tests must also print Test262:AsyncTestComplete); a negative test
passes when the run fails naming the expected error. The peer cannot run
modules: a module test runs as a strict script.

Our count is what our runner passed in a run over the same suite, read from
the list such a run writes (VELUNOR_TEST262_RAN=file VELUNOR_TEST262_STRIDE=1
with VELUNOR_TEST262_SUITE pointing at SUITE): only files that ran and passed
count, so a file our runner never saw is never counted as passed.

usage: tools/test262-peer.py SUITE --ours RAN [--peer "duk"] [--jobs N] [--list FILE]
SUITE is the unpacked test262 folder (holding harness/ and test/).
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

FOLDERS = ["language/expressions", "language/statements"]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def items(yaml, key):
    match = re.search(r"(?:^|\n)" + key + r":([^\n]*)", yaml)
    if not match:
        return set()
    line = match.group(1)
    if "[" in line:
        inner = line[line.index("[") + 1:line.index("]") if "]" in line else len(line)]
        return {item.strip() for item in inner.split(",") if item.strip()}
    out = set()
    for row in yaml[match.end():].split("\n")[1:]:
        stripped = row.strip()
        if not stripped.startswith("-"):
            break
        out.add(stripped[1:].strip())
    return out


def read_meta(text):
    meta = {"flags": set(), "features": set(), "includes": set(), "phase": "", "type": ""}
    start = text.find("/*---")
    end = text.find("---*/", max(start, 0))
    if start < 0 or end < 0:
        return meta
    yaml = text[start + 5:end]
    for key in ("flags", "features", "includes"):
        meta[key] = items(yaml, key)
    negative = yaml.find("negative:")
    if negative >= 0:
        for key in ("phase", "type"):
            match = re.compile(key + r":[ \t]*([^\n]*)").search(yaml, negative)
            if match:
                meta[key] = match.group(1).strip()
    return meta


def read_list(path):
    out = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                out.add(line.split()[0])
    return out


def files(suite):
    out = []
    for folder in FOLDERS:
        for base, dirs, names in os.walk(os.path.join(suite, "test", folder)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(".js") and "_FIXTURE" not in name:
                    out.append(os.path.relpath(os.path.join(base, name), os.path.join(suite, "test")))
    return sorted(out)


def run_one(peer, suite, harness, relative, meta, scratch):
    with open(os.path.join(suite, "test", relative), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    flags = meta["flags"]
    if "module" in flags or "onlyStrict" in flags:
        modes = [True]
    elif "noStrict" in flags or "raw" in flags:
        modes = [False]
    else:
        modes = [False, True]
    includes = ["assert.js", "sta.js"] + (["doneprintHandle.js"] if "async" in flags else []) + sorted(meta["includes"])
    prelude = "" if "raw" in flags else "".join(harness.get(name, "") + "\n" for name in includes)
    for strict in modes:
        body = prelude + text
        if strict:
            body = '"use strict";\n' + body
        with tempfile.NamedTemporaryFile("w", suffix=".js", dir=scratch, delete=False,
                                         encoding="utf-8", errors="surrogateescape") as f:
            f.write(body)
            path = f.name
        try:
            done = subprocess.run(peer + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            status, output = done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            status, output = -1, "time limit"
        finally:
            os.unlink(path)
        if meta["phase"]:
            if status == 0 or meta["type"] not in output:
                return False
            continue
        if status != 0 or re.search(r"\b\w*Error\b:", output):
            return False
        if "async" in flags and "Test262:AsyncTestComplete" not in output:
            return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("suite")
    parser.add_argument("--peer", default="duk")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--list", help="write the peer's failures to this file")
    parser.add_argument("--ours", required=True, help="the outcome list of our runner's run (VELUNOR_TEST262_RAN)")
    args = parser.parse_args()
    peer = args.peer.split()
    skipped_features = read_list(os.path.join(ROOT, "tests/script/Test262Features.txt"))
    ours_passed = set()
    with open(args.ours, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and parts[1] == "pass":
                ours_passed.add(parts[0])
    harness = {}
    for name in os.listdir(os.path.join(args.suite, "harness")):
        if not name.endswith(".js"):
            continue
        with open(os.path.join(args.suite, "harness", name), encoding="utf-8") as f:
            harness[name] = f.read()
    counts = {folder: {"run": 0, "skip": 0, "peer": 0, "ours": 0} for folder in FOLDERS}
    work, failures = [], []
    for relative in files(args.suite):
        with open(os.path.join(args.suite, "test", relative), encoding="utf-8", errors="surrogateescape") as f:
            meta = read_meta(f.read())
        folder = next(folder for folder in FOLDERS if relative.startswith(folder + "/"))
        if meta["features"] & skipped_features:
            counts[folder]["skip"] += 1
            continue
        counts[folder]["run"] += 1
        if relative in ours_passed:
            counts[folder]["ours"] += 1
        work.append((folder, relative, meta))
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = pool.map(lambda w: run_one(peer, args.suite, harness, w[1], w[2], scratch), work)
        for (folder, relative, _), passed in zip(work, results):
            if passed:
                counts[folder]["peer"] += 1
            else:
                failures.append(relative)
    if args.list:
        with open(args.list, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in failures))
    name = os.path.basename(peer[0])
    for folder in FOLDERS:
        c = counts[folder]
        print("%-22s run %5d  skipped %4d  passed: %s %5d, velunor %5d" % (folder, c["run"], c["skip"], name, c["peer"], c["ours"]))
    total = {key: sum(counts[folder][key] for folder in FOLDERS) for key in ("run", "peer", "ours")}
    print("%-22s run %5d                passed: %s %5d, velunor %5d" % ("both", total["run"], name, total["peer"], total["ours"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
