#!/usr/bin/python3
"""Prints the tables of fuzz/coverage from lcov exports of llvm-cov.

    coverage_report.py ROOT PATHS ALL.lcov NAME=NAME.lcov=START.lcov...

ROOT is the source tree, PATHS the table of named paths (fuzz/coverage_paths), ALL.lcov the
export of every harness together, NAME.lcov that of one harness and START.lcov that of its
start-up alone. Prints line and branch coverage per file of common/, format6/, format8/ and
lib/, then the hit count of every named path in the harnesses that must reach it, less what
their start-up ran. Exits with 1 when one of them was not reached.
"""
import os
import sys

FOLDERS = ("common", "format6", "format8", "lib")


class Lcov:
    """Per source file: line counts, branch counts per line and function entry counts. A file
    seen under two paths (a header reached through a layer's link in the build tree) counts once,
    with the counts of both."""

    def __init__(self, path):
        self.files = {}
        current = None
        names = {}
        with open(path) as f:
            for raw in f:
                line = raw.rstrip("\n")
                if line.startswith("SF:"):
                    key = os.path.realpath(line[3:])
                    current = self.files.setdefault(
                        key, {"lines": {}, "branches": {}, "functions": {}, "seen": 0})
                    current["seen"] += 1
                    current["branch_at"] = {}
                    names = {}
                elif current is None:
                    continue
                elif line.startswith("DA:"):
                    number, count = line[3:].split(",")[:2]
                    lines = current["lines"]
                    lines[int(number)] = lines.get(int(number), 0) + int(count)
                elif line.startswith("BRDA:"):
                    number, _block, _branch, taken = line[5:].split(",")
                    # The k-th branch of a line in this record adds to the k-th one seen before.
                    n = int(number)
                    k = current["branch_at"].get(n, 0)
                    current["branch_at"][n] = k + 1
                    counts = current["branches"].setdefault(n, [])
                    if k == len(counts):
                        counts.append(0)
                    counts[k] += 0 if taken == "-" else int(taken)
                elif line.startswith("FN:"):
                    number, name = line[3:].split(",", 1)
                    names[name] = int(number)
                elif line.startswith("FNDA:"):
                    count, name = line[5:].split(",", 1)
                    number = names.get(name)
                    if number is not None:
                        fns = current["functions"]
                        fns[number] = fns.get(number, 0) + int(count)
                elif line == "end_of_record":
                    current = None


def percent(hit, found):
    return f"{100.0 * hit / found:5.1f} %" if found else "    - "


def file_table(root, lcov):
    rows = []
    for path, data in lcov.files.items():
        rel = os.path.relpath(path, root)
        if rel.split(os.sep)[0] not in FOLDERS:
            continue
        lines = data["lines"]
        branches = [c for counts in data["branches"].values() for c in counts]
        rows.append((rel, sum(1 for c in lines.values() if c > 0), len(lines),
                     sum(1 for c in branches if c > 0), len(branches)))
    rows.sort()
    print(f"{'file':44} {'lines':>20} {'branches':>20}")
    for folder in FOLDERS:
        mine = [r for r in rows if r[0].split(os.sep)[0] == folder]
        for rel, lh, lf, bh, bf in mine:
            print(f"  {rel:42} {percent(lh, lf)} {lh:5}/{lf:<5} {percent(bh, bf)} {bh:5}/{bf:<5}")
        lh, lf, bh, bf = (sum(r[i] for r in mine) for i in range(1, 5))
        print(f"{folder + '/':44} {percent(lh, lf)} {lh:5}/{lf:<5} {percent(bh, bf)} {bh:5}/{bf:<5}")


def find_line(root, rel, within, text):
    """The number of the first line holding `text` at or after the first one holding `within`."""
    with open(os.path.join(root, rel)) as f:
        source = f.read().split("\n")
    start = next((i for i, l in enumerate(source) if within in l), None)
    if start is None:
        raise SystemExit(f"coverage_paths: {rel} has no line with {within!r}")
    if not text:
        return start + 1
    for i in range(start, len(source)):
        if text in source[i]:
            return i + 1
    raise SystemExit(f"coverage_paths: {rel} has no line with {text!r} after {within!r}")


def count_of(data, number, kind):
    if data is None:
        return 0
    if kind == "line":
        return data["lines"].get(number, 0)
    if kind == "function":
        # The function whose definition starts on this line or just below (a long signature).
        return sum(c for n, c in data["functions"].items() if number <= n <= number + 3)
    if kind in ("true", "false"):
        counts = data["branches"].get(number, [])
        i = 0 if kind == "true" else 1
        return counts[i] if i < len(counts) else 0
    raise SystemExit(f"coverage_paths: unknown count {kind!r}")


def main():
    root, paths_file, all_lcov = sys.argv[1:4]
    harnesses = {}
    for arg in sys.argv[4:]:
        name, path, start = arg.split("=", 2)
        harnesses[name] = (Lcov(path), Lcov(start))
    total = Lcov(all_lcov)
    file_table(root, total)

    print()
    print("named paths: hits in the harnesses that must reach them (beyond their start-up), and in all")
    missing = 0
    with open(paths_file) as f:
        entries = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    for entry in entries:
        fields = [x.strip() for x in entry.split("|")]
        label, rel, within, text, kind, needed = fields[:6]
        why = fields[6] if len(fields) > 6 else ""
        number = find_line(root, rel, within, text)
        key = os.path.realpath(os.path.join(root, rel))
        counts = []
        for h in needed.split():
            run, start = harnesses.get(h, (None, None))
            hits = 0
            if run is not None:
                hits = count_of(run.files.get(key), number, kind) - count_of(
                    start.files.get(key), number, kind)
            counts.append((h, hits))
        reached = all(c > 0 for _, c in counts)
        counts.append(("all", count_of(total.files.get(key), number, kind)))
        if why:
            state = "unreachable"
        elif reached:
            state = "reached"
        else:
            state = "MISSING"
            missing += 1
        print(f"  {state:11} {label}  ({rel}:{number})")
        print("              " + "  ".join(f"{h} {c}" for h, c in counts))
        if why:
            print(f"              {why}")
    if missing:
        print(f"\n{missing} named path(s) not reached")
        sys.exit(1)


if __name__ == "__main__":
    main()
