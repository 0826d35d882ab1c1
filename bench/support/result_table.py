#!/usr/bin/env python3
"""Makes one table of the RESULT lines benchmarks print.

  result_table.py [LOG...]     (standard input without files)

A line is RESULT|bench/measure|unit|quillent min|quillent median|baseline min|
baseline median|ratio of medians|goal, the goal "-", a comparison with the
ratio such as "<= 1.3", or one with the quillent median ("median < 50"). Other lines are skipped; "FAILED|name|why" lines
(from bench/run.sh) are listed under the table.
"""
import re
import sys


GOAL = re.compile(r"^(median\s*)?(<=|<|>=|>)?\s*(-?[0-9.]+)$")


def verdict(ratio, median, goal):
    """The goal compares the ratio ("<= 1.3", "<=1.3", or a bare "1.3" for
    at most that), or with "median" first the quillent median itself
    ("median < 50", for a measure without a fair baseline)."""
    m = GOAL.match(goal.strip())
    if not m:
        return ""
    try:
        value = float(median if m.group(1) else ratio)
        limit = float(m.group(3))
    except ValueError:
        return ""
    op = m.group(2) or "<="
    checks = {"<=": value <= limit, "<": value < limit, ">=": value >= limit, ">": value > limit}
    return "met" if checks[op] else "NOT MET"


def main():
    files = [open(name, errors="replace") for name in sys.argv[1:]] or [sys.stdin]
    rows, failed = [], []
    for f in files:
        for line in f:
            line = line.strip().replace("\r", "")
            at = line.find("RESULT|")
            if at >= 0:
                fields = line[at:].split("|")[1:]
                if len(fields) == 8:
                    rows.append(fields + [verdict(fields[6], fields[3], fields[7])])
            elif line.startswith("FAILED|"):
                failed.append(line.split("|", 2)[1:])
    head = ["measure", "unit", "quillent min", "quillent median", "baseline min", "baseline median",
            "ratio", "goal", ""]
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    def show(r):
        cells = [r[i].ljust(widths[i]) if i in (0, 1, 7, 8) else r[i].rjust(widths[i]) for i in range(len(r))]
        print("  ".join(cells).rstrip())
    show(head)
    print("  ".join("-" * w for w in widths).rstrip())
    for r in rows:
        show(r)
    for name, why in (f + [""] * (2 - len(f)) for f in failed):
        print(f"{name}: failed ({why})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
